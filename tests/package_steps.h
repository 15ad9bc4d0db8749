#pragma once

// What the recipes that build share: their fixture, with a copy of the source tree and the
// runner of a build in it; the label and the build jobs of these recipes, which are all slow;
// a recipe in named steps, each failure naming its step; the conditions under which a package
// is built twice and held to the same bytes; the Debian packages and the clean Debian root of
// the builds; and the checks of what a build made.
//
// A new artefact's recipes go in a file of their own, package_NAME_test.cc, as a function
// NAMERecipes() that returns them; packages_test.cc declares it and names it in the list of
// packageRecipes(), by its place in the order of durations, and cmake/LithoursTests.cmake
// names the file among the sources of docs_tests.

#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc_recipe.h"

/// The fixture of the recipes that build: a recipe's, with the copy of the source tree that a
/// user builds in; no demo store.
class PackageTest : public RecipeFixture {
 public:
  /// The copy of the source tree, as a user has it, without build folders (of any name),
  /// demo and git: made in the test's folder on the first call.
  std::string treeCopy();

  /// Runs line with sh in cwd, or in the copy of the source tree (made on the first call)
  /// where cwd is empty, as a build runs: the real clock, the warning flags a packager might
  /// add in CXXFLAGS, the build jobs of buildJobs, and extraEnv.
  RunResult inTreeCopy(const std::string& line, std::vector<std::string> extraEnv = {},
                       std::string cwd = "");
};
using PackageRecipe = RecipeOf<PackageTest>;
using PackageBuild = RecipeTest<PackageTest>;

/// Every recipe that builds, longest first, as CTest starts them; the tests of PackageBuild,
/// which CMake labels slow: they take minutes.
std::vector<PackageRecipe> packageRecipes();

/// The build jobs of each of slow tests that CTest runs side by side on processors, one a
/// processor, started first: each takes its share of the processors, rounded up, and two at
/// least, so that the one that ends last still builds in parallel.
unsigned buildJobs(unsigned processors, unsigned slow);

/// The build jobs of a slow test here, for cmake --build without -j:
/// "CMAKE_BUILD_PARALLEL_LEVEL=N", N the buildJobs of the processors this process may run on
/// and the recipes of packageRecipes().
std::string buildJobsHere();

/// A step of a recipe: what it does, which a failure inside it names, and the code that does it.
struct Step {
  std::string_view does;
  std::function<void()> run;
};

/// Runs steps in order, each failure inside one naming it ("step 2 of 5: the file is static"),
/// and stops after the first step that ends with a fatal failure: the later ones need it.
void runSteps(std::initializer_list<Step> steps);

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
std::string commitSource(PackageTest& t);

/// The names of the files and folders in folder.
std::set<std::string> filesIn(const std::string& folder);

/// How dpkg names the installed instance of a Debian package of arch (the machine's own where
/// it is empty) and its version, as a package's record lists it: "libc6-dev:amd64
/// (= 2.36-9+deb12u15)", "cmake (= 3.25.1-1)"; here, or in the clean root.
std::string instanceHere(PackageTest& t, const std::string& package, const std::string& arch = "");
std::string instanceInRoot(const PackageTest& t, const std::string& package);
/// The version of an instance, "" where it names none; of a package here, or in the clean root.
std::string versionOf(const std::string& instance);
std::string versionHere(PackageTest& t, const std::string& package, const std::string& arch = "");
std::string versionInRoot(const PackageTest& t, const std::string& package);

/// The major version of GCC that compiler (g++, aarch64-linux-gnu-g++) is here, which names
/// its Debian packages ("12" in Debian 12, "14" in Debian 13); "" where it cannot be run.
std::string gccMajor(const std::string& compiler);

/// The suite of this machine's Debian release ("bookworm"), from /etc/os-release.
std::string hostSuite();

/// The packages of the cross build for arm64 Linux, as the test script installs them:
/// CROSS_PACKAGES of scripts/common.sh, one blank between each.
std::string crossPackages();

/// True where the cross packages are installed here; false, the test skipped, where not.
bool crossPackagesInstalled();

/// The end of the purl, after "@", by which the bill of a cross build names package: the
/// cross compiler's packages, for all architectures ("-cross"), and arm64's libraries.
std::string crossPurlEnd(PackageTest& t, const std::string& package);

/// The Debian archive of this machine's apt sources, from which the clean roots are made, so
/// that a machine behind a mirror makes them from its mirror: the first URI of a "deb" source
/// of main whose suite is this machine's release or its updates, and of one whose suite is its
/// security updates (deb822 files of /etc/apt/sources.list.d and one-line ones,
/// /etc/apt/sources.list first); where the sources name none, Debian's own, as mmdebstrap
/// takes them when it is given no mirror; without a trailing "/".
struct DebianArchive {
  std::string main;      ///< "http://deb.debian.org/debian"
  std::string security;  ///< "http://deb.debian.org/debian-security"
};
DebianArchive debianArchive();
/// The same of the sources in lists, each a file's name (its suffix, .list or .sources, says
/// its form) and its text, in the order apt reads them, for the release suite ("bookworm").
DebianArchive debianArchiveOf(const std::vector<std::pair<std::string, std::string>>& lists,
                              const std::string& suite);

/// The apt lines of a root of suite from archive: the suite, its updates and its security
/// updates, as mmdebstrap makes them for a stable release of Debian's own.
std::vector<std::string> rootSources(const DebianArchive& archive, const std::string& suite);

/// True where a Debian root of suite can be made here; false, the test skipped, where not:
/// not Linux, not root, no mmdebstrap, or no way to Debian's archive.
bool rootCanBeMade(PackageTest& t, const std::string& suite);

/// Makes root(t) a clean Debian root of suite from rootSources, as mmdebstrap's apt variant
/// leaves it, with
/// the package lists fetched, apt's answers yes and no Recommends (as container images have
/// it), and the source tree in /src; false, the test skipped, where none can be had here.
bool cleanRoot(PackageTest& t, const std::string& suite);

/// The folder of the clean root.
std::string root(const PackageTest& t);

/// Runs line with sh in /src of the clean root, as root, with /proc and /dev mounted there
/// in a mount namespace of the run's own, and taken away when the line ends.
RunResult inRoot(const PackageTest& t, const std::string& line);

/// Runs line in the clean root as root pastes it, leaving out sudo, and expects it to succeed.
RunResult pastedInRoot(const PackageTest& t, const std::string& line);

/// Makes a demo store at store, relative to now, and expects run to print what the tool prints
/// on it, both at the real clock; where the date moves between the runs, they run again.
void expectSameAtRealClock(PackageTest& t, const std::string& store,
                           const std::function<RunResult()>& run);

/// The same, of program, run by launcher where one is given (qemu-aarch64-static), on a demo
/// store in a folder of its own.
void expectSameAtRealClock(PackageTest& t, const std::string& program,
                           const std::vector<std::string>& launcher = {});

/// Builds with line again, from a copy of the source tree in a longer folder without its
/// folder build, under the other umask, zone and locale, and later; expects each file of made,
/// in build, to be the first build's byte for byte, and returns the copy's path.
std::string expectSameBuildElsewhere(PackageTest& t, const std::string& line,
                                     const std::string& build,
                                     const std::vector<std::string>& made);

/// Expects line, a build's, to succeed in the copy of the source tree under the first build's
/// conditions, without a warning of CMake's.
void expectBuilds(PackageTest& t, const std::string& line);

/// Expects the bill of materials at path to be valid CycloneDX and to name each package of
/// packages by the purl whose end purlOf gives it, after "@": "VERSION?arch=ARCH"; where
/// CycloneDX's validator is not installed (the test script installs it), the test skips,
/// saying so, after the other checks.
void expectBom(const std::string& path, const std::vector<std::string>& packages,
               const std::function<std::string(const std::string&)>& purlOf);

/// Expects lintian, pedantic, to find no error and no warning in the Debian package at deb.
void expectLintianClean(const std::string& deb);

/// Expects each command that the README.txt of the stick, notes, shows (its lines indented by
/// four blanks, but for the licences' list) to be one that a recipe of the examiners' guide
/// runs, with the tool on PATH or on the stick, or the archive's check, which StaticBuild runs.
void expectNotesCommandsRun(const std::string& notes, const std::string& platform);
