// A recipe's steps: a failure names the step it happened in, and the steps after one that
// failed fatally do not run, since they need it. And the build jobs of each slow test.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "package_steps.h"

namespace {

/// Runs three steps, the second of which calls fail after counting itself, and returns how
/// many ran.
int threeSteps(const std::function<void()>& fail) {
  int ran = 0;
  runSteps({
      {"the first", [&] { ++ran; }},
      {"the file is static",
       [&] {
         ++ran;
         fail();
       }},
      {"the third", [&] { ++ran; }},
  });
  return ran;
}

TEST(RunSteps, AFailureNamesItsStep) {
  int ran = 0;
  EXPECT_NONFATAL_FAILURE(ran = threeSteps([] { ADD_FAILURE() << "dynamic"; }),
                          "step 2 of 3: the file is static");
  EXPECT_EQ(ran, 3);
  // The statement of EXPECT_NONFATAL_FAILURE takes its failures away from the test, where
  // runSteps would not see them: in a death test's child they are the test's, and a failure
  // that is not fatal still lets the later steps run.
  EXPECT_EXIT(std::_Exit(threeSteps([] { ADD_FAILURE() << "not fatal"; })),
              testing::ExitedWithCode(3), "");
}

// The failure's test result is the child's of a death test, where the steps see it: the
// statement of EXPECT_FATAL_FAILURE takes its failures away from the test.
TEST(RunSteps, StopsAfterAFatalFailure) {
  EXPECT_FATAL_FAILURE(runSteps({{"the build", [] { FAIL() << "it failed"; }}}),
                       "step 1 of 1: the build");
  EXPECT_EXIT(std::_Exit(threeSteps([] { FAIL() << "it failed"; })), testing::ExitedWithCode(2),
              "");
}

// Each slow test takes its share of the processors, rounded up, and two at least; where there
// are more processors than slow tests, the share of each is more than one.
TEST(BuildJobs, AShareOfTheProcessorsAndTwoAtLeast) {
  struct Case {
    unsigned processors, slow, jobs;
  };
  for (const Case& c : {
           Case{1, 8, 2},
           Case{2, 8, 2},
           Case{8, 8, 2},
           Case{15, 8, 2},
           Case{16, 8, 2},
           Case{17, 8, 3},
           Case{32, 8, 4},
           Case{9, 4, 3},
           Case{4, 1, 4},
           Case{4, 0, 4},
       }) {
    EXPECT_EQ(buildJobs(c.processors, c.slow), c.jobs) << c.processors << " and " << c.slow;
  }
}

}  // namespace
