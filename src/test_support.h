#pragma once

// Helpers for the end-to-end tests: running the built binary and making stores.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// How a child process of the tool is started.
struct RunSpec {
  std::vector<std::string> args;  ///< after the program name
  std::vector<std::string> env;   ///< the whole environment, "NAME=value" each
  std::string cwd;                ///< non-empty: the working directory
  bool closeStdout = false;       ///< start with descriptor 1 closed
  std::string stdoutFile;         ///< non-empty: standard output goes to this file
  bool stdoutReaderGone = false;  ///< standard output is a pipe whose reader has closed
  bool sigpipeIgnored = false;    ///< start with SIGPIPE ignored
  bool sigpipeBlocked = false;    ///< start with SIGPIPE blocked
};

/// What the run gave: both streams and how it ended.
struct RunResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  ///< the exit status, or -1 when ended by a signal
  int signal = 0;       ///< the signal that ended it, or 0
  long maxRssKiB = 0;   ///< peak resident memory
};

/// Runs the tool, waiting at most 30 seconds; a run that takes longer is killed.
RunResult runTool(const RunSpec& spec);

/// The environment of a run pinned at Unix time now in zone tz, with HOME set to home.
std::vector<std::string> pinnedEnv(std::int64_t now, const std::string& tz,
                                   const std::optional<std::string>& home = "/nonexistent");

/// A fresh, empty directory for one test.
std::string scratchDir();

/// Creates an SQLite file at path with a ZOBJECT table and runs each statement on it; ZOBJECT
/// has the columns ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE and ZENDDATE (declared TIMESTAMP).
void makeStore(const std::string& path, const std::vector<std::string>& statements = {});

/// An INSERT of one lit interval, both ends given in Unix seconds.
std::string litRow(double startUnix, double endUnix);

/// Appends "key value" to the file named by LITHOURS_ROBUSTNESS_REPORT, when it is set: the
/// figures that scripts/robustness-doc.sh turns into docs/robustness.md.
void report(const std::string& key, long value);

/// Reads a whole file.
std::string readFile(const std::string& path);
