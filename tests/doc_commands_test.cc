// Every command of every document is run by a recipe, or left out by name with the reason;
// every recipe and every left-out command is shown somewhere; a recipe that reads the output a
// document shows after it is one whose command a document shows with its output. And the
// parameterised tests that run each recipe as a test of its own.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "doc_recipe.h"
#include "package_steps.h"

namespace {

/// The commands that cannot run here, and why.
const std::map<std::string, std::string> kLeftOut = {
    {"scripts/test.sh", "the test script itself, which runs this test"},
    {"brew install cmake sqlite abseil", "Homebrew, on macOS"},
    {"cmake -S . -B build -DLITHOURS_TESTS=OFF -DCMAKE_PREFIX_PATH=\"$(brew --prefix sqlite)\" "
     "&& cmake --build build",
     "Homebrew, on macOS"},
    {"otool -L build/lithours | grep sqlite", "otool, on macOS"},
    {"brew install cmake pkg-config sqlite abseil googletest google-benchmark libfaketime llvm@19",
     "Homebrew, on macOS"},
    {"cmake --build build -j 2 && ctest --test-dir build -j 2 -LE slow",
     "builds and runs the test suite that holds this test; the test script runs all of it"},
    {"cmake --build build -j 2 --target unit_tests && ctest --test-dir build -j 2 -L unit",
     "builds and runs tests of the suite that holds this test; the test script runs all of it"},
    {"cmake --build build -j 2 && ctest --test-dir build -j 2 -L 'docs|queries'",
     "builds and runs tests of the suite that holds this test; the test script runs all of it"},
    {"cmake --build build -j 2 && ctest --test-dir build -j 2 -L program",
     "builds and runs tests of the suite that holds this test; the test script runs all of it"},
    {"touch src/render.cc && time taskset -c 0,1 sh -c 'cmake --build build -j 2 --target "
     "unit_tests && ctest --test-dir build -j 2 -L unit'",
     "times the loop of a change, which builds and runs tests of the suite that holds this test"},
    {"sudo scripts/release.sh",
     "the snapshot archive, which these machines cannot reach: RebuildRelease runs it with "
     "Debian's mirror"},
    {"cmake -S . -B build-coverage -DLITHOURS_TESTS=ON -DLITHOURS_COVERAGE=ON "
     "-DCMAKE_CXX_COMPILER=g++ && cmake --build build-coverage -j 2 && ctest --test-dir "
     "build-coverage -j 2 -LE slow",
     "builds and runs the suite that holds this test, with coverage counters"},
    {"gcovr --root . --filter src/ --exclude '.*_test\\.cc$' --exclude-throw-branches "
     "--exclude-unreachable-branches --print-summary build-coverage",
     "reads the counts of the coverage build's run of the suite"},
    {"scripts/fuzz.sh 3600", "an hour a target; the test script runs it for 20 seconds"},
    {"scripts/robustness-doc.sh", "needs the figures of a whole test script run"},
    {"scripts/picture.sh", "installs Chromium"},
    {"bench/run.sh", "minutes and a 1.2 GB store; the test script runs bench/run.sh --smoke"},
    {"bench/run.sh --smoke", "the test script runs it"},
};

/// Every recipe, of every document; one without lines, which can match no command, is left
/// out with a failure that names it.
std::vector<RecipeShown> allRecipes() {
  std::vector<RecipeShown> all;
  appendShown(readmeRecipes(), all);
  appendShown(examiningRecipes(), all);
  appendShown(packageRecipes(), all);
  std::erase_if(all, [](const RecipeShown& recipe) {
    if (!recipe.lines.empty()) return false;
    ADD_FAILURE() << "the recipe " << recipe.name << " has no lines";
    return true;
  });
  return all;
}

// Each command of a block is run by the recipe of the most lines that match there, or is left
// out by name; every recipe and every left-out command must be met somewhere. The output shown
// after a block is read by the recipe that runs its last command.
TEST(DocumentCommandList, EveryCommandHasARecipe) {
  const std::vector<RecipeShown> all = allRecipes();
  std::set<Lines> usedRecipes;
  std::set<std::string> metLeftOut, names;
  for (const RecipeShown& recipe : all) {
    EXPECT_TRUE(names.insert(recipe.name).second) << "two recipes named " << recipe.name;
  }
  for (const auto& [document, blocks] : documentBlocks()) {
    ASSERT_FALSE(blocks.empty()) << document;
    for (const Block& block : blocks) {
      for (size_t i = 0; i < block.lines.size();) {
        const RecipeShown* best = nullptr;
        for (const RecipeShown& recipe : all) {
          size_t n = recipe.lines.size();
          if (i + n <= block.lines.size() &&
              std::equal(recipe.lines.begin(), recipe.lines.end(), block.lines.begin() + i) &&
              (best == nullptr || n > best->lines.size())) {
            best = &recipe;
          }
        }
        const bool last = best != nullptr ? i + best->lines.size() == block.lines.size()
                                          : i + 1 == block.lines.size();
        if (block.output && last) {
          EXPECT_TRUE(best != nullptr && best->output)
              << document << " shows output that no recipe reads, after: " << block.lines[i];
        }
        if (best != nullptr) {
          usedRecipes.insert(best->lines);
          i += best->lines.size();
        } else if (kLeftOut.contains(block.lines[i])) {
          metLeftOut.insert(block.lines[i]);
          ++i;
        } else {
          ADD_FAILURE() << document << " shows a command that no recipe runs: " << block.lines[i];
          ++i;
        }
      }
    }
  }
  for (const RecipeShown& recipe : all) {
    EXPECT_TRUE(usedRecipes.contains(recipe.lines))
        << "no document shows this recipe's command: " << recipe.lines[0];
    if (recipe.output) {
      EXPECT_TRUE(shownOutput(recipe.lines).has_value())
          << "no document shows the output of this recipe's command: " << recipe.lines[0];
    }
  }
  for (const auto& [command, why] : kLeftOut) {
    EXPECT_TRUE(metLeftOut.contains(command))
        << "no document shows this left-out command: " << command;
  }
}

}  // namespace

TEST_P(DocumentCommand, DoesWhatItsTextSays) {
  runRecipe();
}
TEST_P(PackageBuild, DoesWhatItsTextSays) {
  runRecipe();
}
