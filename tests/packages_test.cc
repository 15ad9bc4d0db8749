// The documents' commands that build, each recipe in the file of what it builds
// (package_*_test.cc): the tool from the source tree and its install, the release archive of
// the one file, the arm64 one file and Debian package, the Debian package, the rebuild of a
// release and a contributor's set-up. Each package is built twice, from two folders under two
// umasks, zones and locales, and held to the same bytes; its bill of materials is validated.
// They take minutes, and are labelled slow.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "package_steps.h"

/// The shortest first: the install, the archive, the arm64 builds, the Debian package, the
/// rebuild and the set-up.
std::vector<Recipe> packageRecipes() {
  std::vector<Recipe> all;
  for (std::vector<Recipe> (*recipes)() : {installRecipes, archiveRecipes, arm64Recipes,
                                           debianRecipes, rebuildRecipes, setUpRecipes}) {
    for (Recipe& recipe : recipes()) all.push_back(std::move(recipe));
  }
  return all;
}

namespace {

/// The recipes that take longest first, which CTest starts first: the others then fill the
/// processors while these end.
std::vector<Recipe> longestFirst() {
  std::vector<Recipe> recipes = recipesThat(packageRecipes(), true);
  std::ranges::reverse(recipes);
  return recipes;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Packages, DocumentBuild, testing::ValuesIn(longestFirst()), recipeName);
