#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "fatal_line.h"

#ifdef LITHOURS_COVERAGE
extern "C" void __gcov_dump();  // GCC's: writes the coverage counts
#endif

namespace platform {

void initProcess() {
  // open() takes the lowest free descriptor, so going upwards fills exactly the closed ones.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int null = open("/dev/null", O_RDWR);
      if (null != fd && null >= 0) close(null);
    }
  }
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
}

int64_t nowSeconds() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

const absl::TimeZone& localZone() {
  static const absl::TimeZone zone = absl::LocalTimeZone();
  return zone;
}

const char* env(const char* name) {
  return std::getenv(name);
}

std::expected<void, std::string> writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return std::unexpected("write error: nothing was written");
    if (errno == EINTR) continue;
    // A descriptor that the parent left non-blocking: wait until it takes more, as a blocking
    // one would have waited inside write().
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd ready = {fd, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    // SIGPIPE is unblocked at its default disposition, so EPIPE is seen only if something
    // changed that since: the broken pipe still ends the process by its signal.
    if (errno == EPIPE) raise(SIGPIPE);
    return std::unexpected(std::string("write error: ") + std::strerror(errno));
  }
  return {};
}

void fatal(std::string_view message) {
  const absl::CivilSecond now = localZone().At(absl::FromUnixSeconds(nowSeconds())).cs;
  (void)writeAll(STDERR_FILENO, fatalLine(now, message));  // nowhere is left to report to
#ifdef LITHOURS_COVERAGE
  // _exit runs no exit handler, where the counts are written otherwise; on one line, so that
  // the line is counted before they are written.
  __gcov_dump(), _exit(1);
#else
  _exit(1);
#endif
}

}  // namespace platform
