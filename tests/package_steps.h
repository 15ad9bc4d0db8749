#pragma once

// What the recipes that build share: a recipe in named steps, each failure naming its step;
// the conditions under which a package is built twice and held to the same bytes; the Debian
// packages and the clean Debian root of the builds; and the checks of what a build made.

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "doc_recipe.h"

/// A step of a recipe: what it does, which a failure inside it names, and the code that does it.
struct Step {
  std::string_view does;
  std::function<void()> run;
};

/// Runs steps in order, each failure inside one naming it ("step 2 of 5: the file is static"),
/// and stops after the first step that ends with a fatal failure: the later ones need it.
void runSteps(std::initializer_list<Step> steps);

/// The recipes of each artefact: the tool built and installed from the source tree, the
/// release archive of the one file, the arm64 one file and Debian package, the Debian package,
/// the rebuild of a release, and a contributor's set-up.
std::vector<Recipe> installRecipes();
std::vector<Recipe> archiveRecipes();
std::vector<Recipe> arm64Recipes();
std::vector<Recipe> debianRecipes();
std::vector<Recipe> rebuildRecipes();
std::vector<Recipe> setUpRecipes();

/// Before the two builds of a package that must give the same bytes, in sh: umasks, zones and
/// locales that differ, so that the two are the same only if none of them counts.
inline constexpr const char* kFirstBuildConditions =
    "umask 022 && export TZ=UTC LC_ALL=C.UTF-8 && ";
inline constexpr const char* kOtherBuildConditions =
    "umask 002 && export TZ=Pacific/Kiritimati LC_ALL=C && ";

/// The release archive of the one file.
inline const std::string kArchive = "lithours-" LITHOURS_VERSION "-linux-x86_64.tar.gz";

/// The Debian architecture of this machine and of the packages above: their files are named for
/// x86-64.
inline constexpr const char* kNativeArch = "amd64";

/// Makes the copy of the source tree a checkout of one commit, as a release is, and returns
/// the commit. A tree that `git archive` made holds the commit it was made from in
/// packaging/source-commit.txt, in the place of the placeholder that git fills in there, which
/// the checkout gets back: the build then names the checkout's commit, as it does in a clone.
std::string commitSource(DocumentTest& t);

/// The names of the files and folders in folder.
std::set<std::string> filesIn(const std::string& folder);

/// How dpkg names the installed instance of a Debian package of arch (the machine's own where
/// it is empty) and its version, as a package's record lists it: "libc6-dev:amd64
/// (= 2.36-9+deb12u15)", "cmake (= 3.25.1-1)"; here, or in the clean root.
std::string instanceHere(DocumentTest& t, const std::string& package, const std::string& arch = "");
std::string instanceInRoot(const DocumentTest& t, const std::string& package);
/// The version of an instance, "" where it names none; of a package here, or in the clean root.
std::string versionOf(const std::string& instance);
std::string versionHere(DocumentTest& t, const std::string& package, const std::string& arch = "");
std::string versionInRoot(const DocumentTest& t, const std::string& package);

/// The packages of the cross build for arm64 Linux, as the test script installs them:
/// CROSS_PACKAGES of scripts/common.sh, one blank between each.
std::string crossPackages();

/// True where the cross packages are installed here; false, with skipped_ set, where not.
bool crossPackagesInstalled(DocumentTest& t);

/// The end of the purl, after "@", by which the bill of a cross build names package: the
/// cross compiler's packages, for all architectures ("-cross"), and arm64's libraries.
std::string crossPurlEnd(DocumentTest& t, const std::string& package);

/// True where a Debian root of suite can be made here; false, with skipped_ set, where not:
/// not Linux, not root, no mmdebstrap, or no way to Debian's archive.
bool rootCanBeMade(DocumentTest& t, const std::string& suite);

/// Makes root(t) a clean Debian root of suite, as mmdebstrap's apt variant leaves it, with
/// the package lists fetched, apt's answers yes and no Recommends (as container images have
/// it), and the source tree in /src; false, with skipped_ set, where none can be had here.
bool cleanRoot(DocumentTest& t, const std::string& suite);

/// The folder of the clean root.
std::string root(const DocumentTest& t);

/// Runs line with sh in /src of the clean root, as root, with /proc and /dev mounted there
/// in a mount namespace of the run's own, which ends with it.
RunResult inRoot(const DocumentTest& t, const std::string& line);

/// Runs line in the clean root as root pastes it, leaving out sudo, and expects it to succeed.
RunResult pastedInRoot(const DocumentTest& t, const std::string& line);

/// Makes a demo store at store, relative to now, and expects run to print what the tool prints
/// on it, both at the real clock; where the date moves between the runs, they run again.
void expectSameAtRealClock(DocumentTest& t, const std::string& store,
                           const std::function<RunResult()>& run);

/// The same, of program, run by launcher where one is given (qemu-aarch64-static), on a demo
/// store in a folder of its own.
void expectSameAtRealClock(DocumentTest& t, const std::string& program,
                           const std::vector<std::string>& launcher = {});

/// Builds with line again, from a copy of the source tree in a longer folder without its
/// folder build, under the other umask, zone and locale, and later; expects each file of made,
/// in build, to be the first build's byte for byte, and returns the copy's path.
std::string expectSameBuildElsewhere(DocumentTest& t, const std::string& line,
                                     const std::string& build,
                                     const std::vector<std::string>& made);

/// Expects line, a build's, to succeed in the copy of the source tree under the first build's
/// conditions, without a warning of CMake's.
void expectBuilds(DocumentTest& t, const std::string& line);

/// Expects the bill of materials at path to be valid CycloneDX and to name each package of
/// packages by the purl whose end purlOf gives it, after "@": "VERSION?arch=ARCH"; where
/// CycloneDX's validator is not installed (the test script installs it), skipped_ says so.
void expectBom(DocumentTest& t, const std::string& path, const std::vector<std::string>& packages,
               const std::function<std::string(const std::string&)>& purlOf);

/// Expects lintian, pedantic, to find no error and no warning in the Debian package at deb.
void expectLintianClean(const std::string& deb);

/// Expects each command that the README.txt of the stick, notes, shows (its lines indented by
/// four blanks, but for the licences' list) to be one that a recipe of the examiners' guide
/// runs, with the tool on PATH or on the stick, or the archive's check, which StaticBuild runs.
void expectNotesCommandsRun(const std::string& notes, const std::string& platform);
