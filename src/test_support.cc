#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

std::vector<std::string> pinnedEnv(std::int64_t now, const std::string& tz,
                                   const std::optional<std::string>& home) {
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
  int outPipe[2], errPipe[2];
  check(pipe(outPipe) == 0 && pipe(errPipe) == 0, "pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.closeStdout) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (!spec.stdoutFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, spec.stdoutFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.cwd.c_str());
  for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t mask;
  sigemptyset(&mask);
  if (spec.sigpipeBlocked) sigaddset(&mask, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

  // A reader that is gone before the first write makes the result independent of timing.
  if (spec.stdoutReaderGone) close(outPipe[0]);

  std::vector<std::string> argv = {LITHOURS_BIN};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argvPointers, envPointers;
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
  int spawned = posix_spawn(&pid, LITHOURS_BIN, &actions, &attributes, argvPointers.data(),
                            envPointers.data());
  if (spec.sigpipeIgnored) sigaction(SIGPIPE, &previous, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  check(spawned == 0, "posix_spawn");
  close(outPipe[1]);
  close(errPipe[1]);

  RunResult result;
  std::vector<pollfd> fds = {{errPipe[0], POLLIN, 0}};
  if (!spec.stdoutReaderGone) fds.push_back({outPipe[0], POLLIN, 0});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t open = fds.size();
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (pollfd& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open;
        continue;
      }
      (p.fd == errPipe[0] ? result.err : result.out).append(buffer, static_cast<size_t>(n));
    }
  }
  if (open > 0) kill(pid, SIGKILL);
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  rusage usage = {};
  wait4(pid, &status, 0, &usage);
  result.maxRssKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string scratchDir() {
  char pattern[] = "/tmp/lithours-test-XXXXXX";
  check(mkdtemp(pattern) != nullptr, "mkdtemp");
  return pattern;
}

void makeStore(const std::string& path, const std::vector<std::string>& statements) {
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "open store");
  std::string sql =
      "CREATE TABLE ZOBJECT (Z_PK INTEGER PRIMARY KEY, ZSTREAMNAME VARCHAR,"
      " ZVALUEINTEGER INTEGER, ZSTARTDATE TIMESTAMP, ZENDDATE TIMESTAMP);";
  for (const auto& s : statements) sql += s + ";";
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("make store: " + message);
}

std::string litRow(double startUnix, double endUnix) {
  char sql[256];
  std::snprintf(sql, sizeof sql,
                "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE, ZENDDATE)"
                " VALUES ('/display/isBacklit', 1, %.17g, %.17g)",
                startUnix - 978307200.0, endUnix - 978307200.0);
  return sql;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void report(const std::string& key, long value) {
  const char* path = std::getenv("LITHOURS_ROBUSTNESS_REPORT");
  if (path == nullptr || *path == '\0') return;
  std::ofstream out(path, std::ios::app);
  out << key << ' ' << value << '\n';
}
