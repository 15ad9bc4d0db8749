// The test script's own checks, tried on files made here: which tests it counts as not run,
// which pairs of libfaketime's it counts as its run's, and which files it holds to the format.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

class Script : public ScratchTest {
 protected:
  /// Runs a bash command after sourcing scripts/run-checks.sh.
  RunResult check(const std::string& command) const {
    RunSpec spec;
    spec.program = "bash";
    spec.args = {"-c", "source \"$1\" && " + command, "bash",
                 LITHOURS_SOURCE_DIR "/scripts/run-checks.sh"};
    spec.env = {"PATH=/usr/bin:/bin"};
    spec.cwd = dir_;
    return runTool(spec);
  }
};

// Of CTest's JUnit file: the tests that skipped, by either CTest's word, and the disabled ones;
// not those that passed or failed.
TEST_F(Script, CountsSkippedAndDisabledTestsAsNotRun) {
  std::ofstream(dir_ + "/junit.xml")
      << "<testsuite>\n"
         "<testcase name=\"Runner.Passed\" classname=\"Runner.Passed\" time=\"0.1\" "
         "status=\"run\">\n</testcase>\n"
         "<testcase name=\"Runner.Skipped\" classname=\"Runner.Skipped\" time=\"0\" "
         "status=\"notrun\">\n<skipped message=\"no /proc\"/>\n</testcase>\n"
         "<testcase name=\"Runner.SkippedNewer\" classname=\"Runner.SkippedNewer\" time=\"0\" "
         "status=\"skipped\">\n</testcase>\n"
         "<testcase name=\"Runner.DISABLED_Off\" classname=\"Runner.DISABLED_Off\" time=\"0\" "
         "status=\"disabled\">\n</testcase>\n"
         "<testcase name=\"Runner.Failed\" classname=\"Runner.Failed\" time=\"0.2\" "
         "status=\"fail\">\n<failure message=\"\"/>\n</testcase>\n"
         "</testsuite>\n";
  const RunResult r = check("junit_skipped junit.xml");
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "Runner.Skipped\nRunner.SkippedNewer\nRunner.DISABLED_Off\n");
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

// scripts/format.sh finds the C++ files of the tree wherever they are and whatever their
// suffix, in a checkout (by git) and in a tree without one: a header badly formatted in bench/
// fails it, as a source file in a new folder does; formatted, both pass.
TEST_F(Script, FormatsEveryCppFileOfTheTree) {
  for (const bool checkout : {true, false}) {
    SCOPED_TRACE(checkout ? "a checkout" : "no checkout");
    const std::string tree = dir_ + (checkout ? "/checkout" : "/tree");
    fs::create_directories(tree + "/scripts");
    fs::create_directories(tree + "/bench");
    fs::create_directories(tree + "/more/deep");
    fs::copy_file(LITHOURS_SOURCE_DIR "/scripts/format.sh", tree + "/scripts/format.sh");
    fs::copy_file(LITHOURS_SOURCE_DIR "/.clang-format", tree + "/.clang-format");
    RunSpec format;
    format.program = "bash";
    format.args = {"scripts/format.sh"};
    const char* path = std::getenv("PATH");
    format.env = {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + dir_,
                  "GIT_CONFIG_NOSYSTEM=1"};
    format.cwd = tree;
    if (checkout) {
      RunSpec init = format;
      init.program = "git";
      init.args = {"init", "-q"};
      ASSERT_EQ(runTool(init).exitStatus, 0);
    }
    for (const std::string& file : {"/bench/tool.hpp", "/more/deep/part.cxx"}) {
      SCOPED_TRACE(file);
      std::ofstream(tree + file) << "int  f( ){return 1;}\n";
      const RunResult bad = runTool(format);
      EXPECT_NE(bad.exitStatus, 0);
      EXPECT_NE(bad.err.find(file.substr(1)), std::string::npos) << bad.out << bad.err;
      std::ofstream(tree + file) << "int f() {\n  return 1;\n}\n";
      const RunResult good = runTool(format);
      EXPECT_EQ(good.exitStatus, 0) << good.out << good.err;
    }
  }
}

}  // namespace
