#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

/// Throws what went wrong: what, then the system's text for error.
[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

/// Where the RANDOM parts of a pair's names come from (setPairIds).
PairIds& pairIds() {
  static PairIds ids = [] {
    static std::random_device random;
    return static_cast<unsigned>(random());
  };
  return ids;
}

/// The clock that libfaketime shares between the processes of one run, when the run's
/// environment pins one: a semaphore and a memory object named for this run alone, which it
/// names to them in FAKETIME_SHARED. Without it, libfaketime makes a pair in each process it
/// starts in, named by that process's pid, and leaves it behind when the process ends by _exit
/// or a signal, in the way of the next process given that pid; with it, none makes a pair of
/// its own, and the run's pair goes when the run ends.
///
/// The names are "/lithours-TAG-RANDOM-s" and "-m": TAG is the test script's run
/// (LITHOURS_RUN_TAG, 1 to 6 letters or digits; "x" without it), by which the script finds
/// the pairs that its run left, RANDOM 32 random bits in hex. Pids come round, so they are no
/// part of a name; a name that is taken, by a run going on now or by one killed before it
/// could remove its pair, is passed over for another. 27 bytes at most, within macOS's 31.
class SharedClock {
 public:
  explicit SharedClock(const std::vector<std::string>& env) {
    if (std::ranges::none_of(env,
                             [](const std::string& v) { return v.starts_with("FAKETIME="); })) {
      return;
    }
    const std::string prefix = "/lithours-" + runTag(std::getenv("LITHOURS_RUN_TAG")) + "-";
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      char id[9];
      std::snprintf(id, sizeof id, "%08x", pairIds()());
      semName_ = prefix + id + "-s";
      memName_ = prefix + id + "-m";
      // Any user may open both, for a run as another user, as setpriv makes it.
      sem_t* sem = sem_open(semName_.c_str(), O_CREAT | O_EXCL, 0666, 1);
      if (sem == SEM_FAILED) {
        if (errno != EEXIST || attempt == 9) fail("sem_open " + semName_, errno);
        continue;
      }
      sem_close(sem);
#ifdef __linux__
      chmod(("/dev/shm/sem." + semName_.substr(1)).c_str(), 0666);  // past the umask
#endif
      fd = shm_open(memName_.c_str(), O_CREAT | O_EXCL | O_RDWR, 0666);
      if (fd < 0) {
        const int error = errno;
        sem_unlink(semName_.c_str());
        if (error != EEXIST || attempt == 9) fail("shm_open " + memName_, error);
      }
    }
    // libfaketime maps a record of a few words there and expects it zeroed, as faketime(1)
    // leaves it; a page holds it.
    const bool sized = fchmod(fd, 0666) == 0 && ftruncate(fd, 4096) == 0;
    const int error = errno;
    close(fd);
    if (!sized) {
      unlink();
      fail("size " + memName_, error);
    }
  }
  ~SharedClock() {
    if (!semName_.empty()) unlink();
  }
  SharedClock(const SharedClock&) = delete;
  SharedClock& operator=(const SharedClock&) = delete;

  /// The variable that names the pair to libfaketime; "" when the run pins no clock.
  std::string variable() const {
    return semName_.empty() ? "" : "FAKETIME_SHARED=" + semName_ + " " + memName_;
  }

 private:
  void unlink() const {
    sem_unlink(semName_.c_str());
    shm_unlink(memName_.c_str());
  }

  std::string semName_, memName_;
};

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
  const size_t close = stat.rfind(')');
  ProcStat parsed = {};
  long ppid = 0;
  if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %ld %ld",
                                                &parsed.state, &ppid, &parsed.group) != 3) {
    return std::nullopt;
  }
  return parsed;
}

}  // namespace

std::string runTag(const char* given) {
  const std::string_view tag = given ? given : "";
  const bool valid = !tag.empty() && tag.size() <= 6 && std::ranges::all_of(tag, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
  return valid ? std::string(tag) : "x";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool isRunning(pid_t pid) {
  if (auto stat = procStat("/proc/" + std::to_string(pid))) return stat->state != 'Z';
  return kill(pid, 0) == 0 || errno == EPERM;  // no /proc here, or no such process
}

RunResult runAndReleaseWhenAsleep(RunSpec spec, const std::function<void()>& release,
                                  bool& releasedWhileRunning) {
  std::thread releaser;
  releasedWhileRunning = false;
  spec.started = [&](pid_t pid) {
    releaser = std::thread([&, pid] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      if (!waitUntilAsleep(pid, deadline) && !std::filesystem::exists("/proc/self/syscall")) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
      // Running now, the run waits for the lock, and cannot end before the release: once the
      // lock goes, it may end before any check after the release could see it running.
      releasedWhileRunning = isRunning(pid);
      release();
    });
  };
  RunResult result = runProgram(spec);
  if (releaser.joinable()) releaser.join();
  return result;
}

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
      if (!stat || stat->group != group || stat->state == 'Z') continue;
      any = true;
      // The number of the system call it is blocked in comes first.
      const long call = std::atol(readFile(entry.path().string() + "/syscall").c_str());
      if (isSleep(call)) return true;
    }
    if (!any) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

PairIds setPairIds(PairIds ids) {
  std::swap(pairIds(), ids);
  return ids;
}

namespace {

/// Throws when the program, the launcher, an argument, the working folder or a variable of the
/// environment names a path in one of the unreachable folders: the folder itself, or anything
/// under it. Where one lies in another, as a build folder in the source tree may, the innermost
/// that the word names is the one said.
void checkReachable(const RunSpec& spec) {
  std::vector<const std::string*> words = {&spec.program, &spec.cwd};
  for (const std::vector<std::string>* list : {&spec.launcher, &spec.args, &spec.env}) {
    for (const std::string& word : *list) words.push_back(&word);
  }
  for (const std::string* word : words) {
    std::string named;
    for (std::string folder : spec.unreachable) {
      while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
      for (size_t at = word->find(folder); at != std::string::npos;
           at = word->find(folder, at + 1)) {
        const size_t end = at + folder.size();
        if ((end == word->size() || (*word)[end] == '/') && folder.size() > named.size()) {
          named = folder;
        }
      }
    }
    if (!named.empty()) {
      throw std::runtime_error("the run names " + named +
                               ", which its user may not reach: " + *word);
    }
  }
}

/// The programs that the tests run and a minimal Debian system lacks, each with the Debian
/// package that brings it, as scripts/common.sh installs it.
constexpr std::pair<std::string_view, std::string_view> kProgramPackages[] = {
    {"sqlite3", "sqlite3"},
    {"faketime", "faketime"},
    {"man", "man-db"},
    {"tmux", "tmux"},
    {"mmdebstrap", "mmdebstrap"},
    {"mount", "mount"},
    {"lintian", "lintian"},
    {"diffoscope", "diffoscope-minimal"},
    {"qemu-x86_64", "qemu-user"},
    {"qemu-aarch64", "qemu-user"},
    {"qemu-aarch64-static", "qemu-user-static"},
    {"qemu-system-x86_64", "qemu-system-x86"},
    {"qemu-system-aarch64", "qemu-system-arm"},
    {"cpio", "cpio"},
    {"aarch64-linux-gnu-g++", "g++-aarch64-linux-gnu"},
    {"clang-format-19", "clang-format-19"},
    {"clang++-19", "clang-19"},
    {"cmake", "cmake"},
    {"git", "git"},
    {"file", "file"},
    {"strings", "binutils"},
    {"readelf", "binutils"},
    {"node", "nodejs"},
    {"npm", "npm"},
};

/// The Debian package of program, of kProgramPackages; "" for any other.
std::string_view packageOf(std::string_view program) {
  for (const auto& [name, package] : kProgramPackages) {
    if (name == program) return package;
  }
  return "";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> testProgramsAndPackages() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [name, package] : kProgramPackages) pairs.emplace_back(name, package);
  return pairs;
}

std::vector<std::string> testProgramPackages() {
  std::vector<std::string> packages;
  for (const auto& [name, package] : kProgramPackages) {
    if (std::ranges::find(packages, package) == packages.end()) packages.emplace_back(package);
  }
  return packages;
}

namespace {

std::string programPackage(std::string_view program) {
  const std::string_view package = packageOf(program);
  return package.empty() ? std::string()
                         : "(" + std::string(program) + " comes with the Debian package " +
                               std::string(package) + ")";
}

}  // namespace

std::string missingPrograms(std::string_view err) {
  std::string hints;
  while (!err.empty()) {
    const size_t end = err.find('\n');
    std::string_view line = err.substr(0, end);
    err.remove_prefix(end == std::string_view::npos ? err.size() : end + 1);
    // dash: "sh: 1: NAME: not found"; bash: "bash: line 1: NAME: command not found".
    for (std::string_view tail : {": command not found", ": not found"}) {
      if (!line.ends_with(tail)) continue;
      line.remove_suffix(tail.size());
      const size_t colon = line.rfind(": ");
      const std::string hint =
          programPackage(colon == std::string_view::npos ? line : line.substr(colon + 2));
      if (!hint.empty()) hints += hint + "\n";
      break;
    }
  }
  return hints;
}

RunResult runProgram(const RunSpec& spec) {
  checkReachable(spec);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(spec.timeoutSeconds);
  const SharedClock clock(spec.env);
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0) fail("pipe", errno);
  if (pipe(errPipe) != 0) {
    const int error = errno;
    close(outPipe[0]);
    close(outPipe[1]);
    fail("pipe", error);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto closed = [&spec](int fd) { return std::ranges::find(spec.closed, fd) != spec.closed.end(); };
  if (closed(0)) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (closed(1)) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (!spec.stdoutFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, spec.stdoutFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  }
  if (closed(2)) {
    posix_spawn_file_actions_addclose(&actions, 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  }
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
  // A group of its own: at the time limit the child is killed with everything it started.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  // A reader that is gone before the first write makes the result independent of timing.
  if (spec.stdoutReaderGone) close(outPipe[0]);
  if (spec.stdoutNonBlocking) {
#ifdef F_SETPIPE_SZ
    fcntl(outPipe[1], F_SETPIPE_SZ, 4096);  // fills after a few rows of the report
#endif
    fcntl(outPipe[1], F_SETFL, fcntl(outPipe[1], F_GETFL) | O_NONBLOCK);
  }

  std::vector<std::string> argv = spec.launcher;
  argv.push_back(spec.program.empty() ? LITHOURS_BIN : spec.program);
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argvPointers, envPointers;
  for (auto& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  std::vector<std::string> env = spec.env;
  if (const std::string shared = clock.variable(); !shared.empty()) env.push_back(shared);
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
  if (spawned != 0) {
    for (int fd : {outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    if (!spec.stdoutReaderGone) close(outPipe[0]);
    const std::string package = programPackage(argv[0]);
    fail("cannot start " + argv[0] + (package.empty() ? "" : " " + package), spawned);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (spec.started) spec.started(pid);

  RunResult result;
  std::vector<pollfd> fds = {{errPipe[0], POLLIN, 0}};
  if (!spec.stdoutReaderGone) fds.push_back({outPipe[0], POLLIN, 0});
  size_t open = fds.size();
  while (open > 0 && Clock::now() < deadline) {
    if (poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (pollfd& p : fds) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      size_t want = sizeof buffer;
      if (p.fd == outPipe[0] && spec.stdoutReadPauseMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(spec.stdoutReadPauseMs));
        want = 1024;
      }
      ssize_t n = read(p.fd, buffer, want);
      if (n <= 0) {
        close(p.fd);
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
  // A wait that fails is no exit status: it throws, after the group is ended.
  int status = 0;
  rusage usage = {};
  auto reap = [&](int options) {
    pid_t ended;
    while ((ended = wait4(pid, &status, options, &usage)) == -1 && errno == EINTR) {
    }
    if (ended == -1) {
      const int error = errno;
      kill(-pid, SIGKILL);
      fail("wait for " + argv[0], error);
    }
    return ended;
  };
  pid_t ended = 0;
  while ((ended = reap(WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (ended == 0) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);  // should it have left its group
    reap(0);
    result.timedOut = true;
  }
  // ru_maxrss is in KiB on Linux and the BSDs, in bytes on macOS (getrusage(2) of each).
#ifdef __APPLE__
  result.maxRssKiB = usage.ru_maxrss / 1024;
#else
  result.maxRssKiB = usage.ru_maxrss;
#endif
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (result.exitStatus == 127) result.err += missingPrograms(result.err);
  return result;
}
