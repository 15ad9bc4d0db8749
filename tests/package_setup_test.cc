// A contributor's set-up on Debian by CONTRIBUTING.md's lines, in a clean Debian root with
// nothing else installed, by root, who leaves out sudo: the first installs the lists that
// scripts/packages.sh prints from scripts/common.sh, the second configures a build folder with
// the tests, and the quick tests, built and run there by the page's loop line, pass.

#include <gtest/gtest.h>

#include <string>

#include "package_steps.h"

namespace {

void contributorSetUp(PackageTest& t, const Lines& lines) {
  if (!cleanRoot(t, "bookworm")) return;
  auto run = [&t](const std::string& line) { return pastedInRoot(t, line); };
  runSteps({
      {"the first line installs every package of the build's and the tests' lists",
       [&] {
         run(lines[0]);
         EXPECT_EQ(run("bash -c '. scripts/common.sh && missing_packages \"${BUILD_PACKAGES[@]}\" "
                       "\"${TEST_PACKAGES[@]}\"'")
                       .out,
                   "\n");
       }},
      {"the second configures a build folder with the tests", [&] { run(lines[1]); }},
      {"the quick tests build there and pass",
       [&] {
         const RunResult quick =
             run("cmake --build build -j 2 >/dev/null && ctest --test-dir build -j 2 -LE slow "
                 "--output-on-failure");
         EXPECT_NE(quick.out.find("100% tests passed"), std::string::npos) << quick.out;
       }},
  });
}

}  // namespace

std::vector<PackageRecipe> setUpRecipes() {
  return {
      {.name = "ContributorSetUp",
       .lines = {"sudo apt-get update && sudo apt-get install --no-install-recommends "
                 "$(scripts/packages.sh build test)",
                 "cmake -S . -B build -DLITHOURS_TESTS=ON -DLITHOURS_WERROR=ON"},
       .run = contributorSetUp},
  };
}
