#pragma once

// What the whole-program tests run the tool on and in: stores made by SQL, the pinned
// environment, scratch folders, an unprivileged user, and checks of the tool's output; and the
// validator of the bills of materials that the packages carry.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner.h"

/// The pinned clock of the end-to-end tests: 2026-06-02 11:00:00 UTC.
inline constexpr std::int64_t kPinnedNow = 1780398000;
/// The midnights of the map at the pinned clock in UTC: its first day, 2026-05-04; today,
/// 2026-06-02; and tomorrow, 2026-06-03, where its window ends.
inline constexpr std::int64_t kPinnedFirstDay = 1777852800;
inline constexpr std::int64_t kPinnedToday = 1780358400;
inline constexpr std::int64_t kPinnedTomorrow = 1780444800;

/// The five shades of a cell, "R;G;B", as the README's table gives them: an hour lit less than
/// 7.5 minutes, then 7.5 to 22.5, 22.5 to 37.5, 37.5 to 52.5, and 52.5 minutes or more.
inline constexpr std::string_view kShadeUnlit = "22;27;34";
inline constexpr std::string_view kShadeDim = "25;104;52";
inline constexpr std::string_view kShadeGreen = "36;140;62";
inline constexpr std::string_view kShadeBright = "46;175;73";
inline constexpr std::string_view kShadeBrightest = "57;211;83";
inline constexpr std::string_view kShades[] = {kShadeUnlit, kShadeDim, kShadeGreen, kShadeBright,
                                               kShadeBrightest};

/// The environment of a run pinned at Unix time now in zone tz, with HOME set to home.
std::vector<std::string> pinnedEnv(std::int64_t now, const std::string& tz,
                                   const std::optional<std::string>& home = "/nonexistent");

/// A fresh, empty directory for one test.
std::string scratchDir();

/// Removes dir and everything in it, made writable first where a test left it read-only; adds
/// a failure, naming dir, when it is still there.
void removeScratch(const std::string& dir);

/// A test with a fresh, empty folder of its own, dir_, removed with all it holds at the end
/// (removeScratch): a folder that is left fails the test.
class ScratchTest : public testing::Test {
 protected:
  void SetUp() override { dir_ = scratchDir(); }
  void TearDown() override { removeScratch(dir_); }

  std::string dir_;
};

/// Makes spec run as an unprivileged user, for whom permission bits hold: unchanged when this
/// process is not root; as root, through setpriv to user and group 65534, the tool (when it is
/// the program) copied into dir for that user to run. Either way the run may name nothing in
/// the source or build tree (RunSpec::unreachable). False when setpriv does not work.
bool runAsUnprivileged(RunSpec& spec, const std::string& dir);

/// Why a test that needs a user for whom permission bits hold skips where runAsUnprivileged
/// finds none, followed by what was not run.
inline constexpr const char* kNoUnprivilegedUser =
    "running as root without a working setpriv (util-linux): ";

/// "PATH=" and this process's PATH, or /usr/bin:/bin where it has none: the environment's PATH
/// of a program that a test starts as the machine has it.
std::string hostPath();

/// The Debian packages that scripts/packages.sh prints for uses ("build", "test", "script",
/// "cross"), in its order, as on a machine without npm, where the script lists Debian's npm
/// too: every package that the scripts may install for them. Adds a failure where it fails or
/// prints none.
std::vector<std::string> scriptPackages(const std::vector<std::string>& uses);

/// A run of bash that sources scripts/run-checks.sh, the test script's checks, and then runs
/// command, with args as $1 and on, and the system's commands alone on PATH.
RunSpec runChecks(const std::string& command, const std::vector<std::string>& args = {});

/// Calls attempt, which reads a map at the real clock, up to three times, until it returns
/// true; it returns false where the date moved while it ran, so that what it saw cannot be
/// held to anything. Adds a failure where the date moved in every attempt.
void retryWhileTheDateMoves(const std::function<bool()>& attempt);

/// Copies the tool to dir/lithours, runnable by any user, and returns that path.
std::string toolCopyIn(const std::string& dir);

/// True if text is the 24 hour rows of a report: "HH " and 30 cells of the five shades each.
bool isHourRows(std::string_view text);

/// The colour of the cell of day (0 the oldest, 29 today) and hour in a report, as "R;G;B";
/// "" where the report has no such cell.
std::string cellOf(const std::string& report, int day, int hour);

/// True if ldd's run says that the program it was given has no dynamic section.
bool lddSaysStatic(const RunResult& ldd);

/// True where the npm packages of the validator of bills of materials are installed in
/// build-checks/ (scripts/test.sh installs them).
bool bomValidatorInstalled();

/// Runs the validator of bills of materials, scripts/checks/validate-bom.mjs, with CycloneDX's
/// library, on the bill at each of paths; with none, it fails, saying how it is run.
RunResult runBomValidator(const std::vector<std::string>& paths);

/// Runs sql on db; the failure's text, or "" when it ran.
std::string execSql(sqlite3* db, const std::string& sql);

/// Opens the SQLite file at path, creating it if need be, and runs sql; throws SQLite's text.
void runSql(const std::string& path, const std::string& sql);

/// Creates an SQLite file at path with a ZOBJECT table and runs each statement on it; ZOBJECT
/// has the columns ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE and ZENDDATE (declared TIMESTAMP).
void makeStore(const std::string& path, const std::vector<std::string>& statements = {});

/// Writes dir/knowledgeC.db with its -wal and -shm files as a copy of a live store is: taken
/// from a WAL-mode store that its writer holds open, after the statements of inStore were
/// folded into the store file and those of inWal were written to the WAL only.
void makeWalCopy(const std::string& dir, const std::vector<std::string>& inStore,
                 const std::vector<std::string>& inWal);

/// An INSERT of one row of stream with value, both ends given in Unix seconds.
std::string streamRow(std::string_view stream, int value, double startUnix, double endUnix);

/// An INSERT of one lit interval, both ends given in Unix seconds.
std::string litRow(double startUnix, double endUnix);

/// Appends "key value" to the file named by LITHOURS_ROBUSTNESS_REPORT, when it is set: the
/// figures that scripts/robustness-doc.sh turns into doc/robustness.md.
void report(const std::string& key, long value);
