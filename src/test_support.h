#pragma once

// Helpers for the end-to-end tests: running the built binary and making stores.

#include <sqlite3.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The pinned clock of the end-to-end tests: 2026-06-02 11:00:00 UTC.
inline constexpr std::int64_t kPinnedNow = 1780398000;

/// How a child process is started: launcher, then program, then args. The child leads a
/// process group of its own, with standard input from /dev/null.
struct RunSpec {
  std::string program;                 ///< empty: the tool; a name without "/" is looked up in PATH
  std::vector<std::string> launcher;   ///< runs the program, e.g. setpriv and its options
  std::vector<std::string> args;       ///< after the program name
  std::vector<std::string> env;        ///< the whole environment, "NAME=value" each
  std::string cwd;                     ///< non-empty: the working directory
  bool closeStdout = false;            ///< start with descriptor 1 closed
  std::string stdoutFile;              ///< non-empty: standard output goes to this file
  bool stdoutReaderGone = false;       ///< standard output is a pipe whose reader has closed
  bool stdoutNonBlocking = false;      ///< standard output is a small pipe set O_NONBLOCK
  int stdoutReadPauseMs = 0;           ///< a slow reader: pauses before each read of 1 KiB
  bool sigpipeIgnored = false;         ///< start with SIGPIPE ignored
  bool sigpipeBlocked = false;         ///< start with SIGPIPE blocked
  int timeoutSeconds = 30;             ///< a run that takes longer is killed, with its group
  std::function<void(pid_t)> started;  ///< called with the child's pid once it runs
};

/// What the run gave: both streams and how it ended.
struct RunResult {
  std::string out;
  std::string err;
  int exitStatus = -1;    ///< the exit status, or -1 when ended by a signal
  int signal = 0;         ///< the signal that ended it, or 0
  long maxRssKiB = 0;     ///< peak resident memory
  bool timedOut = false;  ///< ended by SIGKILL at the time limit
};

/// Runs the program of spec and waits for it to end, for no longer than its time limit in all:
/// reading its streams and waiting for its exit. Then removes the files that libfaketime made
/// in /dev/shm for the child and for every process that it started, since those of a process
/// that ends by _exit or a signal stay behind and fail a later process given the same pid.
RunResult runTool(const RunSpec& spec);

/// True while pid is a process that runs: neither gone nor a zombie, which runs nothing more.
bool isRunning(pid_t pid);

/// Waits until a process of group sleeps in nanosleep, as SQLite's busy handler does between
/// its tries; false when the group ends, the deadline passes, or /proc cannot tell (not Linux).
bool waitUntilAsleep(pid_t group, std::chrono::steady_clock::time_point deadline);

/// Runs spec, which meets a lock that another connection holds, and calls release once the run
/// sleeps in SQLite's busy handler (where /proc cannot tell, a second after it started);
/// releasedWhileRunning says whether the run was still going when release returned.
RunResult runAndReleaseWhenAsleep(RunSpec spec, const std::function<void()>& release,
                                  bool& releasedWhileRunning);

/// Makes spec run as an unprivileged user, for whom permission bits hold: unchanged when this
/// process is not root; as root, through setpriv to user and group 65534, the tool (when it is
/// the program) copied into dir for that user to run. False when setpriv does not work.
bool runAsUnprivileged(RunSpec& spec, const std::string& dir);

/// Copies the tool to dir/lithours, runnable by any user, and returns that path.
std::string toolCopyIn(const std::string& dir);

/// True if text is the 24 hour rows of a report: "HH " and 30 cells of the five shades each.
bool isHourRows(std::string_view text);

/// True if ldd's run says that the program it was given has no dynamic section.
bool lddSaysStatic(const RunResult& ldd);

/// The environment of a run pinned at Unix time now in zone tz, with HOME set to home.
std::vector<std::string> pinnedEnv(std::int64_t now, const std::string& tz,
                                   const std::optional<std::string>& home = "/nonexistent");

/// A fresh, empty directory for one test.
std::string scratchDir();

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
/// figures that scripts/robustness-doc.sh turns into docs/robustness.md.
void report(const std::string& key, long value);

/// Reads a whole file.
std::string readFile(const std::string& path);
