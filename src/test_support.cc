/*
 * Runs a program as a child process with a time limit, collects its output, exit state and memory
 * use, and builds the SQLite stores that tests read. A caller fills a spec, usually with an
 * environment that pins the clock through libfaketime; runTool spawns the child in its own process
 * group, drains its pipes, reaps it and removes the shared-memory files left behind. Two helpers
 * build on that: one watches /proc to act once the child sleeps, the other puts a launcher in
 * front to drop root. Failing to start the child or to make a store throws, while the child's own
 * failure is reported in the result.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

constexpr const char* kTable =
    "CREATE TABLE ZOBJECT (Z_PK INTEGER PRIMARY KEY, ZSTREAMNAME VARCHAR,"
    " ZVALUEINTEGER INTEGER, ZSTARTDATE TIMESTAMP, ZENDDATE TIMESTAMP);";

// Ends each statement with ";", so callers may leave it out and more SQL can follow directly.
std::string joined(const std::vector<std::string>& statements) {
  std::string sql;
  for (const auto& s : statements) sql += s + ";";
  return sql;
}

constexpr const char* kShm = "/dev/shm";

/// The pid that names a file of libfaketime's in /dev/shm ("faketime_shm_PID" and
/// "sem.faketime_sem_PID"), or -1 for any other name.
pid_t faketimePid(const std::string& name) {
  // A name that has a prefix but more than digits after it is refused at once: "faketime_shm_123"
  // gives 123, "faketime_shm_12a" gives -1.
  for (std::string_view prefix : {"faketime_shm_", "sem.faketime_sem_"}) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    std::string_view digits = std::string_view(name).substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return -1;
    return static_cast<pid_t>(std::stol(std::string(digits)));
  }
  return -1;
}

/// The names of libfaketime's files in /dev/shm; none where there is no such folder.
std::set<std::string> faketimeFiles() {
  std::set<std::string> names;
  std::error_code error;
  // Given an error code, the constructor yields an end iterator instead of throwing when the
  // folder cannot be opened.
  for (const auto& entry : std::filesystem::directory_iterator(kShm, error)) {
    std::string name = entry.path().filename();
    // Zero is left out along with -1: kill() in isRunning would take it for the caller's own
    // process group.
    if (faketimePid(name) > 0) names.insert(std::move(name));
  }
  return names;
}

/// True if call is the number of a system call that sleeps for a time.
bool isSleep(long call) {
#ifdef SYS_nanosleep
  if (call == SYS_nanosleep) return true;
#endif
#ifdef SYS_clock_nanosleep
  if (call == SYS_clock_nanosleep) return true;
#endif
  (void)call;  // where neither is known
  return false;
}

/// A process's state letter and process group, from /proc/PID/stat: "pid (comm) state ppid
/// pgrp ...", where comm may hold blanks and brackets; nullopt when there is no such file.
struct ProcStat {
  char state;
  long group;
};
std::optional<ProcStat> procStat(const std::string& procDir) {
  const std::string stat = readFile(procDir + "/stat");
  // Searching from the end skips brackets inside comm: in "7 (a) b) S 1 7" the scan starts behind
  // the second ")" and reads S, 1 and 7. A process that is gone gives empty text and so no
  // bracket.
  const size_t close = stat.rfind(')');
  ProcStat parsed = {};
  long ppid = 0;
  if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %ld %ld",
                                                &parsed.state, &ppid, &parsed.group) != 3) {
    return std::nullopt;
  }
  return parsed;
}

/// Removes child's pair, and the files that appeared since before of processes that have
/// ended: those of the commands that a shell child ran.
void removeFaketimeFiles(pid_t child, const std::set<std::string>& before) {
  for (const std::string& name : faketimeFiles()) {
    pid_t pid = faketimePid(name);
    // The child's pair goes by its pid, even if the names were there before, as a reused pid would
    // have it. Other files must be new and their process ended, so those of a run still going on
    // in parallel stay.
    if (pid == child || (!before.contains(name) && !isRunning(pid))) {
      std::filesystem::remove(std::string(kShm) + "/" + name);
    }
  }
}

}  // namespace

bool isRunning(pid_t pid) {
  // A zombie keeps its /proc entry until it is reaped, so the state letter decides, not the mere
  // existence of the entry.
  if (auto stat = procStat("/proc/" + std::to_string(pid))) return stat->state != 'Z';
  // Signal 0 only asks whether the process exists; EPERM means that it does but belongs to another
  // user.
  return kill(pid, 0) == 0 || errno == EPERM;  // no /proc here, or no such process
}

std::string execSql(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // sqlite3_exec can fail without setting a text, in which case the general one for the code is
  // used; empty thus means success. The text is copied here, before it is freed.
  std::string message = rc == SQLITE_OK ? "" : error ? error : sqlite3_errstr(rc);
  sqlite3_free(error);
  return message;
}

void runSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // A failed open usually still leaves a handle, which carries the error text and has to be closed
  // too. So the text is copied first, then the handle closed, and only then does the function
  // throw.
  std::string failure =
      sqlite3_open(path.c_str(), &db) == SQLITE_OK ? execSql(db, sql) : sqlite3_errmsg(db);
  sqlite3_close(db);
  if (!failure.empty()) throw std::runtime_error(path + ": " + failure);
}

// Replaces any started hook that spec already has. releasedWhileRunning is written by the second
// thread and is valid once this function returns.
RunResult runAndReleaseWhenAsleep(RunSpec spec, const std::function<void()>& release,
                                  bool& releasedWhileRunning) {
  std::thread releaser;
  releasedWhileRunning = false;
  spec.started = [&](pid_t pid) {
    // The wait needs a thread of its own, since runTool calls the hook before it begins to drain
    // the pipes.
    releaser = std::thread([&, pid] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // Where /proc cannot show system calls, a fixed second stands in for seeing the child
      // asleep. Elsewhere false means that the group has ended or 20 seconds have passed, and
      // release follows at once.
      if (!waitUntilAsleep(pid, deadline) && !std::filesystem::exists("/proc/self/syscall")) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
      release();
      releasedWhileRunning = isRunning(pid);
    });
  };
  RunResult result = runTool(spec);
  // The thread uses locals and the caller's variables by reference, so it must end before this
  // function does.
  if (releaser.joinable()) releaser.join();
  return result;
}

bool lddSaysStatic(const RunResult& ldd) {
  return ldd.exitStatus == 1 && ldd.out + ldd.err == "\tnot a dynamic executable\n";
}

// Looks every 5 ms for a group member blocked in a timed sleep. False covers three cases that the
// caller cannot tell apart: /proc lacks the information, no live member is left, or the deadline
// has passed.
bool waitUntilAsleep(pid_t group, std::chrono::steady_clock::time_point deadline) {
  namespace fs = std::filesystem;
  if (!fs::exists("/proc/self/syscall")) return false;
  while (std::chrono::steady_clock::now() < deadline) {
    bool any = false;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const auto stat = procStat(entry.path().string());
      // Zombies do not count as members, or an ended child not yet reaped would keep the loop
      // going until the deadline.
      if (!stat || stat->group != group || stat->state == 'Z') continue;
      any = true;
      // The number of the system call it is blocked in comes first.
      const long call = std::atol(readFile(entry.path().string() + "/syscall").c_str());
      // An unreadable file and the word "running" both turn into 0, which is neither sleep call.
      if (isSleep(call)) return true;
    }
    if (!any) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::vector<std::string> pinnedEnv(std::int64_t now, const std::string& tz,
                                   const std::optional<std::string>& home) {
  // This is the child's whole environment, as runTool adds nothing of the parent's: HOME is unset
  // unless given. The "@" lets the clock run on from now instead of standing still.
  // AddressSanitizer would otherwise refuse to start with another library preloaded ahead of its
  // runtime.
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

RunResult runTool(const RunSpec& spec) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(spec.timeoutSeconds);
  // Taken before the spawn, so that files added during the run can be told from older ones.
  const std::set<std::string> faketimeBefore = faketimeFiles();
  int outPipe[2], errPipe[2];
  check(pipe(outPipe) == 0 && pipe(errPipe) == 0, "pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // When stdout is closed or goes to a file, the child keeps no write end of the pipe, so the read
  // loop sees its end at once and result.out stays empty.
  if (spec.closeStdout) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (!spec.stdoutFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, spec.stdoutFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // Actions run in the order they were added: a relative stdoutFile has already been opened from
  // the parent's folder by now.
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
  // The originals are closed after they were copied to 1 and 2. A read end left open in the child
  // would keep its writes from failing once the real reader is gone.
  for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t mask;
  sigemptyset(&mask);
  if (spec.sigpipeBlocked) sigaddset(&mask, SIGPIPE);
  // The mask replaces the inherited one, so signals that the test process blocks are not blocked
  // in the child.
  posix_spawnattr_setsigmask(&attributes, &mask);
  // A group of its own: at the time limit the child is killed with everything it started.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  // A reader that is gone before the first write makes the result independent of timing.
  if (spec.stdoutReaderGone) close(outPipe[0]);
  if (spec.stdoutNonBlocking) {
#ifdef F_SETPIPE_SZ
    fcntl(outPipe[1], F_SETPIPE_SZ, 4096);  // fills after a few rows of the report
#endif
    // The flag belongs to the open pipe end, which dup2 shares, so the child's stdout becomes
    // non-blocking as well.
    fcntl(outPipe[1], F_SETFL, fcntl(outPipe[1], F_GETFL) | O_NONBLOCK);
  }

  // With a launcher, its first word becomes argv[0] and is what gets spawned; the program and its
  // arguments follow as the launcher's own arguments.
  std::vector<std::string> argv = spec.launcher;
  argv.push_back(spec.program.empty() ? LITHOURS_BIN : spec.program);
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argvPointers, envPointers;
  // The pointers refer to the strings' own buffers, so argv and env must not change before the
  // spawn.
  for (auto& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  std::vector<std::string> env = spec.env;
  for (auto& e : env) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);

  // An ignored disposition is inherited across exec; the parent's is restored right after.
  struct sigaction previous = {};
  if (spec.sigpipeIgnored) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
  }
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(),
                             envPointers.data());
  if (spec.sigpipeIgnored) sigaction(SIGPIPE, &previous, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Checked only now because it throws: the signal disposition is restored and the spawn objects
  // are freed by this point.
  check(spawned == 0, "posix_spawn");
  // While the parent holds a write end, reading would never reach the end of the output.
  close(outPipe[1]);
  close(errPipe[1]);
  // The hook runs on this thread, so the time it takes counts against the deadline and delays the
  // reading.
  if (spec.started) spec.started(pid);

  RunResult result;
  std::vector<pollfd> fds = {{errPipe[0], POLLIN, 0}};
  if (!spec.stdoutReaderGone) fds.push_back({outPipe[0], POLLIN, 0});
  size_t open = fds.size();
  while (open > 0 && Clock::now() < deadline) {
    // The 100 ms limit brings the loop back to the deadline check even when the child is silent.
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (pollfd& p : fds) {
      // A hang-up may come without POLLIN once the writer is gone; the read that then returns 0 is
      // what retires the entry.
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      size_t want = sizeof buffer;
      // A pause before each small read makes a slow reader, so the child can run into a full pipe.
      if (p.fd == outPipe[0] && spec.stdoutReadPauseMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(spec.stdoutReadPauseMs));
        want = 1024;
      }
      ssize_t n = read(p.fd, buffer, want);
      if (n <= 0) {
        close(p.fd);
        // poll() ignores negative descriptors, so an ended stream can keep its place while open
        // counts those that are left.
        p.fd = -1;
        --open;
        continue;
      }
      (p.fd == errPipe[0] ? result.err : result.out).append(buffer, static_cast<size_t>(n));
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  // The streams may close long before the exit, or never: the wait has the same deadline.
  int status = 0;
  rusage usage = {};
  pid_t ended = 0;
  while ((ended = wait4(pid, &status, WNOHANG, &usage)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (ended == 0) {
    // The group's number is the child's pid, as it was spawned with group 0. SIGKILL cannot be
    // caught, so the wait that follows may block without a limit of its own.
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);  // should it have left its group
    wait4(pid, &status, 0, &usage);
    result.timedOut = true;
  }
  // Comes after the reaping, because the child's pair is removed without asking whether it still
  // runs.
  removeFaketimeFiles(pid, faketimeBefore);
  result.maxRssKiB = usage.ru_maxrss;
  // At most one of the two applies; the other field keeps its initial value.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string scratchDir() {
  // mkdtemp writes the chosen name over the X's in this array, which is then copied into the
  // returned string. Removing the folder is up to the caller.
  char pattern[] = "/tmp/lithours-test-XXXXXX";
  check(mkdtemp(pattern) != nullptr, "mkdtemp");
  return pattern;
}

void makeStore(const std::string& path, const std::vector<std::string>& statements) {
  // The file must not have a ZOBJECT table yet, or CREATE TABLE fails and this throws.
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
    // The copy is made while the connection is open: closing the last one would fold the WAL into
    // the store and delete it, and the inWal rows would no longer be in the WAL.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::copy_file(path + suffix, dir + "/knowledgeC.db" + suffix,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  sqlite3_close(db);
  std::filesystem::remove_all(live);
  if (!failure.empty()) throw std::runtime_error("make WAL copy: " + failure);
}

std::string streamRow(std::string_view stream, int value, double startUnix, double endUnix) {
  char sql[512];
  // Unix seconds are shifted to the store's scale: 978307260 is written as 60. 17 digits carry a
  // double through text unchanged, and the explicit length is needed because a string_view need
  // not end in a null byte. The stream goes in unescaped, so it must hold no quote mark.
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

std::string readFile(const std::string& path) {
  // A file that cannot be opened gives empty text and no error; the /proc readers count on this
  // when a process vanishes between listing and reading.
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void report(const std::string& key, long value) {
  const char* path = std::getenv("LITHOURS_ROBUSTNESS_REPORT");
  // Without the variable, or with an empty one, nothing is written; otherwise lines from
  // successive runs add up in the file.
  if (path == nullptr || *path == '\0') return;
  std::ofstream out(path, std::ios::app);
  out << key << ' ' << value << '\n';
}

// False means that root cannot be dropped here, and spec is then unchanged. True means that spec
// is ready to run, unaltered if the tests do not run as root.
bool runAsUnprivileged(RunSpec& spec, const std::string& dir) {
  if (geteuid() != 0) return true;
  std::vector<std::string> launcher = {"setpriv", "--reuid=65534", "--regid=65534",
                                       "--clear-groups", "env"};
  // Probed once per process and then remembered. The lambda uses launcher only during that first
  // call, before the preload variables are added to it.
  static const bool setprivWorks = [&] {
    RunSpec probe;
    probe.launcher = launcher;
    probe.program = "true";
    return runTool(probe).exitStatus == 0;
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
  // A program that the caller named stays as it is; otherwise a copy in dir, made readable and
  // executable for everyone, takes the tool's place.
  if (spec.program.empty()) spec.program = toolCopyIn(dir);
  return true;
}

std::string toolCopyIn(const std::string& dir) {
  const std::string path = dir + "/lithours";
  std::filesystem::copy_file(LITHOURS_BIN, path, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(path, std::filesystem::perms(0755));
  return path;
}

// Each part that matches is cut off the front, so text must be exactly 24 rows of 30 cells: a
// missing cell, an unknown shade or anything after the last newline gives false.
bool isHourRows(std::string_view text) {
  static const std::string_view kShades[] = {"22;27;34", "25;104;52", "36;140;62", "46;175;73",
                                             "57;211;83"};
  for (int hour = 0; hour < 24; ++hour) {
    char label[8];
    std::snprintf(label, sizeof label, "%02d ", hour);
    if (!text.starts_with(label)) return false;
    text.remove_prefix(3);
    for (int day = 0; day < 30; ++day) {
      if (!text.starts_with("\x1b[48;2;")) return false;
      text.remove_prefix(7);
      bool matched = false;
      for (std::string_view shade : kShades) {
        // The "m" right behind the shade guards against longer numbers: "22;27;345" does not pass
        // for "22;27;34". The tail, with its two blanks and the reset, is the 7 bytes removed
        // along with the shade.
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
  return text.empty();
}
