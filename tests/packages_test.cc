// The documents' commands that build: the demo, the install from the source tree, the one
// file and its release archive, the one file and the Debian package for arm64 Linux, and, in
// clean Debian roots, the README's lines from the top with the Debian package built, installed
// and removed, the rebuild of a release, and a contributor's set-up with the quick tests. Each
// package is built twice, from two folders under two umasks, zones and locales, and held to
// the same bytes; its bill of materials is validated. They take minutes, and are labelled slow.

#include <absl/strings/str_replace.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "doc_recipe.h"

namespace {

namespace fs = std::filesystem;

/// Before the two builds of a package that must give the same bytes, in sh: umasks, zones and
/// locales that differ, so that the two are the same only if none of them counts.
constexpr const char* kFirstBuildConditions = "umask 022 && export TZ=UTC LC_ALL=C.UTF-8 && ";
constexpr const char* kOtherBuildConditions =
    "umask 002 && export TZ=Pacific/Kiritimati LC_ALL=C && ";

/// The release archive of the one file.
const std::string kArchive = "lithours-" LITHOURS_VERSION "-linux-x86_64.tar.gz";

/// Makes the copy of the source tree a checkout of one commit, as a release is, and returns
/// the commit. A tree that `git archive` made holds the commit it was made from in
/// packaging/source-commit.txt, in the place of the placeholder that git fills in there, which
/// the checkout gets back: the build then names the checkout's commit, as it does in a clone.
std::string commitSource(DocumentTest& t) {
  const RunResult made = t.inSource(
      "printf '%s\\n' '$Format:%H$' > packaging/source-commit.txt && "
      "git init -q && git add -A && git -c user.name=Release -c user.email=r@lithours.invalid "
      "commit -qm release && git rev-parse HEAD");
  EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
  const std::string commit = made.out.substr(0, made.out.find('\n'));
  EXPECT_EQ(commit.size(), 40u) << made.out;
  return commit;
}

/// The Debian architecture of this machine and of the packages above: their files are named for
/// x86-64.
constexpr const char* kNativeArch = "amd64";

/// The Debian archive that mmdebstrap makes a root from when it is given no mirror.
constexpr const char* kDebianArchive = "http://deb.debian.org/debian";

bool rootCanBeMade(DocumentTest& t, const std::string& suite);
std::string root(const DocumentTest& t);
RunResult inRoot(const DocumentTest& t, const std::string& line);

/// The shell line that prints how dpkg names the installed instance of a Debian package of
/// arch, the machine's own where it is empty, and its version, as a package's record lists it:
/// "libc6-dev:amd64 (= 2.36-9+deb12u15)", "cmake (= 3.25.1-1)". Where arm64 is one of dpkg's
/// architectures too, dpkg-query names both instances of libsqlite3-dev.
std::string instanceLine(const std::string& package, const std::string& arch) {
  return "dpkg-query -W -f='${binary:Package} (= ${Version})\n' " + package +
         " | awk -v a=" + package + " -v b=" + package + ":" +
         (arch.empty() ? "$(dpkg --print-architecture)" : arch) +
         " '$1 == a || $1 == b' | tr -d '\n'";
}

/// The installed instance of a Debian package and its version (instanceLine), here or, with
/// inRoot, in the clean root; versionHere and versionInRoot give its version alone.
std::string instanceHere(DocumentTest& t, const std::string& package,
                         const std::string& arch = "") {
  return t.inSource(instanceLine(package, arch), {}, t.dir_).out;
}
std::string instanceInRoot(const DocumentTest& t, const std::string& package) {
  return inRoot(t, instanceLine(package, "")).out;
}
std::string versionOf(const std::string& instance) {
  const size_t at = instance.find(" (= ");
  return at == std::string::npos || !instance.ends_with(')')
             ? ""
             : instance.substr(at + 4, instance.size() - at - 5);
}
std::string versionHere(DocumentTest& t, const std::string& package, const std::string& arch = "") {
  return versionOf(instanceHere(t, package, arch));
}
std::string versionInRoot(const DocumentTest& t, const std::string& package) {
  return versionOf(instanceInRoot(t, package));
}

/// The packages of the cross build for arm64 Linux, as the test script installs them:
/// CROSS_PACKAGES of scripts/common.sh, one blank between each.
std::string crossPackages() {
  const std::string common = readFile(LITHOURS_SOURCE_DIR "/scripts/common.sh");
  const size_t at = common.find("\nCROSS_PACKAGES=(");
  if (at == std::string::npos) return "";
  const size_t from = common.find('(', at) + 1;
  return common.substr(from, common.find(')', from) - from);
}

/// True where the cross packages are installed here; false, with skipped_ set, where not.
bool crossPackagesInstalled(DocumentTest& t) {
#ifndef __linux__
  t.skipped_ = "the cross build is made on Linux only";
  return false;
#endif
  const RunResult missing =
      t.inSource("bash -c '. scripts/common.sh && missing_packages " + crossPackages() + "'");
  EXPECT_EQ(missing.exitStatus, 0) << missing.err;
  if (missing.out == "\n") return missing.exitStatus == 0;
  t.skipped_ =
      "the cross packages are not installed here (scripts/test.sh installs them as "
      "root): " +
      missing.out;
  return false;
}

/// The end of the purl, after "@", by which the bill of a cross build names package: the
/// cross compiler's packages, for all architectures ("-cross"), and arm64's libraries.
std::string crossPurlEnd(DocumentTest& t, const std::string& package) {
  return package.ends_with("-cross") ? versionHere(t, package) + "?arch=all"
                                     : versionHere(t, package, "arm64") + "?arch=arm64";
}

/// Makes dir_/root a clean Debian root of suite, as mmdebstrap's apt variant leaves it, with
/// the package lists fetched, apt's answers yes and no Recommends (as container images have
/// it), and the source tree in /src; false, with skipped_ set, where none can be had here.
bool cleanRoot(DocumentTest& t, const std::string& suite) {
  if (!rootCanBeMade(t, suite)) return false;
  RunSpec make;
  make.program = "mmdebstrap";
  make.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  // The package lists that mmdebstrap fetched are kept, so that apt-get update finds them
  // current.
  make.args = {"--variant=apt", "--quiet", "--skip=cleanup/apt/lists", suite, root(t)};
  make.timeoutSeconds = 900;
  RunResult made = runProgram(make);
  EXPECT_EQ(made.exitStatus, 0) << made.out << made.err;
  std::ofstream(root(t) + "/etc/apt/apt.conf.d/90lithours-test")
      << "APT::Get::Assume-Yes \"true\";\nAPT::Install-Recommends \"false\";\n";
  fs::copy(t.source(), root(t) + "/src", fs::copy_options::recursive);
  RunResult update = inRoot(t, "apt-get update -q");
  EXPECT_EQ(update.exitStatus, 0) << update.out << update.err;
  return made.exitStatus == 0 && update.exitStatus == 0;
}

/// True where a Debian root of suite can be made here; false, with skipped_ set, where not:
/// not Linux, not root, no mmdebstrap, or no way to Debian's archive.
bool rootCanBeMade(DocumentTest& t, const std::string& suite) {
#ifndef __linux__
  t.skipped_ = "a Debian root is made on Linux only";
  return false;
#endif
  if (geteuid() != 0) {
    t.skipped_ = "needs root, for mmdebstrap and chroot: the clean Debian root was not made";
    return false;
  }
  RunSpec probe;
  probe.program = "mmdebstrap";
  probe.args = {"--version"};
  probe.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  bool found = false;
  try {
    found = runProgram(probe).exitStatus == 0;
  } catch (const std::runtime_error&) {  // not installed: it cannot be started
  }
  if (!found) {
    t.skipped_ =
        "no mmdebstrap here (Debian package mmdebstrap): the clean Debian root was not made";
    return false;
  }
  // mmdebstrap's default mirror, fetched as apt fetches, with the host's apt settings.
  RunSpec reach = probe;
  reach.program = "/usr/lib/apt/apt-helper";
  reach.args = {"download-file", std::string(kDebianArchive) + "/dists/" + suite + "/InRelease",
                t.dir_ + "/InRelease"};
  if (runProgram(reach).exitStatus != 0) {
    t.skipped_ = std::string("Debian's archive (") + kDebianArchive +
                 ") cannot be reached: the clean Debian root was not made";
    return false;
  }
  return true;
}
std::string root(const DocumentTest& t) {
  return t.dir_ + "/root";
}

/// Runs line with sh in /src of the clean root, as root, with /proc and /dev mounted there
/// in a mount namespace of the run's own, which ends with it.
RunResult inRoot(const DocumentTest& t, const std::string& line) {
  RunSpec spec;
  spec.program = "unshare";
  spec.args = {"--mount",
               "--fork",
               "/bin/sh",
               "-c",
               "mount --rbind /proc \"$1/proc\" && mount --rbind /dev \"$1/dev\" &&"
               " exec chroot \"$1\" /bin/sh -c \"cd /src && $2\"",
               "sh",
               root(t),
               line};
  spec.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "LC_ALL=C.UTF-8",
              "DEBIAN_FRONTEND=noninteractive", buildJobs()};
  spec.timeoutSeconds = 900;
  return runProgram(spec);
}

/// Runs line in the clean root as root pastes it, leaving out sudo, and expects it to succeed.
RunResult pastedInRoot(const DocumentTest& t, const std::string& line) {
  RunResult r = inRoot(t, replaced(line, "sudo ", ""));
  EXPECT_EQ(r.exitStatus, 0) << line << "\n" << r.out << r.err;
  return r;
}

/// Expects program, run by launcher where one is given (qemu-aarch64-static), to print what
/// the tool prints, both at the real clock, on a demo store made relative to now; where the
/// date moves between the runs, they run again.
void expectSameAtRealClock(DocumentTest& t, const std::string& program,
                           const std::vector<std::string>& launcher = {}) {
  const std::string store = t.freshFolder() + "/knowledgeC.db";
  RunSpec spec;
  spec.program = LITHOURS_DEMO_STORE;
  spec.args = {store};
  spec.env = {"TZ=UTC"};
  ASSERT_EQ(runProgram(spec).exitStatus, 0);
  spec.args = {store};
  spec.env = {"TZ=UTC", "HOME=" + t.home()};
  for (int attempt = 0; attempt < 3; ++attempt) {
    spec.program = LITHOURS_BIN;
    const RunResult before = runProgram(spec);
    spec.program = program;
    spec.launcher = launcher;
    const RunResult r = runProgram(spec);
    spec.program = LITHOURS_BIN;
    spec.launcher.clear();
    if (runProgram(spec).out != before.out) continue;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, before.out);
    return;
  }
  ADD_FAILURE() << "the date moved in every attempt";
}

/// Builds with line again, from a copy of the source tree in a longer folder without its
/// folder build, under the other umask, zone and locale, and later; expects each file of made,
/// in build, to be the first build's byte for byte, and returns the copy's path.
std::string expectSameBuildElsewhere(DocumentTest& t, const std::string& line,
                                     const std::string& build,
                                     const std::vector<std::string>& made) {
  const std::string again = t.dir_ + "/a-copy-of-the-source-in-a-longer-folder";
  fs::copy(t.source(), again, fs::copy_options::recursive);
  fs::remove_all(again + "/" + build);
  const RunResult rebuilt = t.inSource(kOtherBuildConditions + line, {}, again);
  EXPECT_EQ(rebuilt.exitStatus, 0) << rebuilt.out << rebuilt.err;
  for (const std::string& file : made) {
    EXPECT_TRUE(readFile(again + "/" + build + "/" + file) ==
                readFile(t.source() + "/" + build + "/" + file))
        << "two builds of " << file << " differ";
  }
  return again;
}

/// Expects the bill of materials at path to be valid CycloneDX and to name each package of
/// packages by the purl whose end purlOf gives it, after "@": "VERSION?arch=ARCH"; where
/// CycloneDX's validator is not installed (the test script installs it), skipped_ says so.
void expectBom(DocumentTest& t, const std::string& path, const std::vector<std::string>& packages,
               const std::function<std::string(const std::string&)>& purlOf) {
  const std::string bom = readFile(path);
  ASSERT_FALSE(bom.empty()) << path;
  for (const std::string& package : packages) {
    const std::string purl = "\"pkg:deb/debian/" + package + "@" + purlOf(package) + "\"";
    EXPECT_NE(bom.find(purl), std::string::npos) << purl << " in " << bom;
  }
  if (!fs::exists(LITHOURS_CHECKS_MODULES "/@cyclonedx/cyclonedx-library")) {
    t.skipped_ =
        "CycloneDX's library is not installed in build-checks/ (scripts/test.sh "
        "installs it): the bill of materials was not validated";
    return;
  }
  RunSpec node;
  node.program = "node";
  node.args = {LITHOURS_SOURCE_DIR "/scripts/checks/validate-bom.mjs", LITHOURS_CHECKS_MODULES,
               path};
  const char* search = std::getenv("PATH");
  node.env = {"PATH=" + std::string(search ? search : "/usr/bin:/bin")};
  const RunResult validated = runProgram(node);
  EXPECT_EQ(validated.exitStatus, 0) << validated.out << validated.err;
}

/// Expects each command that the README.txt of the stick, notes, shows (its lines indented by
/// four blanks, but for the licences' list) to be one that a recipe of the examiners' guide
/// runs, with the tool on PATH or on the stick, or the archive's check, which StaticBuild runs.
void expectNotesCommandsRun(const std::string& notes, const std::string& platform) {
  std::set<std::string> run = {"sha256sum -c lithours-*-" + platform + ".tar.gz.sha256"};
  for (const Recipe& recipe : examiningRecipes()) {
    for (const std::string& line : recipe.lines) {
      run.insert(line);
      run.insert(replaced(line, " lithours copy/", " /media/usb/lithours copy/"));
      if (line.starts_with("lithours ")) run.insert("/media/usb/" + line);
    }
  }
  run.insert("man ./lithours.1");  // the manual page of the stick, which StaticBuild renders
  bool shown = false;
  for (const std::string& line : linesOf(notes)) {
    if (!line.starts_with("    ") || line.starts_with("    (")) continue;
    EXPECT_TRUE(run.contains(line.substr(4)))
        << "README.txt shows a command no recipe runs: " << line;
    shown = true;
  }
  EXPECT_TRUE(shown) << notes;
}

}  // namespace

std::vector<Recipe> packageRecipes() {
  return {
      // Builds the tool in its own folder, makes a demo store relative to now, shows its map.
      {"DemoScript",
       {"scripts/demo.sh"},
       [](DocumentTest& t, const Lines& lines) {
         RunResult r = t.inSource(lines[0]);
         ASSERT_EQ(r.exitStatus, 0) << r.err;
         const std::string_view first = "Demo store: demo/knowledgeC.db\n";
         ASSERT_TRUE(r.out.starts_with(first)) << r.out;
         std::string_view rows = std::string_view(r.out).substr(first.size());
         for (int header = 0; header < 3; ++header) {
           size_t end = rows.find('\n');
           ASSERT_NE(end, std::string_view::npos) << r.out;
           rows.remove_prefix(end + 1);
         }
         EXPECT_TRUE(isHourRows(rows)) << r.out;
         EXPECT_NE(r.out.find("57;211;83"), std::string::npos) << "the demo store shows use";
       },
       /*slow=*/true},
      // A build with no tests needs only the build packages, and builds no benchmark; it is
      // installed without sudo, into DESTDIR: the binary and the manual page under /usr/local.
      {"BuildAndInstall",
       {"cmake -S . -B build -DLITHOURS_TESTS=OFF && cmake --build build",
        "sudo cmake --install build"},
       [](DocumentTest& t, const Lines& lines) {
         RunResult r = t.inSource(lines[0]);
         ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
         const std::string built = t.source() + "/build/";
         for (const char* program : {"lithours", "lithours-demo-store"}) {
           EXPECT_TRUE(fs::exists(built + program)) << program;
         }
         for (const char* program : {"lithours-bench-store", "lithours-floor", "lithours-compare",
                                     "grid_bench", "unit_tests", "e2e_tests"}) {
           EXPECT_FALSE(fs::exists(built + program)) << program;
         }
         const std::string root = t.dir_ + "/installed";
         RunResult installed = t.inSource(lines[1].substr(5), {"DESTDIR=" + root});
         ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
         EXPECT_TRUE(fs::exists(root + "/usr/local/bin/lithours"));
         EXPECT_TRUE(fs::exists(root + "/usr/local/share/man/man1/lithours.1"));
         // Where the manual page says an install puts the guide and the queries.
         const GuidePaths paths = manualGuidePaths();
         EXPECT_EQ(readFile(root + "/usr/local/" + paths.guide.at(2)),
                   readFile(LITHOURS_SOURCE_DIR "/doc/examining.md"));
         EXPECT_EQ(readFile(root + "/usr/local/" + paths.queries.at(2) + "contradictions.sql"),
                   readFile(LITHOURS_SOURCE_DIR "/queries/contradictions.sql"));
         // The README that the guide points to, beside it.
         EXPECT_EQ(readFile(root + "/usr/local/share/doc/lithours/README.md"),
                   readFile(LITHOURS_SOURCE_DIR "/README.md"));

         // An archive of this build is a plain one, which says what it is.
         RunResult archive = t.inSource(
             "cd build && cpack -G TGZ >/dev/null && tar -xzOf lithours-*.tar.gz --wildcards "
             "'*/README.txt' && tar -tzf lithours-*.tar.gz");
         ASSERT_EQ(archive.exitStatus, 0) << archive.err;
         EXPECT_NE(archive.out.find("This archive holds lithours " LITHOURS_VERSION ","),
                   std::string::npos)
             << archive.out;
         EXPECT_EQ(archive.out.find('@'), std::string::npos) << "a placeholder left";
         EXPECT_NE(archive.out.find("dynamically linked"), std::string::npos) << archive.out;
         EXPECT_EQ(archive.out.find("statically"), std::string::npos) << archive.out;
         EXPECT_NE(archive.out.find("/bin/lithours\n"), std::string::npos) << archive.out;
         EXPECT_NE(archive.out.find("/share/doc/lithours/examining.md\n"), std::string::npos)
             << archive.out;
         EXPECT_NE(archive.out.find("/share/doc/lithours/README.md\n"), std::string::npos)
             << archive.out;
       },
       /*slow=*/true},
      // The one file to carry: a static build of the tool alone, which ldd finds has no
      // dynamic section, and its release archive, copied to a folder that stands in for the
      // stick, checked there and unpacked: the file runs there as the tool does.
      {"StaticBuild",
       {"cmake -S . -B build-static -DLITHOURS_STATIC=ON && cmake --build build-static --target "
        "package",
        "ldd build-static/lithours", "cp build-static/lithours-*-linux-x86_64.tar.gz* /media/usb/",
        "cd /media/usb && sha256sum -c lithours-*-linux-x86_64.tar.gz.sha256 && tar -xzf "
        "lithours-*-linux-x86_64.tar.gz --strip-components=1"},
       [](DocumentTest& t, const Lines& lines) {
#ifndef __linux__
         t.skipped_ = "static executables are linked on Linux only";
         return;
#endif
         // A checkout of a commit, whose archive names it.
         const std::string commit = commitSource(t);
         ASSERT_FALSE(testing::Test::HasFailure());
         RunResult built = t.inSource(kFirstBuildConditions + lines[0]);
         ASSERT_EQ(built.exitStatus, 0) << built.out << built.err;
         EXPECT_EQ((built.out + built.err).find("CMake Warning"), std::string::npos)
             << built.out << built.err;
         const std::string folder = t.source() + "/build-static/";
         for (const char* program : {"lithours-static", "unit_tests", "static_tests"}) {
           EXPECT_FALSE(fs::exists(folder + program)) << program;
         }
         RunResult ldd = t.inSource(lines[1]);
         EXPECT_TRUE(lddSaysStatic(ldd)) << ldd.out << ldd.err;
         EXPECT_EQ(ldd.exitStatus, 1) << "the guide says ldd ends with 1";
         // The file names no folder of the build and carries no debug information.
         EXPECT_EQ(t.inSource("strings -a build-static/lithours | grep -cF \"$PWD\" || true").out,
                   "0\n");
         EXPECT_EQ(t.inSource("readelf -S build-static/lithours | grep -c '\\.debug_' || true").out,
                   "0\n");

         const std::string stick = t.freshFolder();
         const std::string& archive = kArchive;
         RunResult copied = t.inSource(replaced(lines[2], "/media/usb", stick));
         ASSERT_EQ(copied.exitStatus, 0) << copied.err;
         RunResult checked = t.inSource(replaced(lines[3], "/media/usb", stick));
         ASSERT_EQ(checked.exitStatus, 0) << checked.out << checked.err;
         EXPECT_EQ(checked.out, archive + ": OK\n");
         std::set<std::string> files;
         for (const fs::directory_entry& e : fs::directory_iterator(stick)) {
           files.insert(e.path().filename());
         }
         // The guide and the queries where the manual page says the archive holds them.
         const GuidePaths paths = manualGuidePaths();
         const std::string queries = paths.queries.at(0).substr(0, paths.queries[0].size() - 1);
         EXPECT_EQ(files, (std::set<std::string>{
                              archive, archive + ".sha256", "lithours", "lithours.1",
                              paths.guide.at(0), queries, "LICENSE", "README.txt", "README.md",
                              "lithours.cdx.json", "lithours.buildinfo", "licenses"}));
         expectSameAtRealClock(t, stick + "/lithours");
         for (const char* query :
              {"cells.sql", "contradictions.sql", "overlaps.sql", "silences.sql"}) {
           EXPECT_EQ(readFile(stick + "/queries/" + query),
                     readFile(LITHOURS_SOURCE_DIR "/queries/" + std::string(query)))
               << query;
         }
         EXPECT_EQ(readFile(stick + "/examining.md"),
                   readFile(LITHOURS_SOURCE_DIR "/doc/examining.md"));
         EXPECT_EQ(readFile(stick + "/README.md"), readFile(LITHOURS_SOURCE_DIR "/README.md"));
         // Each licence text that a copyright file names, by a name that may end a sentence.
         std::set<std::string> named;
         for (const fs::directory_entry& e : fs::directory_iterator(stick + "/licenses")) {
           if (e.path().extension() != ".copyright") continue;
           const std::string text = readFile(e.path());
           const std::string_view prefix = "/usr/share/common-licenses/";
           for (size_t at = text.find(prefix); at != std::string::npos;
                at = text.find(prefix, at + 1)) {
             size_t end = text.find_first_not_of(
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.+-",
                 at + prefix.size());
             std::string name = text.substr(at + prefix.size(), end - at - prefix.size());
             while (name.ends_with('.')) name.pop_back();
             if (!name.empty()) named.insert(name);
           }
         }
         EXPECT_TRUE(named.contains("LGPL")) << "libgcc-12-dev's copyright names LGPL.";
         for (const std::string& license : named) {
           EXPECT_TRUE(fs::exists(stick + "/licenses/" + license)) << license;
         }
         for (const char* copyright : {"libsqlite3-dev", "libabsl-dev", "libc6-dev"}) {
           EXPECT_TRUE(fs::exists(stick + "/licenses/" + std::string(copyright) + ".copyright"))
               << copyright;
         }
         const std::string notes = readFile(stick + "/README.txt");
         EXPECT_NE(
             notes.find("It was built from the source of lithours " LITHOURS_VERSION " at commit " +
                        commit + ".\n"),
             std::string::npos)
             << notes;
         EXPECT_EQ(notes.find('@'), std::string::npos) << "a placeholder left";
         expectNotesCommandsRun(notes, "linux-x86_64");
         EXPECT_NE(notes.find(" qemu-x86_64 /media/usb/lithours "), std::string::npos) << notes;
         RunResult manual = t.inSource("MANWIDTH=80 MANPAGER=cat man ./lithours.1", {}, stick);
         EXPECT_EQ(manual.exitStatus, 0) << manual.err;
         EXPECT_NE(manual.out.find("\nDIAGNOSTICS\n"), std::string::npos) << manual.out;
         // The record names the commit and the versions that dpkg-query gives of what built it.
         const std::string record = readFile(stick + "/lithours.buildinfo");
         EXPECT_NE(record.find("\nSource-Commit: " + commit + "\n"), std::string::npos) << record;
         const std::string compiler =
             t.inSource("dpkg-query -S \"$(readlink -f \"$(command -v c++)\")\" | cut -d: -f1").out;
         for (const std::string& package :
              {linesOf(compiler).at(0), std::string("binutils"), std::string("cmake"),
               std::string("dpkg-dev"), std::string("libc6-dev"), std::string("libabsl-dev")}) {
           const std::string instance = instanceHere(t, package);
           EXPECT_FALSE(versionOf(instance).empty()) << package << ": " << instance;
           EXPECT_NE(record.find("\n " + instance), std::string::npos)
               << instance << " in " << record;
         }
         EXPECT_NE(notes.find("source package glibc " + versionHere(t, "libc6-dev")),
                   std::string::npos)
             << notes;
         expectBom(t, stick + "/lithours.cdx.json", {"libsqlite3-dev", "libabsl-dev", "libc6-dev"},
                   [&t](const std::string& package) {
                     return versionHere(t, package) + "?arch=" + kNativeArch;
                   });

         // The same archive, byte for byte, from another folder, under another umask, zone and
         // locale, and later.
         const std::string again = expectSameBuildElsewhere(t, lines[0], "build-static", {archive});
         EXPECT_EQ(
             t.inSource("tar -xzOf build-static/" + archive + " --wildcards '*/lithours.buildinfo'",
                        {}, again)
                 .out,
             record)
             << "two builds of one commit, two records";

         // A byte changed in the archive fails the check.
         std::fstream(stick + "/" + archive, std::ios::in | std::ios::out | std::ios::binary)
                 .seekp(100)
             << 'x';
         EXPECT_NE(t.inSource(replaced(lines[3], "/media/usb", stick)).exitStatus, 0);
       },
       /*slow=*/true},
      // The one file for arm64 Linux, cross-built as the examiners' guide says, twice, from
      // two folders under two umasks, zones and locales, and held to the same bytes: its file
      // gives the tool's map under qemu, and its bill names the arm64 libraries, the C library
      // of multiarch, which gets Debian's security updates, and the cross compiler's runtimes.
      {"CrossBuild",
       {"sudo dpkg --add-architecture arm64 && sudo apt-get update && sudo apt-get install "
        "g++-aarch64-linux-gnu libsqlite3-dev:arm64 libabsl-dev:arm64 qemu-user-static",
        "cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake "
        "-DLITHOURS_STATIC=ON && cmake --build build-aarch64 --target package",
        "file build-aarch64/lithours",
        "qemu-aarch64-static build-aarch64/lithours copy/knowledgeC.db"},
       [](DocumentTest& t, const Lines& lines) {
         // The first line installs what the test script installs for the cross build.
         EXPECT_EQ(lines[0],
                   "sudo dpkg --add-architecture arm64 && sudo apt-get update && sudo apt-get "
                   "install " +
                       crossPackages());
         if (!crossPackagesInstalled(t)) return;
         const std::string qemu = linesOf(t.inSource("command -v qemu-aarch64-static").out).at(0);

         // The one file.
         const std::string archive = "lithours-" LITHOURS_VERSION "-linux-aarch64.tar.gz";
         RunResult built = t.inSource(kFirstBuildConditions + lines[1]);
         ASSERT_EQ(built.exitStatus, 0) << built.out << built.err;
         EXPECT_EQ((built.out + built.err).find("CMake Warning"), std::string::npos)
             << built.out << built.err;
         const RunResult file = t.inSource(lines[2]);
         EXPECT_NE(file.out.find(", ARM aarch64,"), std::string::npos) << file.out;
         EXPECT_NE(file.out.find(", statically linked,"), std::string::npos) << file.out;
         const std::string stick = t.freshFolder();
         RunResult unpacked =
             t.inSource("cd build-aarch64 && sha256sum -c " + archive + ".sha256 && tar -xzf " +
                        archive + " -C " + stick + " --strip-components=1");
         ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.out << unpacked.err;
         std::set<std::string> files;
         for (const fs::directory_entry& e : fs::directory_iterator(stick)) {
           files.insert(e.path().filename());
         }
         EXPECT_EQ(files,
                   (std::set<std::string>{"lithours", "lithours.1", "examining.md", "queries",
                                          "LICENSE", "README.txt", "README.md", "lithours.cdx.json",
                                          "lithours.buildinfo", "licenses"}));
         expectSameAtRealClock(t, stick + "/lithours", {qemu});
         const std::string glibc = versionHere(t, "libc6-dev", "arm64");
         const std::string notes = readFile(stick + "/README.txt");
         for (const std::string& said :
              {std::string("one statically linked file for arm64 Linux (aarch64):"),
               std::string("sha256sum -c lithours-*-linux-aarch64.tar.gz.sha256\n"),
               "source package glibc\n" + glibc + ":"}) {
           EXPECT_NE(notes.find(said), std::string::npos) << said << " in " << notes;
         }
         EXPECT_EQ(notes.find('@'), std::string::npos) << "a placeholder left";
         expectNotesCommandsRun(notes, "linux-aarch64");
         EXPECT_NE(notes.find(" qemu-aarch64 /media/usb/lithours "), std::string::npos) << notes;
         const std::string record = readFile(stick + "/lithours.buildinfo");
         EXPECT_NE(record.find("\nArchitecture: arm64\n"), std::string::npos) << record;
         EXPECT_NE(record.find("\nBuild-Architecture: " + std::string(kNativeArch) + "\n"),
                   std::string::npos)
             << record;
         for (const auto& [package, arch] : std::vector<std::pair<std::string, std::string>>{
                  {"libsqlite3-dev", "arm64"},
                  {"libabsl-dev", "arm64"},
                  {"libc6-dev", "arm64"},
                  {"g++-12-aarch64-linux-gnu", ""},
                  {"binutils-aarch64-linux-gnu", ""}}) {
           const std::string instance = instanceHere(t, package, arch);
           EXPECT_FALSE(versionOf(instance).empty()) << package << ": " << instance;
           EXPECT_NE(record.find("\n " + instance), std::string::npos)
               << instance << " in " << record;
         }
         EXPECT_EQ(record.find("libsqlite3-dev:" + std::string(kNativeArch)), std::string::npos)
             << "the machine's own SQLite, whose headers are the arm64 one's, in " << record;
         // The cross compiler's own C library is installed here too, at the version it was
         // built with: the link must not take it.
         const auto crossPurl = [&t](const std::string& package) {
           return crossPurlEnd(t, package);
         };
         expectBom(t, stick + "/lithours.cdx.json",
                   {"libsqlite3-dev", "libabsl-dev", "libc6-dev", "libstdc++-12-dev-arm64-cross",
                    "libgcc-12-dev-arm64-cross"},
                   crossPurl);
         EXPECT_EQ(
             readFile(stick + "/lithours.cdx.json").find("pkg:deb/debian/libc6-dev-arm64-cross@"),
             std::string::npos);
         EXPECT_EQ(record.find("libc6-dev-arm64-cross"), std::string::npos) << record;

         // Again, from another folder, under another umask, zone and locale, and later.
         expectSameBuildElsewhere(t, lines[1], "build-aarch64", {archive, archive + ".sha256"});
       },
       /*slow=*/true},
      // The Debian package for arm64 Linux, cross-built as the packagers' page says, twice, and
      // held to the same bytes; it passes lintian, its bill names the arm64 Abseil, the C
      // library of multiarch and the cross compiler's runtime, and in a clean Debian root it
      // installs beside the arm64 libraries it depends on and runs under qemu.
      {"CrossDebianPackage",
       {"cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake "
        "-DCMAKE_BUILD_TYPE=Release -DLITHOURS_TESTS=OFF && cmake --build build-arm64 --target "
        "package"},
       [](DocumentTest& t, const Lines& lines) {
         if (!crossPackagesInstalled(t)) return;
         const std::string qemu = linesOf(t.inSource("command -v qemu-aarch64-static").out).at(0);
         const auto crossPurl = [&t](const std::string& package) {
           return crossPurlEnd(t, package);
         };
         const std::string deb = "lithours_" LITHOURS_VERSION "_arm64.deb";
         RunResult packaged = t.inSource(kFirstBuildConditions + lines[0]);
         ASSERT_EQ(packaged.exitStatus, 0) << packaged.out << packaged.err;
         const std::string extracted = t.freshFolder();
         ASSERT_EQ(t.inSource("dpkg-deb -x build-arm64/" + deb + " " + extracted).exitStatus, 0);
         const std::string docs = extracted + "/usr/share/doc/lithours/";
         EXPECT_NE(readFile(docs + "lithours.buildinfo").find("\nArchitecture: arm64\n"),
                   std::string::npos);
         expectBom(t, docs + "lithours.cdx.json",
                   {"libabsl-dev", "libc6-dev", "libgcc-12-dev-arm64-cross"}, crossPurl);
         RunSpec lintian;
         lintian.program = "lintian";
         lintian.args = {"--pedantic", "--fail-on", "error,warning",
                         t.source() + "/build-arm64/" + deb};
         lintian.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"};
         lintian.timeoutSeconds = 300;
         RunResult linted = runProgram(lintian);
         EXPECT_EQ(linted.exitStatus, 0) << linted.out << linted.err;

         // Again, from another folder, under another umask, zone and locale, and later.
         expectSameBuildElsewhere(t, lines[0], "build-arm64", {deb});

         // The package in a clean Debian root, with the arm64 libraries it depends on, run by
         // the host's qemu, which is one static file.
         if (!cleanRoot(t, "bookworm")) return;
         fs::copy_file(qemu, root(t) + "/usr/local/bin/qemu-aarch64-static");
         RunResult installed = inRoot(t,
                                      "dpkg --add-architecture arm64 && apt-get update -q && "
                                      "apt-get install -q ./build-arm64/" +
                                          deb);
         ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;
         EXPECT_EQ(inRoot(t, "dpkg-query -W -f='${Architecture}' lithours libsqlite3-0:arm64").out,
                   "arm64arm64");
         RunSpec demo;
         demo.program = LITHOURS_DEMO_STORE;
         demo.args = {root(t) + "/tmp/k.db"};
         demo.env = {"TZ=UTC"};
         ASSERT_EQ(runProgram(demo).exitStatus, 0);
         for (int attempt = 0; attempt < 3; ++attempt) {
           RunSpec tool;
           tool.program = LITHOURS_BIN;
           tool.args = {root(t) + "/tmp/k.db"};
           tool.env = {"TZ=UTC", "HOME=" + t.home()};
           const RunResult before = runProgram(tool);
           ASSERT_EQ(before.exitStatus, 0) << before.err;
           const RunResult r = inRoot(
               t, "TZ=UTC /usr/local/bin/qemu-aarch64-static -L / /usr/bin/lithours /tmp/k.db");
           if (runProgram(tool).out != before.out) continue;  // the date moved: again
           EXPECT_EQ(r.exitStatus, 0) << r.err;
           EXPECT_EQ(r.err, "");
           EXPECT_EQ(r.out, before.out);
           return;
         }
         ADD_FAILURE() << "the date moved in every attempt";
       },
       /*slow=*/true},
      // The README's lines from the top, in a clean Debian root without its package lists, as
      // mmdebstrap leaves it, by root, who leaves out sudo: the demo script installs what it
      // needs and shows the map with no error or warning on its way; the package is built,
      // installed and removed by the README's install lines, the tool runs and its manual page
      // shows, lintian finds no error or warning in the package, and once it is removed no file
      // of it is left. (RebuildRelease builds the one file in a clean root with the same packages.)
      {"DebianPackage",
       {"sudo apt-get update && sudo apt-get install cmake make g++ pkg-config libsqlite3-dev "
        "libabsl-dev tzdata dpkg-dev file man-db",
        "cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLITHOURS_TESTS=OFF && cmake --build "
        "build --target package",
        "sudo apt-get install ./build/lithours_*.deb", "sudo apt-get remove lithours"},
       [](DocumentTest& t, const Lines& lines) {
         if (!cleanRoot(t, "bookworm")) return;
         auto run = [&t](const std::string& line) { return pastedInRoot(t, line); };
         run("rm -rf /var/lib/apt/lists/*");
         const RunResult demo = run("scripts/demo.sh 2>&1");
         EXPECT_NE(demo.out.find("Demo store: demo/knowledgeC.db\n"), std::string::npos)
             << demo.out;
         for (const std::string& line : linesOf(demo.out)) {
           EXPECT_FALSE(line.starts_with("E:") || line.starts_with("W:") ||
                        line.starts_with("debconf:"))
               << demo.out;
         }
         run("rm -rf build-demo demo");
         run(lines[0]);
         run(kFirstBuildConditions + lines[1]);
         run(lines[2]);
         const std::string deb = "lithours_" LITHOURS_VERSION "_amd64.deb";
         ASSERT_TRUE(fs::exists(root(t) + "/src/build/" + deb));
         // The same package, byte for byte, from another folder, under another umask, zone and
         // locale, and later; its bill of materials names the root's Abseil.
         run(std::string(kOtherBuildConditions) +
             "cp -r /src /var/tmp/a-copy-of-the-source-in-a-longer-folder && cd "
             "/var/tmp/a-copy-of-the-source-in-a-longer-folder && rm -rf build && " +
             lines[1]);
         EXPECT_TRUE(
             readFile(root(t) + "/src/build/" + deb) ==
             readFile(root(t) + "/var/tmp/a-copy-of-the-source-in-a-longer-folder/build/" + deb))
             << "two builds of the package differ";
         run("dpkg-deb --fsys-tarfile build/" + deb +
             " | tar -xO ./usr/share/doc/lithours/lithours.cdx.json > /tmp/lithours.cdx.json");
         // It names the start-up objects of the C library and of GCC, which the link put in.
         expectBom(t, root(t) + "/tmp/lithours.cdx.json",
                   {"libabsl-dev", "libc6-dev", "libgcc-12-dev"}, [&t](const std::string& package) {
                     return versionInRoot(t, package) + "?arch=" + kNativeArch;
                   });
         const std::string record = run("dpkg-deb --fsys-tarfile build/" + deb +
                                        " | tar -xO ./usr/share/doc/lithours/lithours.buildinfo")
                                        .out;
         EXPECT_NE(record.find("\n " + instanceInRoot(t, "cmake")), std::string::npos) << record;

         // The map of a demo store, by the installed tool.
         const std::string map =
             "build/lithours-demo-store /tmp/k.db >/dev/null && lithours /tmp/k.db";
         EXPECT_TRUE(isHourRows(dropHeader(run(map).out))) << "the installed tool";
         EXPECT_NE(run("MANPAGER=cat MANWIDTH=80 man lithours")
                       .out.find("show in which hours of the last 30 days the display was lit"),
                   std::string::npos);

         RunSpec lintian;
         lintian.program = "lintian";
         lintian.args = {"--pedantic", "--fail-on", "error,warning", root(t) + "/src/build/" + deb};
         lintian.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"};
         lintian.timeoutSeconds = 300;
         RunResult linted = runProgram(lintian);
         EXPECT_EQ(linted.exitStatus, 0) << linted.out << linted.err;

         // The examiners' guide, compressed as Debian's policy asks, and its queries, where the
         // manual page says the package puts them.
         const GuidePaths paths = manualGuidePaths();
         EXPECT_EQ(run("zcat " + paths.guide.at(1)).out,
                   readFile(LITHOURS_SOURCE_DIR "/doc/examining.md"));
         EXPECT_EQ(run("zcat /usr/share/doc/lithours/README.md.gz").out,
                   readFile(LITHOURS_SOURCE_DIR "/README.md"));
         EXPECT_EQ(readFile(root(t) + paths.queries.at(1) + "silences.sql"),
                   readFile(LITHOURS_SOURCE_DIR "/queries/silences.sql"));
         const std::vector<std::string> installed = linesOf(run("dpkg-query -L lithours").out);
         run(lines[3]);
         EXPECT_NE(inRoot(t, "dpkg-query -W lithours 2>/dev/null | grep -q .").exitStatus, 0);
         for (const std::string& path : installed) {
           if (path.empty() || fs::is_directory(root(t) + path)) continue;
           EXPECT_FALSE(fs::exists(root(t) + path)) << path << " is left";
         }
         EXPECT_FALSE(fs::exists(root(t) + "/usr/share/doc/lithours"));
       },
       /*slow=*/true},
      // An examiner's check of a release, by the guide's lines as printed, with Debian's
      // archive and its security updates for the snapshot, which these machines cannot reach.
      // The release as published is built first, in a root with the build's packages, from a
      // clone of a commit of the source tree, with a SOURCE_DATE_EPOCH of the releaser's, under
      // another umask, zone and locale. Then the guide's lines take its record from the stick,
      // make a root of the versions it names, check them, build there from `git archive` of
      // that commit with the record's SOURCE_DATE_EPOCH, not the one in the examiner's
      // environment, and find the published SHA-256. The check of the versions fails, naming the
      // package, once the root's dpkg says that one package has another version.
      {"RebuildRelease",
       {"tar -xzOf /media/usb/lithours-*-linux-x86_64.tar.gz --wildcards '*/lithours.buildinfo' "
        "> /tmp/rebuild.buildinfo",
        "sudo mmdebstrap --variant=apt --aptopt='Acquire::Check-Valid-Until \"false\"' "
        "--include=\"cmake,make,g++,pkg-config,libsqlite3-dev,libabsl-dev,tzdata,dpkg-dev,file,"
        "$(sed -n 's/^ \\([^ ]*\\) (= \\([^)]*\\)),*$/\\1=\\2/p' /tmp/rebuild.buildinfo | paste "
        "-sd,)\" bookworm /tmp/rebuild 'deb "
        "http://snapshot.debian.org/archive/debian/20261217T000000Z/ bookworm main' 'deb "
        "http://snapshot.debian.org/archive/debian-security/20261217T000000Z/ bookworm-security "
        "main'",
        "sed -n 's/^ \\([^ ]*\\) (= \\([^)]*\\)),*$/\\1 \\2/p' /tmp/rebuild.buildinfo | LC_ALL=C "
        "sort > /tmp/rebuild.wanted && sudo chroot /tmp/rebuild dpkg-query -W -f "
        "'${binary:Package} ${Version}\\n' | LC_ALL=C sort | LC_ALL=C join -a 1 -e none -o "
        "0,1.2,2.2 "
        "/tmp/rebuild.wanted - | awk '$2 != $3 { print $1 \": the release was built with \" $2 "
        "\", this root has \" $3; differ = 1 } END { exit differ }'",
        "git archive --prefix=src/ \"$(sed -n 's/^Source-Commit: //p' /tmp/rebuild.buildinfo)\" "
        "| sudo tar -x -C /tmp/rebuild",
        "sudo env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SOURCE_DATE_EPOCH=\"$(sed -n 's/^ "
        "SOURCE_DATE_EPOCH=\"\\([0-9]*\\)\"$/\\1/p' /tmp/rebuild.buildinfo)\" chroot /tmp/rebuild "
        "sh -c 'cd /src && cmake -S . -B build-static -DLITHOURS_STATIC=ON && cmake --build "
        "build-static --target package'",
        "cd /tmp/rebuild/src/build-static && sha256sum -c "
        "/media/usb/lithours-*-linux-x86_64.tar.gz.sha256"},
       [](DocumentTest& t, const Lines& lines) {
         if (!rootCanBeMade(t, "bookworm")) return;
         const std::string stick = t.freshFolder();
         const std::string rebuild = root(t);
         const std::string published = t.dir_ + "/published";
         // The line as root runs it, in the test's folders, from Debian's archive.
         auto asPrinted = [&](const std::string& line) {
           return absl::StrReplaceAll(
               line, {{"sudo ", ""},
                      {"/tmp/rebuild", rebuild},
                      {"/media/usb", stick},
                      {"http://snapshot.debian.org/archive/debian/20261217T000000Z/",
                       "http://deb.debian.org/debian/"},
                      {"http://snapshot.debian.org/archive/debian-security/20261217T000000Z/",
                       "http://deb.debian.org/debian-security/"}});
         };
         auto run = [&](const std::string& command, int status = 0) {
           RunResult r = t.inSource(command);
           EXPECT_EQ(r.exitStatus, status) << command << "\n" << r.out << r.err;
           return r;
         };
         const std::string commit = commitSource(t);
         ASSERT_FALSE(testing::Test::HasFailure());

         // The release as published.
         run("mmdebstrap --variant=apt --quiet "
             "--include=cmake,make,g++,pkg-config,libsqlite3-dev,libabsl-dev,tzdata,dpkg-dev,file,"
             "git bookworm " +
             published);
         run("git clone -q . " + published + "/var/tmp/release");
         const std::string releaseTime = "1780000000";
         run("env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SOURCE_DATE_EPOCH=" + releaseTime +
             " chroot " + published + " sh -c '" + kOtherBuildConditions +
             "cd /var/tmp/release && cmake -S . -B build-static -DLITHOURS_STATIC=ON >/dev/null && "
             "cmake --build build-static --target package >/dev/null'");
         const std::string& archive = kArchive;
         for (const std::string& file : {archive, archive + ".sha256"}) {
           fs::copy_file(published + "/var/tmp/release/build-static/" + file, stick + "/" + file);
         }
         ASSERT_FALSE(testing::Test::HasFailure());

         run(asPrinted(lines[0]));
         const std::string record = readFile(rebuild + ".buildinfo");
         EXPECT_NE(record.find("\nSource-Commit: " + commit + "\n"), std::string::npos) << record;
         EXPECT_TRUE(
             record.ends_with("\nEnvironment:\n SOURCE_DATE_EPOCH=\"" + releaseTime + "\"\n"))
             << record;
         run(asPrinted(lines[1]));
         EXPECT_EQ(run(asPrinted(lines[2])).out, "");
         run(asPrinted(lines[3]));
         run("export SOURCE_DATE_EPOCH=1 CXXFLAGS=-O0 && " + asPrinted(lines[4]));
         EXPECT_EQ(run(asPrinted(lines[5])).out, archive + ": OK\n");
         expectSameAtRealClock(t, rebuild + "/src/build-static/lithours");
         const std::string bom = t.dir_ + "/lithours.cdx.json";
         run("tar -xzOf " + rebuild + "/src/build-static/" + archive +
             " --wildcards '*/lithours.cdx.json' > " + bom);
         expectBom(t, bom, {"libsqlite3-dev", "libabsl-dev", "libc6-dev", "libstdc++-12-dev"},
                   [&t](const std::string& package) {
                     return versionInRoot(t, package) + "?arch=" + kNativeArch;
                   });

         // A root whose CMake differs from the record's, as its dpkg says.
         ASSERT_NE(record.find("\n " + instanceInRoot(t, "cmake") + ",\n"), std::string::npos)
             << record;
         run("sed -i '/^Package: cmake$/,/^$/s/^Version: .*/Version: 0.0-0/' " + rebuild +
             "/var/lib/dpkg/status");
         const RunResult differs = run(asPrinted(lines[2]), 1);
         EXPECT_NE(differs.out.find("cmake: the release was built with "), std::string::npos)
             << differs.out;
         EXPECT_NE(differs.out.find(", this root has 0.0-0\n"), std::string::npos) << differs.out;
       },
       /*slow=*/true},
      // A contributor's set-up on Debian by CONTRIBUTING.md's lines, in a clean Debian root with
      // nothing else installed, by root, who leaves out sudo: the first installs the lists that
      // scripts/packages.sh prints from scripts/common.sh, the second configures a build folder
      // with the tests, and the quick tests, built and run there by the page's loop line, pass.
      {"ContributorSetUp",
       {"sudo apt-get update && sudo apt-get install --no-install-recommends $(scripts/packages.sh "
        "build test)",
        "cmake -S . -B build -DLITHOURS_TESTS=ON -DLITHOURS_WERROR=ON"},
       [](DocumentTest& t, const Lines& lines) {
         if (!cleanRoot(t, "bookworm")) return;
         auto run = [&t](const std::string& line) { return pastedInRoot(t, line); };
         run(lines[0]);
         EXPECT_EQ(run("bash -c '. scripts/common.sh && missing_packages \"${BUILD_PACKAGES[@]}\" "
                       "\"${TEST_PACKAGES[@]}\"'")
                       .out,
                   "\n");
         run(lines[1]);
         const RunResult quick =
             run("cmake --build build -j 2 >/dev/null && ctest --test-dir build -j 2 -LE slow "
                 "--output-on-failure");
         EXPECT_NE(quick.out.find("100% tests passed"), std::string::npos) << quick.out;
       },
       /*slow=*/true},
  };
}

/// The recipes that take longest first (they come last above), which CTest starts first: the
/// others then fill the processors while these end.
std::vector<Recipe> longestFirst() {
  std::vector<Recipe> recipes = recipesThat(packageRecipes(), true);
  std::ranges::reverse(recipes);
  return recipes;
}

INSTANTIATE_TEST_SUITE_P(Packages, DocumentBuild, testing::ValuesIn(longestFirst()), recipeName);
