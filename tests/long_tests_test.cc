// The tests that cmake/LithoursTests.cmake names after LONG, for their label and their early
// start: each must be a test of the binary it is named for, or a renamed test would move to
// the quick loop's label without a word; and CTest runs each once, under the label long alone.

#include <absl/strings/str_split.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

TEST(LongTests, EachIsATestOfThisBinary) {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  const std::vector<std::string> names = absl::StrSplit(LITHOURS_LONG_TESTS, ':');
  for (const std::string& name : names) {
    bool found = false;
    for (int i = 0; i < unit.total_test_suite_count() && !found; ++i) {
      const testing::TestSuite& suite = *unit.GetTestSuite(i);
      for (int j = 0; j < suite.total_test_count() && !found; ++j) {
        found = name == std::string(suite.name()) + "." + suite.GetTestInfo(j)->name();
      }
    }
    EXPECT_TRUE(found) << name << ", named after LONG in cmake/LithoursTests.cmake, is no test "
                       << "of this binary";
  }
}

/// The names of the tests that CTest lists in this build with labelArgs, each as often as it
/// lists it, without GoogleTest's parameter.
std::map<std::string, int> listed(const std::vector<std::string>& labelArgs) {
  RunSpec spec;
  spec.program = (std::filesystem::path(LITHOURS_CMAKE).parent_path() / "ctest").string();
  spec.args = {"--test-dir", LITHOURS_BUILD_DIR, "-N"};
  spec.args.insert(spec.args.end(), labelArgs.begin(), labelArgs.end());
  spec.env = {"PATH=/usr/bin:/bin"};
  const RunResult r = runProgram(spec);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::map<std::string, int> names;
  for (const auto& part : absl::StrSplit(r.out, '\n')) {
    const std::string line(part);
    const size_t test = line.find("Test");
    const size_t colon = line.find(": ");
    if (test == std::string::npos || colon == std::string::npos || line.find('#') > colon) {
      continue;
    }
    const std::string name = line.substr(colon + 2);
    ++names[name.substr(0, name.find("  # GetParam() = "))];
  }
  return names;
}

TEST(LongTests, RunOnceUnderTheirLabelAlone) {
  const std::vector<std::string> names = absl::StrSplit(LITHOURS_LONG_TESTS, ':');
  const std::map<std::string, int> longs = listed({"-L", "^long$"});
  const std::map<std::string, int> others = listed({"-LE", "^long$"});
  ASSERT_FALSE(others.empty()) << "CTest lists no test here";
  for (const std::string& name : names) {
    EXPECT_EQ(longs.contains(name) ? longs.at(name) : 0, 1) << name << " under long";
    EXPECT_FALSE(others.contains(name)) << name << " under another label too";
  }
}

}  // namespace
