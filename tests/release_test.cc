// The release command and the build it runs in the root, in seconds: scripts/release.sh in a
// clone of a commit of its own, with stand-ins for mmdebstrap, chroot and id, and
// scripts/release-build.sh on a folder that stands in for the root, with a stand-in for cmake.
// Each holds what the scripts' head comments and CONTRIBUTING.md promise, and the builds what
// the documents' own lines configure; the slow recipe RebuildRelease runs the real chain.

#include <absl/strings/ascii.h>
#include <absl/strings/str_split.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "documents.h"
#include "fixtures.h"
#include "package_steps.h"

namespace {

namespace fs = std::filesystem;

void write(const std::string& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, mode);
}

/// The files of a release of version 1.2.3, as CONTRIBUTING.md lists them: the archives of the
/// one file with their SHA-256 files, the Debian packages, the source archive and SHA256SUMS.
const std::set<std::string> kReleaseFiles = {"lithours-1.2.3.tar.gz",
                                             "lithours-1.2.3-linux-x86_64.tar.gz",
                                             "lithours-1.2.3-linux-x86_64.tar.gz.sha256",
                                             "lithours-1.2.3-linux-aarch64.tar.gz",
                                             "lithours-1.2.3-linux-aarch64.tar.gz.sha256",
                                             "lithours_1.2.3_amd64.deb",
                                             "lithours_1.2.3_arm64.deb",
                                             "SHA256SUMS"};

/// What a run printed and how it ended, for a failure's trace.
std::string shown(const RunResult& r) {
  return r.out + r.err;
}

class ReleaseCommand : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    repo_ = dir_ + "/clone";
    fs::create_directories(repo_ + "/scripts");
    for (const char* script : {"scripts/release.sh", "scripts/common.sh"}) {
      fs::copy_file(std::string(LITHOURS_SOURCE_DIR "/") + script, repo_ + "/" + script);
    }
    fs::copy_file(LITHOURS_SOURCE_DIR "/.gitignore", repo_ + "/.gitignore");
    write(repo_ + "/CMakeLists.txt", "project(lithours VERSION 1.2.3 LANGUAGES CXX)\n");
    write(repo_ + "/CHANGELOG.md", "# Changelog\n\n## [Unreleased]\n\n## [1.2.3] - 2026-03-01\n");
    // A commit of the evening of 1 March 2026 in a zone eight hours behind UTC: 07:30 of
    // 2 March in UTC.
    const RunResult committed =
        git("git init -q && git add -A && GIT_AUTHOR_DATE='2026-03-01T23:30:00-0800' "
            "GIT_COMMITTER_DATE='2026-03-01T23:30:00-0800' git -c user.name=x -c user.email=x@x "
            "commit -qm one");
    ASSERT_EQ(committed.exitStatus, 0) << shown(committed);
    // The stand-ins record what they were given in dir_, and make what the real ones make.
    write(dir_ + "/bin/id", "#!/bin/sh\necho \"${STANDIN_UID:-0}\"\n", fs::perms(0755));
    write(dir_ + "/bin/mmdebstrap",
          "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$STANDIN/mmdebstrap.args\"\n"
          "eval \"root=\\${$(($# - 1))}\"; eval \"list=\\${$#}\"\n"
          "cp \"$list\" \"$STANDIN/sources.list\"\n"
          "mkdir -p \"$root/var/lib/dpkg\" \"$root/var/lib/apt/lists\"\n"
          "if [ -e \"$STANDIN/hang-mmdebstrap\" ]; then sleep 987654 & echo $! > "
          "\"$STANDIN/child\"; wait; fi\n"
          "printf 'Package: dpkg\\nStatus: install ok installed\\nMaintainer: x\\n"
          "Architecture: amd64\\nVersion: 1.21.22\\nDescription: x\\n\\n' > "
          "\"$root/var/lib/dpkg/status\"\n"
          "version=1.21.22; [ ! -e \"$STANDIN/outside\" ] || version=1.21.21\n"
          "printf 'Package: dpkg\\nArchitecture: amd64\\nVersion: %s\\n\\n' \"$version\" > "
          "\"$root/var/lib/apt/lists/deb_Packages\"\n",
          fs::perms(0755));
    // chroot runs in the build's clean environment, which holds no STANDIN.
    write(dir_ + "/bin/chroot",
          "#!/bin/sh\nroot=$1 STANDIN='" + dir_ +
              "'\nenv > \"$STANDIN/chroot.env\"\n"
              "if [ -e \"$STANDIN/hang-chroot\" ]; then sleep 987654 & echo $! > "
              "\"$STANDIN/child\"; wait; "
              "fi\n"
              "mkdir -p \"$root/release\" && cd \"$root/release\" && ls \"$root/src\" > files && "
              "echo a > lithours-1.2.3.tar.gz && sha256sum -- * > SHA256SUMS\n",
          fs::perms(0755));
  }

  RunResult git(const std::string& command) const {
    RunSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", command};
    spec.cwd = repo_;
    spec.env = {"PATH=/usr/bin:/bin", "HOME=" + dir_, "LC_ALL=C"};
    return runProgram(spec);
  }

  /// Runs the command of the clone with args, as root where STANDIN_UID is not in env.
  RunResult release(const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) const {
    RunSpec spec;
    spec.program = "/bin/bash";
    spec.args = {"scripts/release.sh"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.cwd = repo_;
    spec.env = {"PATH=" + dir_ + "/bin:/usr/bin:/bin", "HOME=" + dir_, "STANDIN=" + dir_,
                "LC_ALL=C"};
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    return runProgram(spec);
  }

  /// The names in the clone but for git's: what a release left there.
  std::set<std::string> left() const {
    std::set<std::string> names = filesIn(repo_);
    for (const char* tree : {".git", ".gitignore", "CMakeLists.txt", "CHANGELOG.md", "scripts"}) {
      names.erase(tree);
    }
    return names;
  }

  std::string repo_;
};

// What the command refuses, before it makes anything: a call it does not know, both archive
// states, a second commit, a snapshot not so named, a user other than root, and a tree with
// uncommitted changes, whose release would not be the commit's.
TEST_F(ReleaseCommand, RefusesBeforeItMakesAnything) {
  const std::string usage =
      "usage: scripts/release.sh [--snapshot YYYYMMDDTHHMMSSZ | --mirror URL] [--out DIR] "
      "[COMMIT]\n";
  struct Case {
    const char* what;
    std::vector<std::string> args, env;
    std::string change;  // a command that changes the tree first
    int status;
    std::string err;
    std::set<std::string> made = {};  // what the change made in the clone
  };
  const Case cases[] = {
      {"an unknown option", {"--force"}, {}, "", 2, usage},
      {"both archive states",
       {"--snapshot", "20260302T073000Z", "--mirror", "http://m/d"},
       {},
       "",
       2,
       usage},
      {"a second commit", {"HEAD", "HEAD"}, {}, "", 2, usage},
      {"a snapshot not so named",
       {"--snapshot", "2026-03-02"},
       {},
       "",
       1,
       "release.sh: a snapshot is named YYYYMMDDTHHMMSSZ: 2026-03-02\n"},
      {"a user other than root",
       {},
       {"STANDIN_UID=1000"},
       "",
       1,
       "release.sh: needs root, for mmdebstrap and chroot\n"},
      {"a changed file",
       {},
       {},
       "echo more >> CHANGELOG.md",
       1,
       "release.sh: the tree has uncommitted changes: commit them first\n"},
      {"a new file",
       {},
       {},
       "touch notes.txt",
       1,
       "release.sh: the tree has uncommitted changes: commit them first\n",
       {"notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_ + "/mmdebstrap.args");
    if (!c.change.empty()) {
      ASSERT_EQ(git(c.change).exitStatus, 0);
    }
    const RunResult r = release(c.args, c.env);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dir_ + "/mmdebstrap.args")) << "a root was made";
    EXPECT_EQ(left(), c.made) << "left in the clone";
    ASSERT_EQ(git("git checkout -q -- . && git clean -qfd").exitStatus, 0);
  }
}

// By default, the release of HEAD in build-release/ of the clone, from the snapshot of the
// commit's time in UTC, built with the release's time, the date of the newest release in
// CHANGELOG.md; its sums printed. A second release replaces the first whole, and nothing of
// either stays beside it.
TEST_F(ReleaseCommand, MakesTheReleaseOfTheCommitInBuildRelease) {
  RunResult r = release({});
  ASSERT_EQ(r.exitStatus, 0) << shown(r);
  const std::string out = repo_ + "/build-release";
  EXPECT_EQ(filesIn(out), (std::set<std::string>{"SHA256SUMS", "files", "lithours-1.2.3.tar.gz"}));
  EXPECT_EQ(r.out, readFile(out + "/SHA256SUMS"));
  EXPECT_EQ(readFile(out + "/files"), "CHANGELOG.md\nCMakeLists.txt\nscripts\n") << "git archive";
  EXPECT_EQ(readFile(dir_ + "/sources.list"),
            "deb http://snapshot.debian.org/archive/debian/20260302T073000Z/ bookworm main\n"
            "deb http://snapshot.debian.org/archive/debian/20260302T073000Z/ bookworm-updates "
            "main\n"
            "deb http://snapshot.debian.org/archive/debian-security/20260302T073000Z/ "
            "bookworm-security main\n");
  const std::string env = readFile(dir_ + "/chroot.env");
  EXPECT_NE(env.find("\nSOURCE_DATE_EPOCH=1772323200\n"), std::string::npos) << env;
  EXPECT_EQ(left(), std::set<std::string>{"build-release"});

  // Another release, of another mirror: the first's files go with it.
  write(out + "/from-the-first", "x\n");
  r = release({"--mirror", "http://mirror.invalid/debian/"});
  ASSERT_EQ(r.exitStatus, 0) << shown(r);
  EXPECT_EQ(filesIn(out), (std::set<std::string>{"SHA256SUMS", "files", "lithours-1.2.3.tar.gz"}));
  EXPECT_EQ(left(), std::set<std::string>{"build-release"});
  EXPECT_EQ(readFile(dir_ + "/sources.list"),
            "deb http://mirror.invalid/debian bookworm main\n"
            "deb http://mirror.invalid/debian bookworm-updates main\n"
            "deb http://mirror.invalid/debian-security bookworm-security main\n");
}

// A root that holds a version its archive state does not fails the release, naming it, and
// leaves neither the root nor a part of the folder.
TEST_F(ReleaseCommand, FailsWhereTheRootHoldsAVersionOutsideItsArchiveState) {
  write(dir_ + "/outside", "");
  const RunResult r = release({"--out", dir_ + "/published"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("dpkg: 1.21.22 (amd64) is not in the archive state\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("release.sh: step 2 failed: "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ + "/chroot.env")) << "built all the same";
  EXPECT_FALSE(fs::exists(dir_ + "/published"));
  for (const std::string& name : filesIn(dir_)) EXPECT_FALSE(name.starts_with(".release-"));
}

// Interrupted while it makes the root, or while the build runs, the command ends every process
// that the step started, not only its first, and leaves no root and no release.
TEST_F(ReleaseCommand, AnInterruptionEndsEveryProcessOfTheStep) {
  for (const char* step : {"mmdebstrap", "chroot"}) {
    SCOPED_TRACE(step);
    for (const char* file : {"/hang-mmdebstrap", "/hang-chroot", "/child", "/err"}) {
      fs::remove(dir_ + file);
    }
    write(dir_ + "/hang-" + step, "");
    RunSpec spec;
    spec.program = "/bin/bash";
    spec.args = {"-c",
                 "set -m; bash scripts/release.sh 2>\"$STANDIN/err\" & until [ -s "
                 "\"$STANDIN/child\" ] || ! kill -0 $!; do sleep 0.1; done; kill -INT $!; wait "
                 "$!; echo $?"};
    spec.cwd = repo_;
    spec.env = {"PATH=" + dir_ + "/bin:/usr/bin:/bin", "HOME=" + dir_, "STANDIN=" + dir_,
                "LC_ALL=C"};
    const RunResult interrupted = runProgram(spec);
    EXPECT_EQ(interrupted.out, "130\n") << shown(interrupted) << readFile(dir_ + "/err");
    EXPECT_NE(readFile(dir_ + "/err").find("release.sh: interrupted\n"), std::string::npos)
        << readFile(dir_ + "/err");
    // Pids wrap: the pid is the child's only while it runs the child's command.
    const std::string pid = linesOf(readFile(dir_ + "/child")).at(0);
    const std::string cmdline = "/proc/" + pid + "/cmdline";
    if (fs::exists("/proc/self")) {
      EXPECT_NE(fs::exists(cmdline) ? readFile(cmdline) : "", std::string("sleep\0987654\0", 13))
          << "the step's child still runs";
    }
    EXPECT_EQ(left(), std::set<std::string>{});
  }
}

// The build in the root, on a folder that stands in for it, with a stand-in for cmake that
// records how each folder is configured and makes its package: the source archive is the same
// wherever it is made (its members in the order of their names, owned by root, of the release's
// time, under lithours-VERSION/, compressed without a name or a time), and each package is
// configured as the documents' own line for it configures it, the amd64 Debian package as the
// README's, in a folder of its own.
class ReleaseBuild : public ScratchTest {};
TEST_F(ReleaseBuild, MakesWhatABuildElsewhereMakes) {
  const std::string top = dir_ + "/root", src = top + "/src";
  fs::create_directories(top + "/tmp");
  write(src + "/CMakeLists.txt", "project(lithours VERSION 1.2.3 LANGUAGES CXX)\n");
  // Made in the order of their names, which a file system may list in another.
  for (const char* name : {"a", "b", "c/d", "c/e", "f", "g", "h"}) write(src + "/" + name, name);
  RunResult touched = inShell("find . -exec touch -h -d '2001-02-03 04:05:06' {} +", src);
  ASSERT_EQ(touched.exitStatus, 0) << touched.err;
  if (geteuid() == 0) {
    ASSERT_EQ(inShell("chown -R 65534:65534 src", top).exitStatus, 0);
  }
  write(dir_ + "/bin/cmake",
        "#!/bin/sh\nv=1.2.3; case $1 in\n"
        "  -S) dir=$4; shift 4; mkdir -p \"$dir\"; echo \"$*\" > '" +
            dir_ +
            "/configured.'\"$dir\" ;;\n"
            "  --build) cd \"$2\" && case $2 in\n"
            "    build-static) touch lithours-$v-linux-x86_64.tar.gz "
            "lithours-$v-linux-x86_64.tar.gz.sha256 ;;\n"
            "    build-aarch64) touch lithours-$v-linux-aarch64.tar.gz "
            "lithours-$v-linux-aarch64.tar.gz.sha256 ;;\n"
            "    build-amd64) touch lithours_${v}_amd64.deb ;;\n"
            "    build-arm64) touch lithours_${v}_arm64.deb ;;\n"
            "  esac ;;\nesac\n",
        fs::perms(0755));
  RunSpec spec;
  spec.program = "/bin/sh";
  spec.args = {LITHOURS_SOURCE_DIR "/scripts/release-build.sh", top};
  spec.env = {"PATH=" + dir_ + "/bin:/usr/bin:/bin", "SOURCE_DATE_EPOCH=1772323200"};
  const RunResult r = runProgram(spec);
  ASSERT_EQ(r.exitStatus, 0) << shown(r);
  EXPECT_EQ(filesIn(top + "/release"), kReleaseFiles);

  const std::string archive = top + "/release/lithours-1.2.3.tar.gz";
  const RunResult listed = inShell("TZ=UTC tar --numeric-owner --full-time -tvzf " + archive +
                                       " | awk '{ print $2, $4, $5, $6 }'",
                                   dir_);
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  std::string expected;
  for (const char* name : {"", "CMakeLists.txt", "a", "b", "c/", "c/d", "c/e", "f", "g", "h"}) {
    expected += std::string("0/0 2026-03-01 00:00:00 lithours-1.2.3/") + name + "\n";
  }
  EXPECT_EQ(listed.out, expected);
  // gzip's header: no time (bytes 4 to 7) and no name (flag bit 3).
  const std::string gz = readFile(archive);
  ASSERT_GE(gz.size(), 10u);
  EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0'));
  EXPECT_EQ(gz[3] & 0x08, 0);

  // The documents' lines that configure each package, by the folder each names.
  std::map<std::string, std::string> documented;
  for (const auto& [document, blocks] : documentBlocks()) {
    for (const Block& block : blocks) {
      for (const std::string& line : block.lines) {
        if (!line.starts_with("cmake -S . -B build") || !line.ends_with(" --target package")) {
          continue;
        }
        const std::vector<std::string> words = absl::StrSplit(line.substr(14), " && ");
        const size_t space = words[0].find(' ');
        documented[words[0].substr(0, space)] =
            space == std::string::npos ? "" : words[0].substr(space + 1);
      }
    }
  }
  for (const auto& [folder, line] :
       std::map<std::string, std::string>{{"build-static", "build-static"},
                                          {"build-aarch64", "build-aarch64"},
                                          {"build-amd64", "build"},
                                          {"build-arm64", "build-arm64"}}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(documented.contains(line)) << "no document configures " << line;
    EXPECT_EQ(readFile(dir_ + "/configured." + folder), documented[line] + "\n");
  }
}

// The workflow attests each file that it publishes: the attestation's subjects are the files
// that the release is made of, as gh publishes them, and match every file of a release, the
// archives, their SHA-256 files, the Debian packages, the source archive and SHA256SUMS.
TEST(ReleaseWorkflow, AttestsEveryFileItPublishes) {
  const std::string workflow = readFile(LITHOURS_SOURCE_DIR "/.github/workflows/release.yml");
  std::vector<std::string> subjects, published;
  for (const std::string& line : linesOf(workflow)) {
    const std::string text = std::string(absl::StripAsciiWhitespace(line));
    if (text.starts_with("subject-path: ")) subjects.push_back(text.substr(14));
    // The files follow the tag and the options, the notes last of them.
    const std::string notes = " --notes-file notes.md ";
    if (text.starts_with("gh release create ") && text.find(notes) != std::string::npos) {
      published =
          absl::StrSplit(text.substr(text.find(notes) + notes.size()), ' ', absl::SkipEmpty());
    }
  }
  ASSERT_FALSE(published.empty()) << "no gh release create in the workflow";
  EXPECT_EQ(subjects, published);
  for (const std::string& file : kReleaseFiles) {
    bool attested = false;
    for (const std::string& subject : subjects) {
      attested |=
          fnmatch(subject.c_str(), ("release/" + std::string(file)).c_str(), FNM_PATHNAME) == 0;
    }
    EXPECT_TRUE(attested) << file;
  }
}

}  // namespace
