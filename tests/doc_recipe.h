#pragma once

// What the recipes of the document tests share: a recipe is the commands that a document shows
// and a function that runs them as a user pastes them and checks that they do what the text
// beside them says; DocumentTest is the fixture it runs in, with a demo store at the default
// path of a home of its own, the tool on PATH and the clock pinned.
//
// On macOS, System Integrity Protection strips libfaketime from /bin/sh, from what it starts
// and from the system's own programs, so the recipes that need a pinned clock there skip on
// macOS, saying so.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "documents.h"
#include "fixtures.h"
#include "shell_line.h"

// The recipes are lambdas over the fixture: its members are public.
class DocumentTest : public ScratchTest {
 public:
  using ScratchTest::dir_;

  void SetUp() override;

  std::string home() const { return dir_ + "/home"; }
  /// The demo store, at the default path under home().
  std::string store() const;

  /// A new, empty folder in the test's own, that any user may enter.
  std::string freshFolder() const;

  /// A new folder that stands in for the examiner's stick, laid out as the release archive
  /// lays it: the tool and the queries of queries/, which any user may read.
  std::string stick() const;

  /// The environment of a pasted command: the clock pinned, the tool on PATH.
  std::vector<std::string> pasteEnv() const;

  /// The tool run directly with args, as the expected outcome of a command.
  RunResult direct(std::vector<std::string> args) const;

  /// Runs line as pasted in cwd, the tool's clock pinned.
  RunResult paste(const std::string& line, const std::string& cwd) const;

  /// False, with skipped_ set, where a command that only a shell or the system's own programs
  /// run cannot have its clock pinned: on macOS.
  bool shellKeepsThePinnedClock();

  /// Runs line as pasted in a new home whose default store holds rows, the clock pinned in
  /// zone and the system's commands alone on PATH; the home's path goes to *home.
  RunResult runInNewHome(const std::string& line, const std::vector<std::string>& rows,
                         std::string* home = nullptr, const std::string& zone = "UTC") const;

  /// Runs line with sh in cwd, the copy of the source tree (source()) where it is empty, as a
  /// build runs: the real clock, the warning flags a packager might add in CXXFLAGS, and
  /// extraEnv.
  RunResult inSource(const std::string& line, std::vector<std::string> extraEnv = {},
                     std::string cwd = "");

  /// A copy of the source tree, as a user has it: without build folders, demo and git.
  std::string source();

  void expectDemoReport(const RunResult& r, const std::string& command) const;

  /// Makes work/copy the copy of a Mac's store that the examiners' guide reads: a Mac on US
  /// Pacific time, whose rows carry their UTC offsets, the newest ones in the -wal file alone;
  /// made read-only as the guide says and owned by the user who reads it. work/writable holds
  /// the same copy, writable, for the tool to read directly. Returns the shell that runs a
  /// command in work as that user with env, or nothing (skipped_ set) where no such user can
  /// be had.
  std::optional<RunSpec> examinerCopy(const std::string& work, std::vector<std::string> env);

  /// Runs line with shell and expects the three files of work/copy to keep their bytes.
  RunResult runOnCopy(RunSpec shell, const std::string& line);

  RunResult report_;     // the demo store's report, by the tool run directly
  std::string shown_;    // the output that the documents show after the recipe's commands
  std::string skipped_;  // why the recipe did not run, where it could not
};

/// Commands and what they must do; a recipe of several lines runs them in order, in one folder.
struct Recipe {
  std::string name;  ///< the test's name
  Lines lines;
  std::function<void(DocumentTest&, const Lines&)> run;
  bool slow = false;    ///< builds the project: minutes, labelled slow
  bool output = false;  ///< the documents show its output after it, in DocumentTest::shown_
};

/// A recipe is shown by its first command.
void PrintTo(const Recipe& recipe, std::ostream* out);

/// A slow test's build jobs, for cmake --build without -j: "CMAKE_BUILD_PARALLEL_LEVEL=N", N
/// the processors shared among the slow tests that run at once, 2 at least: 2 on two or on
/// eight processors, 3 on sixteen.
std::string buildJobs();

/// The recipes of each document; the package builds are the recipes of several.
std::vector<Recipe> readmeRecipes();
std::vector<Recipe> examiningRecipes();
std::vector<Recipe> packageRecipes();

/// The parameterised tests that run a recipe: DocumentBuild those that build, labelled slow.
class DocumentCommand : public DocumentTest, public testing::WithParamInterface<Recipe> {
 protected:
  void runRecipe();
};
class DocumentBuild : public DocumentCommand {};

/// The test's name of a recipe.
std::string recipeName(const testing::TestParamInfo<Recipe>& info);

/// The recipes that build the project, or the others.
std::vector<Recipe> recipesThat(const std::vector<Recipe>& recipes, bool slow);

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
