#pragma once

// What the recipes of the document tests share: a recipe is the commands that a document shows
// and a function that runs them as a user pastes them and checks that they do what the text
// beside them says; RecipeFixture is what every recipe runs in, and DocumentTest the fixture
// of the documents' recipes, with a demo store at the default path of a home of its own, the
// tool on PATH and the clock pinned.
//
// A recipe that cannot run here skips by GTEST_SKIP(), with its reason, from whichever helper
// finds that it cannot (skipTest where the helper returns a value), and returns. On macOS,
// System Integrity Protection strips libfaketime from /bin/sh, from what it starts and from
// the system's own programs, so the recipes that need a pinned clock there skip on macOS.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "documents.h"
#include "fixtures.h"
#include "shell_line.h"

// The recipes are functions of their fixture: its members are public.
/// What every recipe runs in: a folder of the test's own with a home in it, and the output
/// that the documents show after the recipe's commands.
class RecipeFixture : public ScratchTest {
 public:
  using ScratchTest::dir_;

  void SetUp() override;

  /// An empty folder made by SetUp, the HOME of what the recipe runs.
  std::string home() const { return dir_ + "/home"; }

  /// A new, empty folder of mode 0755 in the test's own.
  std::string freshFolder() const;

  std::string shown_;  // the output that the documents show after the recipe's commands
};

/// The fixture of the documents' recipes: the test's folder open to the unprivileged user of a
/// read-only copy, a demo store at the default path under home() and the tool in dir_/bin.
class DocumentTest : public RecipeFixture {
 public:
  void SetUp() override;

  /// The demo store, at the default path under home().
  std::string store() const;

  /// The environment of a pasted command: the clock pinned, the tool on PATH.
  std::vector<std::string> pasteEnv() const;

  /// The tool run directly with args, as the expected outcome of a command.
  RunResult direct(std::vector<std::string> args) const;

  /// Runs line as pasted in cwd, the tool's clock pinned.
  RunResult paste(const std::string& line, const std::string& cwd) const;

  /// Runs line as pasted in a new home whose default store holds rows, the clock pinned in
  /// zone and the system's commands alone on PATH; the home's path goes to *home.
  RunResult runInNewHome(const std::string& line, const std::vector<std::string>& rows,
                         std::string* home = nullptr, const std::string& zone = "UTC") const;

  void expectDemoReport(const RunResult& r, const std::string& command) const;

  RunResult report_;  // the demo store's report, by the tool run directly
};

/// Skips the running test, saying why: GTEST_SKIP() for a helper that returns a value.
void skipTest(const std::string& why);

/// False, the test skipped, where a command that only a shell or the system's own programs run
/// cannot have its clock pinned: on macOS.
bool shellKeepsThePinnedClock();

/// Runs line with sh in cwd, with this process's PATH: a shell for what a recipe prepares or
/// asks of the machine, not a command of a document.
RunResult inShell(const std::string& line, const std::string& cwd);

/// Commands and what they must do, run in Fixture; a recipe of several lines runs them in
/// order, in one folder.
template <class Fixture>
struct RecipeOf {
  std::string name;  ///< the test's name
  Lines lines;
  std::function<void(Fixture&, const Lines&)> run;
  bool output = false;  ///< the documents show its output after it, in DocumentTest::shown_
};
using Recipe = RecipeOf<DocumentTest>;

/// A recipe is shown by its first command, or by its name where it has none.
template <class Fixture>
void PrintTo(const RecipeOf<Fixture>& recipe, std::ostream* out) {
  *out << (recipe.lines.empty() ? recipe.name + " (no lines)" : recipe.lines[0]);
}

/// The test's name of a recipe.
template <class Fixture>
std::string recipeName(const testing::TestParamInfo<RecipeOf<Fixture>>& info) {
  return info.param.name;
}

/// The parameterised test of a recipe of Fixture: the output shown after its commands, where
/// it reads one, in shown_, then the recipe run.
template <class Fixture>
class RecipeTest : public Fixture, public testing::WithParamInterface<RecipeOf<Fixture>> {
 protected:
  void runRecipe() {
    const RecipeOf<Fixture>& recipe = this->GetParam();
    ASSERT_FALSE(recipe.lines.empty()) << "the recipe " << recipe.name << " has no lines";
    SCOPED_TRACE(recipe.lines[0]);
    if (recipe.output) {
      const std::optional<std::string> shown = shownOutput(recipe.lines);
      ASSERT_TRUE(shown.has_value()) << "no document shows the output of " << recipe.lines.back();
      this->shown_ = *shown;
    }
    recipe.run(*this, recipe.lines);
  }
};
using DocumentCommand = RecipeTest<DocumentTest>;

/// The recipes of each document that run in DocumentTest; the package builds have their own
/// fixture (package_steps.h).
std::vector<Recipe> readmeRecipes();
std::vector<Recipe> examiningRecipes();

/// What a document shows of a recipe, whatever its fixture: its name, commands and whether it
/// reads the output shown after them.
struct RecipeShown {
  std::string name;
  Lines lines;
  bool output;
};
template <class Fixture>
void appendShown(const std::vector<RecipeOf<Fixture>>& recipes, std::vector<RecipeShown>& to) {
  for (const RecipeOf<Fixture>& r : recipes) to.push_back({r.name, r.lines, r.output});
}

/// An INSERT of a row that a Mac writes: its start on the Mac's clock ("2019-05-08 20:30:00"),
/// its length in seconds and the Mac's UTC offset, which macOS keeps in ZSECONDSFROMGMT.
std::string macRow(std::string_view stream, int value, std::string_view localStart, int seconds,
                   int offset);

/// text with every from replaced by to.
std::string replaced(const std::string& text, const std::string& from, const std::string& to);

/// The first n lines of text.
std::string firstLines(const std::string& text, int n);

/// text without its first three lines, the calendar header of a map.
std::string dropHeader(const std::string& text);
