// The tests that cmake/LithoursTests.cmake names after LONG, for their label and their early
// start: each must be a test of the binary it is named for, or a renamed test would move to
// the quick loop's label without a word.

#include <absl/strings/str_split.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
