#pragma once

// Running a program for the whole-program tests: within a time limit that ends its whole
// process group, with both streams read, and without leaving libfaketime's files behind.
// Nothing here reads, removes or waits on what another run made.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

/// How a child process is started: launcher, then program, then args. The child leads a
/// process group of its own, with standard input from /dev/null unless it is closed.
struct RunSpec {
  std::string program;                 ///< empty: the tool; a name without "/" is looked up in PATH
  std::vector<std::string> launcher;   ///< runs the program, e.g. setpriv and its options
  std::vector<std::string> args;       ///< after the program name
  std::vector<std::string> env;        ///< the whole environment, "NAME=value" each
  std::string cwd;                     ///< non-empty: the working directory
  std::vector<int> closed;             ///< of 0, 1 and 2: those the child starts without
  std::string stdoutFile;              ///< non-empty: standard output goes to this file
  bool stdoutReaderGone = false;       ///< standard output is a pipe whose reader has closed
  bool stdoutNonBlocking = false;      ///< standard output is a small pipe set O_NONBLOCK
  int stdoutReadPauseMs = 0;           ///< a slow reader: pauses before each read of 1 KiB
  bool sigpipeIgnored = false;         ///< start with SIGPIPE ignored
  bool sigpipeBlocked = false;         ///< start with SIGPIPE blocked
  int timeoutSeconds = 30;             ///< a run that takes longer is killed, with its group
  std::function<void(pid_t)> started;  ///< called with the child's pid once it runs
  /// Folders that the program's user may not be able to enter (a checkout under a folder of
  /// mode 0700): a run whose program, launcher, arguments, working directory or environment
  /// names a path in one of them is refused before it starts.
  std::vector<std::string> unreachable;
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
/// reading its streams and waiting for its exit. When spec's environment pins libfaketime's
/// clock (FAKETIME), every process of the run shares one pair of libfaketime's files that the
/// run makes and removes, so that none of them leaves a pair of its own.
/// Throws std::runtime_error, naming the program and the system's error, when the child
/// cannot be started or waited for, and naming the path, when the program, its arguments, its
/// working folder or its environment name a path in an unreachable folder; the child's group
/// is ended first, and no descriptor of the run stays open.
RunResult runProgram(const RunSpec& spec);

/// The lines that a run appends to its standard error when it ends with status 127, a shell's
/// "not found": one for each program of the tests' that a shell of err could not find, naming
/// the Debian package that brings it; empty where err names none.
///   "sh: 1: sqlite3: not found\n" -> "(sqlite3 comes with the Debian package sqlite3)\n"
///   "bash: line 1: man: command not found\n" -> "(man comes with the Debian package man-db)\n"
std::string missingPrograms(std::string_view err);

/// The Debian packages that missingPrograms names, each once.
std::vector<std::string> testProgramPackages();

/// The programs that missingPrograms knows, each with the Debian package it names for it.
std::vector<std::pair<std::string, std::string>> testProgramsAndPackages();

/// The tag in the names of the pairs of libfaketime's files that a run makes,
/// "/lithours-TAG-RANDOM-s" and "-m", RANDOM being 8 hexadecimal digits: given (the value of
/// LITHOURS_RUN_TAG when the run starts) when it is 1 to 6 ASCII letters or digits, else "x".
///   "a1b2c3" -> "a1b2c3"    "a1b2c3d" -> "x"    "" or null -> "x"    "a-b" -> "x"
std::string runTag(const char* given);

/// The source of the RANDOM part of a pair's names, std::random_device's unless a test sets
/// another; setPairIds returns the one it replaces.
using PairIds = std::function<unsigned()>;
PairIds setPairIds(PairIds ids);

/// Reads a whole file; "" when it cannot be read.
std::string readFile(const std::string& path);

/// True while pid is a process that runs: neither gone nor a zombie, which runs nothing more.
bool isRunning(pid_t pid);

/// Waits until a process of group sleeps in nanosleep, as SQLite's busy handler does between
/// its tries; false when the group ends, the deadline passes, or /proc cannot tell (not Linux).
bool waitUntilAsleep(pid_t group, std::chrono::steady_clock::time_point deadline);

/// Runs spec, which meets a lock that another connection holds, and calls release once the run
/// sleeps in SQLite's busy handler (where /proc cannot tell, a second after it started);
/// releasedWhileRunning says whether the run was still going when release was called, which a
/// run that waits for the lock is until the release.
RunResult runAndReleaseWhenAsleep(RunSpec spec, const std::function<void()>& release,
                                  bool& releasedWhileRunning);
