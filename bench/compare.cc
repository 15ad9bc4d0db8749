// lithours-compare RUNS -- TOOL... -- FLOOR...: runs the two commands in turn, RUNS times
// each, alternating which goes first, with standard output to /dev/null. Prints the median
// wall time of each, the median of the per-pair ratios tool / floor, and the peak resident
// memory of each.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double seconds;
  long maxRssKiB;
};

/// Peak resident memory in KiB: getrusage(2) gives it in KiB on Linux and the BSDs, in bytes
/// on macOS.
long maxRssKiB(const rusage& usage) {
#ifdef __APPLE__
  return usage.ru_maxrss / 1024;
#else
  return usage.ru_maxrss;
#endif
}

Sample runOnce(std::vector<char*>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage = {};
  wait4(pid, &status, 0, &usage);
  auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(), maxRssKiB(usage)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: lithours-compare RUNS -- TOOL... -- FLOOR...\n");
    return 2;
  }
  int runs = std::atoi(argv[1]);
  std::vector<char*> tool, floor;
  int i = 3;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) tool.push_back(argv[i]);
  for (++i; i < argc; ++i) floor.push_back(argv[i]);
  tool.push_back(nullptr);
  floor.push_back(nullptr);

  runOnce(tool);  // warm the page cache
  runOnce(floor);
  std::vector<double> toolTimes, floorTimes, ratios;
  long toolRss = 0, floorRss = 0;
  for (int run = 0; run < runs; ++run) {
    Sample a, b;
    if (run % 2 == 0) {
      a = runOnce(tool);
      b = runOnce(floor);
    } else {
      b = runOnce(floor);
      a = runOnce(tool);
    }
    toolTimes.push_back(a.seconds);
    floorTimes.push_back(b.seconds);
    ratios.push_back(a.seconds / b.seconds);
    toolRss = std::max(toolRss, a.maxRssKiB);
    floorRss = std::max(floorRss, b.maxRssKiB);
  }
  std::printf("runs                %d of each, alternating\n", runs);
  std::printf("median wall time    tool %.2f ms, floor %.2f ms\n", median(toolTimes) * 1e3,
              median(floorTimes) * 1e3);
  std::printf("median ratio        tool / floor = %.3f\n", median(ratios));
  std::printf("peak resident       tool %ld KiB, floor %ld KiB, difference %ld KiB\n", toolRss,
              floorRss, toolRss - floorRss);
  return 0;
}
