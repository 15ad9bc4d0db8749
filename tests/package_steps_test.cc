// A recipe's steps: a failure names the step it happened in, and the steps after one that
// failed fatally do not run, since they need it.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "package_steps.h"

namespace {

TEST(RunSteps, AFailureNamesItsStep) {
  int ran = 0;
  EXPECT_NONFATAL_FAILURE(runSteps({
                              {"the first", [&] { ++ran; }},
                              {"the file is static",
                               [&] {
                                 ++ran;
                                 ADD_FAILURE() << "dynamic";
                               }},
                              {"the third", [&] { ++ran; }},
                          }),
                          "step 2 of 3: the file is static");
  EXPECT_EQ(ran, 3) << "a failure that is not fatal lets the later steps run";
}

// The failure's test result is the child's of a death test, where the steps see it: the
// statement of EXPECT_FATAL_FAILURE takes its failures away from the test.
TEST(RunSteps, StopsAfterAFatalFailure) {
  EXPECT_FATAL_FAILURE(runSteps({{"the build", [] { FAIL() << "it failed"; }}}),
                       "step 1 of 1: the build");
  EXPECT_EXIT(
      {
        int ran = 0;
        runSteps({
            {"the first", [&] { ++ran; }},
            {"the build",
             [&] {
               ++ran;
               FAIL() << "it failed";
             }},
            {"what needs the build", [&] { ++ran; }},
        });
        std::_Exit(ran);
      },
      testing::ExitedWithCode(2), "");
}

}  // namespace
