// The documents' commands that build, each recipe in the file of what it builds
// (package_*_test.cc): the tool from the source tree and its install, the release archive of
// the one file, the arm64 one file and Debian package, the Debian package, the rebuild of a
// release, a contributor's set-up and the one file's machine in clean roots of Debian 12 and 13.
// Each package is built twice, from two folders under two umasks, zones and locales, and held to
// the same bytes; its bill of materials is validated. They take minutes: CMake labels the tests of
// PackageBuild slow.

#include <gtest/gtest.h>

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
