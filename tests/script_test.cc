// The test script's own checks, tried on files made here: which tests it counts as not run,
// which pairs of libfaketime's it counts as its run's, which files it holds to the format, and
// which bills of materials its validator refuses.

#include <absl/strings/ascii.h>
#include <absl/strings/str_split.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

class Script : public ScratchTest {
 protected:
  /// Runs a bash command after sourcing scripts/run-checks.sh.
  RunResult check(const std::string& command) const {
    RunSpec spec = runChecks(command);
    spec.cwd = dir_;
    return runProgram(spec);
  }

  /// Writes dir_/bin/name, a shell script of body, which stands in for a program there.
  void stub(const std::string& name, const std::string& body) const {
    fs::create_directories(dir_ + "/bin");
    std::ofstream(dir_ + "/bin/" + name) << "#!/bin/sh\n" << body;
    fs::permissions(dir_ + "/bin/" + name, fs::perms(0755));
  }
};

// Of CTest's JUnit file: the tests that skipped, by either CTest's word, and the disabled ones;
// not those that passed or failed. With a reason, those alone that skipped saying it, in the
// line after GoogleTest's "Skipped", not one that says it elsewhere or passed saying it.
TEST_F(Script, CountsSkippedAndDisabledTestsAsNotRun) {
  std::ofstream(dir_ + "/junit.xml")
      << "<testsuite>\n"
         "<testcase name=\"Runner.Passed\" classname=\"Runner.Passed\" time=\"0.1\" "
         "status=\"run\">\n<system-out>x.cc:1: Skipped\nneeds root, or not\n</system-out>\n"
         "</testcase>\n"
         "<testcase name=\"Runner.Skipped\" classname=\"Runner.Skipped\" time=\"0\" "
         "status=\"notrun\">\n<skipped message=\"no /proc\"/>\n<system-out>[ RUN ] x\n"
         "needs root, for what it says elsewhere\ntests/x.cc:2: Skipped\nno /proc here\n"
         "</system-out>\n</testcase>\n"
         "<testcase name=\"Packages/X.Y/Root  # GetParam() = sudo a &amp;&amp; b\" "
         "classname=\"Packages/X.Y/Root\" time=\"0\" status=\"notrun\">\n<system-out>"
         "[ RUN ] Packages/X.Y/Root\ntests/package_steps.cc:9: Skipped\n"
         "needs root, for mmdebstrap and chroot: the clean Debian root was not made\n"
         "[  SKIPPED ] Packages/X.Y/Root\n</system-out>\n</testcase>\n"
         "<testcase name=\"Runner.SkippedNewer\" classname=\"Runner.SkippedNewer\" time=\"0\" "
         "status=\"skipped\">\n</testcase>\n"
         "<testcase name=\"Runner.DISABLED_Off\" classname=\"Runner.DISABLED_Off\" time=\"0\" "
         "status=\"disabled\">\n</testcase>\n"
         "<testcase name=\"Runner.Failed\" classname=\"Runner.Failed\" time=\"0.2\" "
         "status=\"fail\">\n<failure message=\"\"/>\n</testcase>\n"
         "</testsuite>\n";
  const RunResult r = check("junit_skipped junit.xml");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::string root = "Packages/X.Y/Root  # GetParam() = sudo a &amp;&amp; b\n";
  EXPECT_EQ(r.out, "Runner.Skipped\n" + root + "Runner.SkippedNewer\nRunner.DISABLED_Off\n");
  const RunResult needsRoot = check("junit_skipped junit.xml '^needs root, '");
  EXPECT_EQ(needsRoot.exitStatus, 0) << needsRoot.err;
  EXPECT_EQ(needsRoot.out, root);
}

// In a folder that stands in for a Debian root: a package whose installed version, of its
// architecture, none of apt's package lists holds is named; one that a list holds, for its
// architecture or for all, is not; nor is the same version of another architecture enough.
TEST_F(Script, NamesTheVersionsThatTheArchiveStateLacks) {
  fs::create_directories(dir_ + "/root/var/lib/dpkg");
  fs::create_directories(dir_ + "/root/var/lib/apt/lists");
  auto installed = [](const char* package, const char* arch, const char* version) {
    return std::string("Package: ") + package +
           "\nStatus: install ok installed\nArchitecture: " + arch + "\nVersion: " + version +
           "\n\n";
  };
  std::ofstream(dir_ + "/root/var/lib/dpkg/status")
      << installed("dpkg", "amd64", "0.0-0") << installed("cmake", "amd64", "3.25.1-1")
      << installed("tzdata", "all", "2025b-0+deb12u2")
      << installed("libc6", "arm64", "2.36-9+deb12u15");
  std::ofstream(dir_ + "/root/var/lib/apt/lists/deb_dists_bookworm_main_binary-amd64_Packages")
      << "Package: dpkg\nVersion: 1.21.23\nArchitecture: amd64\n\n"
         "Package: cmake\nArchitecture: amd64\nVersion: 3.25.1-1\n\n"
         "Package: libc6\nVersion: 2.36-9+deb12u15\nArchitecture: amd64\n\n"
         "Package: tzdata\nVersion: 2025b-0+deb12u2\nArchitecture: all\n";
  RunSpec spec;
  spec.program = "bash";
  spec.args = {"-c", ". \"$0\" && versions_outside_lists root",
               LITHOURS_SOURCE_DIR "/scripts/common.sh"};
  spec.env = {"PATH=/usr/bin:/bin"};
  spec.cwd = dir_;
  const RunResult r = runProgram(spec);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "dpkg: 0.0-0 (amd64) is not in the archive state\n"
            "libc6: 2.36-9+deb12u15 (arm64) is not in the archive state\n");
}

// Each Debian package that the tests name for a program they cannot find is one that the
// scripts install (scripts/common.sh's lists), or comes with one of those.
TEST(ScriptPackages, HoldEveryPackageThatTheTestsName) {
  std::set<std::string> listed;
  for (const std::string& package : scriptPackages({"build", "test", "script", "cross"})) {
    listed.insert(package.substr(0, package.find(':')));
  }
  // Those that come with a package of the lists, which depends on them.
  const std::map<std::string, std::string> comeWith = {{"binutils", "g++"}, {"nodejs", "npm"}};
  ASSERT_FALSE(testProgramPackages().empty()) << "the tests name no package";
  for (const std::string& package : testProgramPackages()) {
    EXPECT_TRUE(listed.contains(package) ||
                (comeWith.contains(package) && listed.contains(comeWith.at(package))))
        << package << " is in none of scripts/common.sh's lists";
  }
}

/// Runs command with sh, with the system's programs alone on PATH.
RunResult systemShell(const std::string& command) {
  RunSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", command};
  spec.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
  return runProgram(spec);
}

/// The Debian packages that own each of paths in dpkg's database, by path, without their
/// architecture; of a path as merged /usr and /bin name it, else of a link's target (an
/// alternative's); none for a path that no package owns.
std::map<std::string, std::set<std::string>> ownersOf(const std::vector<std::string>& paths) {
  std::map<std::string, std::vector<std::string>> namesOf;
  std::string command = "dpkg -S";
  for (const std::string& path : paths) {
    std::vector<std::string>& names = namesOf[path];
    names.push_back(path);
    if (path.starts_with("/usr/")) names.push_back(path.substr(4));
    std::error_code error;
    const fs::path target = fs::canonical(path, error);
    if (!error) names.push_back(target);
    for (const std::string& name : names) command += " '" + name + "'";
  }
  std::map<std::string, std::set<std::string>> byName;
  const std::vector<std::string> lines =
      absl::StrSplit(systemShell(command + " 2>/dev/null").out, '\n', absl::SkipEmpty());
  for (const std::string& line : lines) {
    const size_t colon = line.rfind(": /");
    if (line.starts_with("diversion ") || colon == std::string::npos) continue;
    for (const auto& owner : absl::StrSplit(line.substr(0, colon), ", ")) {
      const std::string package(owner);
      byName[line.substr(colon + 2)].insert(package.substr(0, package.find(':')));
    }
  }
  std::map<std::string, std::set<std::string>> owners;
  for (const auto& [path, names] : namesOf) {
    for (const std::string& name : names) {
      if (byName.contains(name)) {
        owners[path] = byName[name];
        break;
      }
    }
  }
  return owners;
}

/// What apt knows of each of packages, by name as given.
struct Policy {
  bool candidate = false;            ///< a source holds a version of it
  bool installedFromDebian = false;  ///< its installed version is one that Debian's source holds
};
std::map<std::string, Policy> policiesOf(const std::vector<std::string>& packages) {
  // The sources whose release files say they are Debian's.
  static const std::set<std::string> debian = [] {
    std::set<std::string> sources;
    std::string source;
    for (const auto& part : absl::StrSplit(systemShell("apt-cache policy").out, '\n')) {
      const std::string line(part);
      if (line.starts_with(" ") && !line.starts_with("     ")) {
        source = std::string(absl::StripAsciiWhitespace(line));
      } else if (line.find(" release ") != std::string::npos &&
                 line.find("o=Debian,") != std::string::npos) {
        sources.insert(source);
      }
    }
    return sources;
  }();
  std::string command = "apt-cache policy";
  for (const std::string& package : packages) command += " '" + package + "'";
  std::map<std::string, Policy> policies;
  Policy* policy = nullptr;
  bool installed = false;
  for (const auto& part : absl::StrSplit(systemShell(command + " 2>/dev/null").out, '\n')) {
    const std::string line(part);
    if (!line.empty() && line[0] != ' ' && line.ends_with(":")) {
      policy = &policies[line.substr(0, line.size() - 1)];
      installed = false;
    } else if (policy == nullptr) {
      continue;
    } else if (line.starts_with("  Candidate: ")) {
      policy->candidate = line != "  Candidate: (none)";
    } else if (line.starts_with(" *** ")) {
      installed = true;
    } else if (line.starts_with("     ") && !line.starts_with("      ")) {
      installed = false;  // another version
    } else if (installed && debian.contains(std::string(absl::StripAsciiWhitespace(line)))) {
      policy->installedFromDebian = true;
    }
  }
  return policies;
}

/// The program's path in the system's folders, or "" where it is in none.
std::string programPath(const std::string& program) {
  for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
    if (fs::exists(folder + program)) return folder + program;
  }
  return "";
}

// Each Debian package that the tests name for a program they cannot find is the one that
// brings it on this machine, by dpkg's database, for each program installed here: qemu-aarch64
// is qemu-user's, qemu-system-aarch64 qemu-system-arm's. A table that names none that is
// installed checks nothing, and fails.
TEST(ScriptPackages, EachBringsTheProgramThatNamesIt) {
  if (systemShell("dpkg --version").exitStatus != 0) GTEST_SKIP() << "needs Debian's dpkg";
  std::vector<std::string> paths;
  for (const auto& [program, package] : testProgramsAndPackages()) {
    if (!programPath(program).empty()) paths.push_back(programPath(program));
  }
  const std::map<std::string, std::set<std::string>> owners = ownersOf(paths);
  std::vector<std::string> packages;
  for (const auto& [path, its] : owners) packages.insert(packages.end(), its.begin(), its.end());
  const std::map<std::string, Policy> policies = policiesOf(packages);
  int held = 0;
  for (const auto& [program, package] : testProgramsAndPackages()) {
    const auto found = owners.find(programPath(program));
    if (found == owners.end()) continue;
    // Where another vendor's package brings it here, this machine cannot say which of Debian's.
    const bool debians = std::ranges::all_of(found->second, [&](const std::string& owner) {
      return policies.contains(owner) && policies.at(owner).installedFromDebian;
    });
    if (!debians) continue;
    EXPECT_TRUE(found->second.contains(package))
        << program << " (" << found->first << ") comes with "
        << testing::PrintToString(found->second) << ", not with " << package;
    ++held;
  }
  EXPECT_GT(held, 3) << "no program of the table is installed here from Debian";
}

// Each package of the scripts' lists is one that Debian's archive, as apt knows it here, has;
// the arm64 ones where apt has that architecture.
TEST(ScriptPackages, AreDebians) {
  if (systemShell("apt-cache show dpkg >/dev/null").exitStatus != 0) {
    GTEST_SKIP() << "needs apt's package lists (apt-get update), of a Debian machine";
  }
  const bool arm64 =
      systemShell("dpkg --print-foreign-architectures").out.find("arm64") != std::string::npos;
  std::vector<std::string> packages;
  for (const std::string& package : scriptPackages({"build", "test", "script", "cross"})) {
    if (!package.ends_with(":arm64") || arm64) packages.push_back(package);
  }
  const std::map<std::string, Policy> policies = policiesOf(packages);
  for (const std::string& package : packages) {
    EXPECT_TRUE(policies.contains(package) && policies.at(package).candidate)
        << package << " is no package of Debian's here";
  }
}

// The packages that the release archive's README.txt and own-days.sh name for a machine of the
// one file's own, for each machine: qemu's that bring the qemu-system program the script runs,
// as dpkg says here where Debian's archive brought it, and the kernel's, which apt knows; and
// README.txt names them with cpio and tzdata, which the script needs too.
TEST(ScriptPackages, OfTheMachineAreTheOnesThatBringIt) {
  if (systemShell("dpkg --version").exitStatus != 0) GTEST_SKIP() << "needs Debian's dpkg";
  const std::string packaging = readFile(LITHOURS_SOURCE_DIR "/cmake/LithoursPackaging.cmake");
  const std::string script = readFile(LITHOURS_SOURCE_DIR "/packaging/own-days.sh");
  const std::string notes = readFile(LITHOURS_SOURCE_DIR "/packaging/removable-media.txt");
  // The value that packaging sets name to in the branch of processor.
  auto setIn = [&](const std::string& processor, const std::string& name) {
    const size_t branch = packaging.find("CMAKE_SYSTEM_PROCESSOR STREQUAL \"" + processor + "\")");
    const std::string set = "set(" + name + " \"";
    const size_t at = packaging.find(set, branch);
    if (branch == std::string::npos || at == std::string::npos) return std::string();
    return packaging.substr(at + set.size(),
                            packaging.find('"', at + set.size()) - at - set.size());
  };
  const bool arm64 =
      systemShell("dpkg --print-foreign-architectures").out.find("arm64") != std::string::npos;
  for (const auto& [processor, qemu, kernel] :
       {std::tuple{"x86_64", "qemu-system-x86_64", "linux-image-amd64"},
        std::tuple{"aarch64", "qemu-system-aarch64", "linux-image-arm64"}}) {
    SCOPED_TRACE(processor);
    const std::string package = setIn(processor, "CPACK_LITHOURS_QEMU_PACKAGE");
    EXPECT_EQ(setIn(processor, "CPACK_LITHOURS_KERNEL_PACKAGE"), kernel);
    EXPECT_NE(script.find("qemu=" + std::string(qemu) + " package=" + package + " "),
              std::string::npos)
        << "own-days.sh names another package for " << qemu;
    const std::string path = programPath(qemu);
    const std::map<std::string, std::set<std::string>> owners =
        path.empty() ? std::map<std::string, std::set<std::string>>{} : ownersOf({path});
    if (owners.empty()) {
      ADD_FAILURE() << "no " << qemu << " here, whose package the test script installs";
      continue;
    }
    const std::set<std::string>& its = owners.begin()->second;
    if (policiesOf({its.begin(), its.end()})[*its.begin()].installedFromDebian) {
      EXPECT_TRUE(its.contains(package)) << qemu << " comes with " << *its.begin();
    }
    if (std::string(kernel).ends_with("amd64") || arm64) {
      const std::string name =
          std::string(kernel) + (arm64 && std::string(kernel).ends_with("arm64") ? ":arm64" : "");
      EXPECT_TRUE(policiesOf({name})[name].candidate) << name << " is no package of Debian's";
    }
  }
  for (const char* named : {"@QEMU_PACKAGE@", "@KERNEL_PACKAGE@", "cpio", "tzdata"}) {
    EXPECT_NE(notes.find(named), std::string::npos) << "README.txt does not name " << named;
  }
}

// In a folder that stands in for /dev/shm: a pair that a test of this run left is the run's;
// the pairs that libfaketime made for another program's process, and those of another test
// run, are not, whether or not their process still runs.
TEST_F(Script, CountsOnlyItsRunsPairsOfLibfaketime) {
  const std::string shm = dir_ + "/shm";
  fs::create_directory(shm);
  for (const char* name : {"lithours-a1b2c3-0badf00d-m", "sem.lithours-a1b2c3-0badf00d-s",
                           "lithours-d4e5f6-12345678-m", "sem.lithours-d4e5f6-12345678-s",
                           "lithours-x-0badf00d-m", "faketime_shm_300", "sem.faketime_sem_300",
                           "lithours-shm-300-1", "sem.lithours-sem-300-1"}) {
    std::ofstream(shm + "/" + name) << "x";
  }
  const RunResult leaked = check("faketime_left a1b2c3 shm");
  EXPECT_EQ(leaked.exitStatus, 0) << leaked.err;
  EXPECT_EQ(leaked.out, "shm/lithours-a1b2c3-0badf00d-m\nshm/sem.lithours-a1b2c3-0badf00d-s\n");
  const RunResult none = check("faketime_left 0f0f0f shm");
  EXPECT_EQ(none.exitStatus, 0) << none.err;
  EXPECT_EQ(none.out, "");
}

// In a tree without git's folder, as git archive makes one: what the tree holds changes with
// any file's bytes or name, and not with what the build folders or the demo hold.
TEST_F(Script, SeesWhatARunChangesInASourceArchive) {
  const std::string tree = dir_ + "/src";
  for (const char* folder : {"/queries", "/build", "/build-sanitize", "/demo"}) {
    fs::create_directories(tree + folder);
  }
  auto write = [&](const std::string& file, const std::string& text) {
    std::ofstream(tree + file) << text;
  };
  write("/README.md", "x");
  write("/queries/cells.sql", "y");
  RunSpec state = runChecks("tree_state");
  state.cwd = tree;
  const RunResult before = runProgram(state);
  ASSERT_EQ(before.exitStatus, 0) << before.err;
  EXPECT_NE(before.out.find(" ./queries/cells.sql\n"), std::string::npos) << before.out;
  write("/build/CMakeCache.txt", "z");
  write("/build-sanitize/junit.xml", "z");
  write("/demo/knowledgeC.db", "z");
  EXPECT_EQ(runProgram(state).out, before.out);
  write("/queries/cells.sql", "Y");
  EXPECT_NE(runProgram(state).out, before.out);
  write("/queries/cells.sql", "y");
  write("/queries/new.sql", "");
  EXPECT_NE(runProgram(state).out, before.out);
}

// scripts/format.sh finds the C++ files of the tree wherever they are and whatever their
// suffix, in a checkout (by git) and in a tree without one: a header badly formatted in bench/
// fails it, as a source file in a new folder does; formatted by hand or by its --apply, both
// pass. What build folders hold, whatever their names, as CMake's unity files, is not the
// tree's, nor what the folders that .gitignore names hold.
TEST_F(Script, FormatsEveryCppFileOfTheTree) {
  for (const bool checkout : {true, false}) {
    SCOPED_TRACE(checkout ? "a checkout" : "no checkout");
    const std::string tree = dir_ + (checkout ? "/checkout" : "/tree");
    fs::create_directories(tree + "/scripts");
    fs::create_directories(tree + "/bench");
    fs::create_directories(tree + "/more/deep");
    fs::copy_file(LITHOURS_SOURCE_DIR "/scripts/format.sh", tree + "/scripts/format.sh");
    fs::copy_file(LITHOURS_SOURCE_DIR "/.clang-format", tree + "/.clang-format");
    fs::copy_file(LITHOURS_SOURCE_DIR "/.gitignore", tree + "/.gitignore");
    RunSpec format;
    format.program = "bash";
    format.args = {"scripts/format.sh"};
    format.env = {hostPath(), "HOME=" + dir_, "GIT_CONFIG_NOSYSTEM=1"};
    format.cwd = tree;
    if (checkout) {
      RunSpec init = format;
      init.program = "git";
      init.args = {"init", "-q"};
      ASSERT_EQ(runProgram(init).exitStatus, 0);
    }
    // The headers of the test script's tools, which .gitignore's build* leaves out.
    fs::create_directories(tree + "/build-checks/node_modules/zig/lib");
    std::ofstream(tree + "/build-checks/node_modules/zig/lib/libc.h") << "int  f( ){return 1;}\n";
    // A build folder is skipped by its place, not by its name where it comes up in another
    // path: one named c is not the end of src/.
    fs::create_directories(tree + "/src");
    for (const char* build : {"/out", "/cmake-build-debug", "/c"}) {
      fs::create_directories(tree + build + "/CMakeFiles/lithours_core.dir/Unity");
      std::ofstream(tree + build + "/CMakeCache.txt") << "# This is the CMakeCache file.\n";
      std::ofstream(tree + build + "/CMakeFiles/lithours_core.dir/Unity/unity_0_cxx.cxx")
          << "#include  \"a.cc\"\nint  f( ){return 1;}\n";
    }
    if (const RunResult none = runProgram(format);
        none.err.find("clang-format 19 is needed") != std::string::npos) {
      GTEST_SKIP() << "no clang-format 19 here (Debian: clang-format-19; Homebrew: llvm@19)";
    }
    for (const std::string file : {"/bench/tool.hpp", "/more/deep/part.cxx", "/src/main.cc"}) {
      SCOPED_TRACE(file);
      std::ofstream(tree + file) << "int  f( ){return 1;}\n";
      const RunResult bad = runProgram(format);
      EXPECT_NE(bad.exitStatus, 0);
      EXPECT_NE(bad.err.find(file.substr(1)), std::string::npos) << bad.out << bad.err;
      std::ofstream(tree + file) << "int f() {\n  return 1;\n}\n";
      const RunResult good = runProgram(format);
      EXPECT_EQ(good.exitStatus, 0) << good.out << good.err;
      std::ofstream(tree + file) << "int  f( ){return 1;}\n";
      RunSpec apply = format;
      apply.args.push_back("--apply");
      const RunResult applied = runProgram(apply);
      EXPECT_EQ(applied.exitStatus, 0) << applied.out << applied.err;
      EXPECT_EQ(readFile(tree + file), "int f() {\n  return 1;\n}\n");
      EXPECT_EQ(runProgram(format).exitStatus, 0);
    }
  }
}

// scripts/format.sh takes --apply or nothing: any other argument gives its usage and status 2,
// and formats nothing.
TEST_F(Script, FormatRefusesAnUnknownArgument) {
  for (const char* argument : {"--check", "-a", "apply", "--apply=yes"}) {
    RunSpec format;
    format.program = "bash";
    format.args = {LITHOURS_SOURCE_DIR "/scripts/format.sh", argument};
    format.env = {hostPath(), "HOME=" + dir_};
    const RunResult r = runProgram(format);
    EXPECT_EQ(r.exitStatus, 2) << argument;
    EXPECT_EQ(r.err, "usage: scripts/format.sh [--apply]\n") << argument;
  }
}

// missing_packages asks for this machine's instance of a package that dpkg lists under two
// architectures, as multiarch's arm64 libraries beside the machine's own, and for the named
// one where a name says which; the lists that dpkg gives here are a stand-in's.
TEST_F(Script, NamesTheMissingPackagesOfEachArchitecture) {
  stub("dpkg", "echo amd64\n");
  struct Case {
    std::string installed;  // what dpkg-query lists, its status "install ok installed"
    std::string wanted, missing;
  };
  for (const Case& c : {
           Case{"libsqlite3-dev:amd64 libsqlite3-dev:arm64", "libsqlite3-dev libsqlite3-dev:arm64",
                ""},
           Case{"libsqlite3-dev:arm64", "libsqlite3-dev libsqlite3-dev:arm64", "libsqlite3-dev"},
           Case{"libsqlite3-dev:amd64", "libsqlite3-dev libsqlite3-dev:arm64",
                "libsqlite3-dev:arm64"},
           Case{"cmake libsqlite3-dev:amd64", "cmake git libsqlite3-dev", "git"},
       }) {
    std::string listed;
    std::istringstream names(c.installed);
    for (std::string name; names >> name;) listed += "echo '" + name + " install ok installed'\n";
    stub("dpkg-query", listed);
    RunSpec spec = runChecks(". \"$1\" && missing_packages " + c.wanted,
                             {LITHOURS_SOURCE_DIR "/scripts/common.sh"});
    spec.env = {"PATH=" + dir_ + "/bin:/usr/bin:/bin"};
    const RunResult r = runProgram(spec);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, c.missing + "\n") << c.installed << " for " << c.wanted;
  }
}

// A user who is not root is told what to install, as a line that works on a new system too:
// the package lists fetched first, which a new system lacks; nothing is installed.
TEST_F(Script, SaysWhatToInstallWithThePackageListsFirst) {
  stub("dpkg-query", "echo 'cmake install ok installed'\n");
  stub("dpkg", "echo amd64\n");
  stub("id", "echo 1000\n");
  stub("apt-get", "echo apt-get ran >&2; exit 1\n");
  RunSpec spec = runChecks(". \"$1\" && ensure_packages cmake sqlite3 tmux",
                           {LITHOURS_SOURCE_DIR "/scripts/common.sh"});
  spec.env = {"PATH=" + dir_ + "/bin:/usr/bin:/bin"};
  const RunResult r = runProgram(spec);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err,
            "Missing packages: sqlite3 tmux\n"
            "Install them with: sudo apt-get update && sudo apt-get install "
            "--no-install-recommends sqlite3 tmux\n");
}

// Every C++ file of this tree is formatted as scripts/format.sh checks it, which the test
// script runs too: a change that is not formatted fails the quick tests.
TEST_F(Script, TheTreeIsFormatted) {
  RunSpec format;
  format.program = "bash";
  format.args = {LITHOURS_SOURCE_DIR "/scripts/format.sh"};
  format.env = {hostPath(), "HOME=" + dir_};
  const RunResult r = runProgram(format);
  if (r.err.find("clang-format 19 is needed") != std::string::npos) {
    GTEST_SKIP() << "no clang-format 19 here (Debian: clang-format-19; Homebrew: llvm@19)";
  }
  EXPECT_EQ(r.exitStatus, 0) << r.err << "scripts/format.sh --apply formats them";
}

/// A bill as the packages carry one: the tool, and a library that it depends on.
constexpr const char* kBill = R"({
  "bomFormat": "CycloneDX",
  "specVersion": "1.5",
  "serialNumber": "urn:uuid:3e671687-395b-41f5-a30f-a58921a69b79",
  "version": 1,
  "metadata": {
    "timestamp": "2026-06-02T00:00:00Z",
    "component": {
      "type": "application",
      "bom-ref": "lithours",
      "name": "lithours",
      "version": "1.0.0",
      "licenses": [{ "license": { "id": "MIT" } }]
    }
  },
  "components": [
    {
      "type": "library",
      "bom-ref": "pkg:deb/debian/libsqlite3-dev@3.40.1-2+deb12u2?arch=amd64",
      "name": "SQLite",
      "version": "3.40.1-2+deb12u2",
      "licenses": [{ "expression": "blessing" }],
      "purl": "pkg:deb/debian/libsqlite3-dev@3.40.1-2+deb12u2?arch=amd64"
    },
    {
      "type": "library",
      "bom-ref": "pkg:deb/debian/libgcc-12-dev@12.2.0-14?arch=amd64",
      "name": "GCC's runtime library, libgcc",
      "version": "12.2.0-14",
      "licenses": [{ "expression": "GPL-3.0-or-later WITH GCC-exception-3.1" }],
      "purl": "pkg:deb/debian/libgcc-12-dev@12.2.0-14?arch=amd64"
    }
  ],
  "dependencies": [{ "ref": "lithours", "dependsOn": [
    "pkg:deb/debian/libsqlite3-dev@3.40.1-2+deb12u2?arch=amd64",
    "pkg:deb/debian/libgcc-12-dev@12.2.0-14?arch=amd64"] }]
})";

/// A fault made in kBill by replacing from with to, and what the validator says of it.
struct BillFault {
  const char* name;
  const char* from;
  const char* to;
  const char* said;
};

// The validator passes the bill as it is, and refuses it with each fault: those that its schema
// lets through, and those that its strict schema refuses; with no file it fails too.
TEST_F(Script, BomValidatorRefusesEachFault) {
  if (!bomValidatorInstalled()) {
    GTEST_SKIP() << "the validator's modules are not installed in build-checks/ (scripts/test.sh "
                    "installs them)";
  }
  auto validate = [&](const std::string& bill) {
    std::ofstream(dir_ + "/bill.cdx.json") << bill;
    return runBomValidator({dir_ + "/bill.cdx.json"});
  };
  const RunResult valid = validate(kBill);
  EXPECT_EQ(valid.exitStatus, 0) << valid.out << valid.err;

  const BillFault faults[] = {
      {"a dependency on no component", "\"pkg:deb/debian/libgcc-12-dev@12.2.0-14?arch=amd64\"] }",
       "\"pkg:deb/debian/libgcc-13-dev@13.2.0-1?arch=amd64\"] }",
       "the dependencies name \"pkg:deb/debian/libgcc-13-dev@13.2.0-1?arch=amd64\", no component"},
      {"a malformed purl", "\"purl\": \"pkg:deb/debian/libsqlite3-dev@",
       "\"purl\": \"deb/debian/libsqlite3-dev@", "\"SQLite\": purl \"deb/debian/"},
      {"a bom-ref given twice",
       "\"bom-ref\": \"pkg:deb/debian/libgcc-12-dev@12.2.0-14?arch=amd64\"",
       "\"bom-ref\": \"pkg:deb/debian/libsqlite3-dev@3.40.1-2+deb12u2?arch=amd64\"",
       "bom-ref \"pkg:deb/debian/libsqlite3-dev@3.40.1-2+deb12u2?arch=amd64\" is given twice"},
      {"the tool's ref reused",
       "\"bom-ref\": \"pkg:deb/debian/libgcc-12-dev@12.2.0-14?arch=amd64\"",
       "\"bom-ref\": \"lithours\"", "bom-ref \"lithours\" is given twice"},
      {"a free-text licence", "\"expression\": \"blessing\"",
       "\"expression\": \"public domain, more or less\"",
       "\"SQLite\": \"public domain, more or less\" is no SPDX licence expression"},
      {"a dependency of no component", "\"ref\": \"lithours\"", "\"ref\": \"lithours-cli\"",
       "the dependencies name \"lithours-cli\", no component"},
      // The components inside a component are checked as the others are.
      {"a malformed purl inside a component",
       "\"purl\": \"pkg:deb/debian/libgcc-12-dev@12.2.0-14?arch=amd64\"\n",
       "\"purl\": \"pkg:deb/debian/libgcc-12-dev@12.2.0-14?arch=amd64\",\n"
       "      \"components\": [{ \"type\": \"library\", \"name\": \"libgcc_s\", \"purl\": "
       "\"deb/libgcc_s\" }]\n",
       "\"libgcc_s\": purl \"deb/libgcc_s\""},
      {"a bom-ref inside a component given twice",
       "\"purl\": \"pkg:deb/debian/libgcc-12-dev@12.2.0-14?arch=amd64\"\n",
       "\"purl\": \"pkg:deb/debian/libgcc-12-dev@12.2.0-14?arch=amd64\",\n"
       "      \"components\": [{ \"type\": \"library\", \"bom-ref\": \"lithours\", \"name\": "
       "\"libgcc_s\" }]\n",
       "bom-ref \"lithours\" is given twice"},
      // What the schema refuses: a value that it does not list, one of the wrong format, and
      // a property that it does not name.
      {"a type that the schema does not know", "\"type\": \"library\"", "\"type\": \"librar\"",
       "\"instancePath\": \"/components/0/type\""},
      {"a timestamp that is no date-time", "\"timestamp\": \"2026-06-02T00:00:00Z\"",
       "\"timestamp\": \"2026-06-02 midnight\"", "\"format\": \"date-time\""},
      {"a property that the schema does not name", "\"name\": \"SQLite\",",
       "\"name\": \"SQLite\", \"homepage\": \"https://sqlite.org\",",
       "\"additionalProperty\": \"homepage\""},
  };
  for (const BillFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    const std::string bill = kBill;
    const size_t at = bill.find(fault.from);
    ASSERT_NE(at, std::string::npos);
    const RunResult r = validate(std::string(bill).replace(at, std::strlen(fault.from), fault.to));
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(fault.said), std::string::npos) << r.out << r.err;
  }
  const RunResult none = runBomValidator({});
  EXPECT_EQ(none.exitStatus, 2) << none.out << none.err;
}

}  // namespace
