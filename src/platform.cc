#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "command.h"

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

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void fatal(std::string_view message) {
  const absl::CivilSecond now = localZone().At(absl::FromUnixSeconds(nowSeconds())).cs;
  writeAll(STDERR_FILENO, fatalLine(now, message));
  _exit(1);
}

}  // namespace platform
