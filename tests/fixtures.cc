/*
 * Builds the inputs of the whole-program tests and reads back what the runs print. Stores are made
 * by joining SQL statements into one script and running it through SQLite, either in place or in a
 * scratch store that is copied while its writer is open. Runs are described by a RunSpec, whose
 * environment is spelled out so that the clock, zone, HOME and PATH do not come from the machine
 * unasked. SQL and setup errors are thrown as std::runtime_error, while several helpers that clean
 * up or run scripts add a GoogleTest failure and go on.
 */
#include "fixtures.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

constexpr const char* kTable =
    "CREATE TABLE ZOBJECT (Z_PK INTEGER PRIMARY KEY, ZSTREAMNAME VARCHAR,"
    " ZVALUEINTEGER INTEGER, ZSTARTDATE TIMESTAMP, ZENDDATE TIMESTAMP);";

// Ends each statement with its own semicolon, so callers pass them without one: {"A", "B"} becomes
// "A;B;", and an empty list adds nothing to the script.
std::string joined(const std::vector<std::string>& statements) {
  std::string sql;
  for (const auto& s : statements) sql += s + ";";
  return sql;
}

}  // namespace

std::string execSql(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // SQLite may fail without setting a text, for which the generic one for rc stands in. The text
  // is copied into message before sqlite3_free releases it; freeing null does nothing.
  std::string message = rc == SQLITE_OK ? "" : error ? error : sqlite3_errstr(rc);
  sqlite3_free(error);
  return message;
}

void runSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // A failed open normally still yields a handle, which holds the error text and must be closed
  // too. The text is copied here because sqlite3_close ends its life, and the throw waits until
  // after the close.
  std::string failure =
      sqlite3_open(path.c_str(), &db) == SQLITE_OK ? execSql(db, sql) : sqlite3_errmsg(db);
  sqlite3_close(db);
  if (!failure.empty()) throw std::runtime_error(path + ": " + failure);
}

std::string cellOf(const std::string& report, int day, int hour) {
  char label[16];
  // The leading newline ties the label to the start of a row, so the digits of a colour cannot
  // match it.
  std::snprintf(label, sizeof label, "\n%02d ", hour);
  size_t at = report.find(label);
  // Each step moves to the next cell's background escape, so day 0 takes one search and day 2
  // takes three. A search that finds nothing leaves npos, which ends the loop.
  for (int d = 0; at != std::string::npos && d <= day; ++d) at = report.find("\x1b[48;2;", at + 1);
  if (at == std::string::npos) return "";
  const size_t m = report.find('m', at);
  // The escape's opening is 7 bytes long, and the colour runs from there to the "m":
  // "\x1b[48;2;22;27;34m" gives "22;27;34".
  return report.substr(at + 7, m - at - 7);
}

bool lddSaysStatic(const RunResult& ldd) {
  // Both streams are joined, so it does not matter which of them ldd writes the message to.
  return ldd.exitStatus == 1 && ldd.out + ldd.err == "\tnot a dynamic executable\n";
}

bool bomValidatorInstalled() {
  return std::filesystem::exists(LITHOURS_CHECKS_MODULES "/@cyclonedx/cyclonedx-library") &&
         std::filesystem::exists(LITHOURS_CHECKS_MODULES "/spdx-expression-parse");
}

RunResult runBomValidator(const std::vector<std::string>& paths) {
  RunSpec node;
  node.program = "node";
  node.args = {LITHOURS_SOURCE_DIR "/scripts/checks/validate-bom.mjs", LITHOURS_CHECKS_MODULES};
  node.args.insert(node.args.end(), paths.begin(), paths.end());
  node.env = {hostPath()};
  return runProgram(node);
}

std::string hostPath() {
  const char* path = std::getenv("PATH");
  return "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin");
}

std::vector<std::string> scriptPackages(const std::vector<std::string>& uses) {
  // A PATH of dirname alone, which the script runs, so that it finds no npm.
  const std::string bin = scratchDir();
  std::filesystem::create_symlink("/usr/bin/dirname", bin + "/dirname");
  RunSpec spec;
  spec.program = "bash";
  spec.args = {LITHOURS_SOURCE_DIR "/scripts/packages.sh"};
  spec.args.insert(spec.args.end(), uses.begin(), uses.end());
  spec.env = {"PATH=" + bin};
  const RunResult r = runProgram(spec);
  removeScratch(bin);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::vector<std::string> packages;
  std::istringstream words(r.out);
  for (std::string word; words >> word;) packages.push_back(word);
  EXPECT_FALSE(packages.empty()) << "scripts/packages.sh lists no package for its uses";
  return packages;
}

RunSpec runChecks(const std::string& command, const std::vector<std::string>& args) {
  RunSpec spec;
  spec.program = "bash";
  // With bash -c, the first argument after the command text becomes $0, so the script's path
  // travels there and args begin at $1. The && keeps command from running when the script cannot
  // be sourced.
  spec.args = {"-c", "source \"$0\" && " + command, LITHOURS_SOURCE_DIR "/scripts/run-checks.sh"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.env = {"PATH=/usr/bin:/bin"};
  return spec;
}

void retryWhileTheDateMoves(const std::function<bool()>& attempt) {
  for (int n = 0; n < 3; ++n) {
    // A retry does not take back a failure that attempt has already added, so attempt has to find
    // out whether the date moved before it asserts anything.
    if (attempt()) return;
  }
  ADD_FAILURE() << "the date moved during every attempt";
}

std::vector<std::string> pinnedEnv(std::int64_t now, const std::string& tz,
                                   const std::optional<std::string>& home) {
  // The "@" makes libfaketime start the clock at now and let it run on, and FAKETIME_FMT=%s has
  // the number read as Unix seconds. The ASan option lets a sanitized build start although the
  // preloaded library comes before ASan's runtime.
  std::vector<std::string> env = {
      "TZ=" + tz,
      "LD_PRELOAD=" FAKETIME_LIB,
      "DYLD_INSERT_LIBRARIES=" FAKETIME_LIB,  // macOS
      "DYLD_FORCE_FLAT_NAMESPACE=1",
      "FAKETIME=@" + std::to_string(now),
      "FAKETIME_FMT=%s",
      "ASAN_OPTIONS=verify_asan_link_order=0",
  };
  if (home) env.push_back("HOME=" + *home);
  return env;
}

void removeScratch(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The error_code overload reports failure as -1 instead of throwing; a folder that is already
  // gone counts as 0 removed.
  if (fs::remove_all(dir, error) == static_cast<std::uintmax_t>(-1)) {
    // A folder without write permission keeps its entries from anyone but root.
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
      // The permission is added before the increment that descends into the folder, so locked
      // folders nested in each other open one after another.
      if (it->is_directory(error))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(dir, error);
  }
  EXPECT_FALSE(fs::exists(dir)) << "the test's folder is left: " << dir;
}

std::string scratchDir() {
  // An array, not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char pattern[] = "/tmp/lithours-test-XXXXXX";
  check(mkdtemp(pattern) != nullptr, "mkdtemp");
  return pattern;
}

void makeStore(const std::string& path, const std::vector<std::string>& statements) {
  // The table is created first, so path must not already hold a ZOBJECT table: the CREATE would
  // fail and runSql would throw.
  runSql(path, std::string(kTable) + joined(statements));
}

void makeWalCopy(const std::string& dir, const std::vector<std::string>& inStore,
                 const std::vector<std::string>& inWal) {
  const std::string live = scratchDir();
  const std::string path = live + "/knowledgeC.db";
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "open live store");
  // TRUNCATE folds the WAL into the store file and empties it; with the automatic checkpoint
  // off, what follows stays in the WAL for as long as the writer keeps the store open.
  std::string failure = execSql(
      db, "PRAGMA journal_mode=WAL;" + std::string(kTable) + joined(inStore) +
              "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint=0;" + joined(inWal));
  if (failure.empty()) {
    // The copy has to come before sqlite3_close, since closing the last connection folds the WAL
    // into the store and deletes it. The empty suffix copies the store file itself.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::copy_file(path + suffix, dir + "/knowledgeC.db" + suffix,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  sqlite3_close(db);
  std::filesystem::remove_all(live);
  // Thrown only now, so that a failed statement leaves neither the open store nor its folder
  // behind.
  if (!failure.empty()) throw std::runtime_error("make WAL copy: " + failure);
}

std::string streamRow(std::string_view stream, int value, double startUnix, double endUnix) {
  char sql[512];
  // The store counts seconds from Unix time 978307200, so 1780358400 is written as 802051200. The
  // precision in %.*s is needed because a string_view need not end in a null, and %.17g keeps
  // every bit of a double.
  std::snprintf(sql, sizeof sql,
                "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE, ZENDDATE)"
                " VALUES ('%.*s', %d, %.17g, %.17g)",
                static_cast<int>(stream.size()), stream.data(), value, startUnix - 978307200.0,
                endUnix - 978307200.0);
  return sql;
}

std::string litRow(double startUnix, double endUnix) {
  return streamRow("/display/isBacklit", 1, startUnix, endUnix);
}

void report(const std::string& key, long value) {
  const char* path = std::getenv("LITHOURS_ROBUSTNESS_REPORT");
  if (path == nullptr || *path == '\0') return;
  std::ofstream out(path, std::ios::app);
  out << key << ' ' << value << '\n';
}

bool runAsUnprivileged(RunSpec& spec, const std::string& dir) {
  // The source and build trees may lie in a folder that only their owner may enter, as a
  // clone under a home of mode 0700 does: what the user runs comes from the test's own folder.
  spec.unreachable = {LITHOURS_SOURCE_DIR, LITHOURS_BUILD_DIR};
  if (geteuid() != 0) return true;
  std::vector<std::string> launcher = {"setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups", "env"};
  // Probed once per process and remembered. The probe runs before any variable joins launcher, so
  // it tests setpriv and env alone.
  static const bool setprivWorks = [&] {
    RunSpec probe;
    probe.launcher = launcher;
    probe.program = "true";
    return runProgram(probe).exitStatus == 0;
  }();
  if (!setprivWorks) return false;
  // libfaketime, preloaded into setpriv, would share its clock through memory that root owns
  // and the user may not open: it is preloaded past setpriv, by env(1).
  std::erase_if(spec.env, [&](const std::string& variable) {
    if (!variable.starts_with("LD_PRELOAD=")) return false;
    launcher.push_back(variable);
    return true;
  });
  spec.launcher = std::move(launcher);
  if (spec.program.empty()) spec.program = toolCopyIn(dir);
  return true;
}

std::string toolCopyIn(const std::string& dir) {
  const std::string path = dir + "/lithours";
  std::filesystem::copy_file(LITHOURS_BIN, path, std::filesystem::copy_options::overwrite_existing);
  // Mode 0755 covers the file alone; dir must also let the other user in, and mkdtemp makes
  // folders with mode 0700.
  std::filesystem::permissions(path, std::filesystem::perms(0755));
  return path;
}

// Consumes text from the front, piece by piece, so a row or cell that is missing, extra or out of
// order fails at once.
bool isHourRows(std::string_view text) {
  for (int hour = 0; hour < 24; ++hour) {
    char label[16];
    std::snprintf(label, sizeof label, "%02d ", hour);
    if (!text.starts_with(label)) return false;
    text.remove_prefix(3);
    for (int day = 0; day < 30; ++day) {
      if (!text.starts_with("\x1b[48;2;")) return false;
      text.remove_prefix(7);
      bool matched = false;
      for (std::string_view shade : kShades) {
        // Requiring the "m" right after the shade rules out a longer number that merely begins
        // like one. The tail is 7 bytes, so an unlit cell takes 7 + 8 + 7 = 22 bytes.
        if (text.starts_with(shade) && text.substr(shade.size()).starts_with("m  \x1b[0m")) {
          text.remove_prefix(shade.size() + 7);
          matched = true;
          break;
        }
      }
      if (!matched) return false;
    }
    if (!text.starts_with('\n')) return false;
    text.remove_prefix(1);
  }
  // Anything after the row of hour 23 makes the answer false, so callers pass the rows alone.
  return text.empty();
}
