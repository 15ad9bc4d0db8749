// The documents' commands that build, each recipe in the file of what it builds
// (package_*_test.cc): the tool from the source tree and its install, the release archive of
// the one file, the arm64 one file and Debian package, the Debian package, the rebuild of a
// release, a contributor's set-up and the one file's machine in clean roots of Debian 12 and 13.
// Each package is built twice, from two folders under two umasks, zones and locales, and held to
// the same bytes; its bill of materials is validated. They take minutes: CMake labels the tests of
// PackageBuild slow.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "package_steps.h"

// The recipes of each artefact, in the file of its name.
std::vector<PackageRecipe> installRecipes();
std::vector<PackageRecipe> archiveRecipes();
std::vector<PackageRecipe> arm64Recipes();
std::vector<PackageRecipe> debianRecipes();
std::vector<PackageRecipe> rebuildRecipes();
std::vector<PackageRecipe> setUpRecipes();
std::vector<PackageRecipe> machineRecipes();

/// The longest first, which CTest starts first, so that the others then fill the processors
/// while these end: the set-up, the rebuild, the Debian package, the arm64 builds, the
/// machine's lines in two clean roots, the archive and the install.
std::vector<PackageRecipe> packageRecipes() {
  std::vector<PackageRecipe> all;
  for (std::vector<PackageRecipe> (*recipes)() :
       {setUpRecipes, rebuildRecipes, debianRecipes, arm64Recipes, machineRecipes, archiveRecipes,
        installRecipes}) {
    for (PackageRecipe& recipe : recipes()) all.push_back(std::move(recipe));
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageBuild, testing::ValuesIn(packageRecipes()),
                         recipeName<PackageTest>);

namespace {

// CTest ends each slow test after the half hour that CONTRIBUTING.md gives them, each recipe of
// packageRecipes() one of them; read from CTest's list of this build by CMake's JSON parser.
class SlowTests : public ScratchTest {};
TEST_F(SlowTests, EndAfterTheirHalfHour) {
  const std::string contributing = readFile(LITHOURS_SOURCE_DIR "/CONTRIBUTING.md");
  const std::string said = "each of which CTest ends after ";
  const size_t at = contributing.find(said);
  ASSERT_NE(at, std::string::npos) << said;
  const int minutes = std::stoi(contributing.substr(at + said.size()));
  RunSpec list;
  list.program = (std::filesystem::path(LITHOURS_CMAKE).parent_path() / "ctest").string();
  list.args = {"--test-dir", LITHOURS_BUILD_DIR, "--show-only=json-v1", "-L", "^slow$"};
  list.stdoutFile = dir_ + "/tests.json";
  ASSERT_EQ(runProgram(list).exitStatus, 0);
  std::ofstream(dir_ + "/timeouts.cmake") << R"cmake(
file(READ "${JSON}" text)
string(JSON count LENGTH "${text}" tests)
math(EXPR last "${count} - 1")
set(out "")
foreach(i RANGE ${last})
  string(JSON name GET "${text}" tests ${i} name)
  string(JSON properties LENGTH "${text}" tests ${i} properties)
  math(EXPR lastProperty "${properties} - 1")
  set(timeout none)
  foreach(j RANGE ${lastProperty})
    string(JSON property GET "${text}" tests ${i} properties ${j} name)
    if(property STREQUAL "TIMEOUT")
      string(JSON timeout GET "${text}" tests ${i} properties ${j} value)
    endif()
  endforeach()
  string(APPEND out "${timeout} ${name}\n")
endforeach()
file(WRITE "${OUT}" "${out}")
)cmake";
  RunSpec read;
  read.program = LITHOURS_CMAKE;
  read.args = {"-DJSON=" + dir_ + "/tests.json", "-DOUT=" + dir_ + "/timeouts.txt", "-P",
               dir_ + "/timeouts.cmake"};
  const RunResult r = runProgram(read);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> lines = linesOf(readFile(dir_ + "/timeouts.txt"));
  std::set<std::string> recipes;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    const std::string timeout = line.substr(0, line.find(' '));
    EXPECT_EQ(std::stod(timeout == "none" ? "0" : timeout), minutes * 60.0) << line;
    const std::string name = line.substr(line.find(".DoesWhatItsTextSays/") + 21);
    recipes.insert(name.substr(0, name.find(' ')));
  }
  std::set<std::string> expected;
  for (const PackageRecipe& recipe : packageRecipes()) expected.insert(recipe.name);
  EXPECT_EQ(recipes, expected);
}

}  // namespace
