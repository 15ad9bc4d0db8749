// The runner of the tests that start the tool: its time limit holds whatever the child does,
// and no run leaves libfaketime's files behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

class Runner : public testing::Test {
 protected:
  void SetUp() override { dir_ = scratchDir(); }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  /// A shell command run with the tool's pinned environment.
  RunSpec shell(const std::string& command) const {
    RunSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", command};
    spec.env = pinnedEnv(kPinnedNow, "UTC", dir_);
    spec.env.push_back("PATH=/usr/bin:/bin");
    spec.cwd = dir_;
    return spec;
  }

  std::string dir_;
};

// A child that closes its streams and sleeps, with a grandchild that sleeps too: both are
// ended at the limit, not when they finish sleeping.
TEST_F(Runner, EndsAChildAndItsGroupAtTheLimit) {
  RunSpec spec = shell("sleep 60 & echo $! > grandchild; exec >&- 2>&-; sleep 60");
  spec.timeoutSeconds = 2;
  const Clock::time_point started = Clock::now();
  RunResult r = runTool(spec);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.signal, SIGKILL);
  const pid_t grandchild = std::atoi(readFile(dir_ + "/grandchild").c_str());
  ASSERT_GT(grandchild, 0);
  for (int i = 0; i < 500 && isRunning(grandchild); ++i) usleep(10000);
  EXPECT_FALSE(isRunning(grandchild)) << "the grandchild " << grandchild << " still runs";
}

TEST_F(Runner, AChildThatEndsInTimeIsNotKilled) {
  RunResult r = runTool(shell("exec >&-; sleep 0.2; exit 3"));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 3);
}

// The tool on its fatal path ends by _exit, and by SIGPIPE on a pipe without reader; neither
// runs libfaketime's cleanup. The runner removes the pair of its child, and those that the
// processes a shell child started made of their own.
TEST_F(Runner, LeavesNoFilesOfLibfaketime) {
  makeStore(dir_ + "/k.db");
  auto pairOf = [](pid_t pid) {
    const std::string id = std::to_string(pid);
    return std::filesystem::exists("/dev/shm/faketime_shm_" + id) ||
           std::filesystem::exists("/dev/shm/sem.faketime_sem_" + id);
  };
  if (!std::filesystem::exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";

  pid_t child = 0;
  RunSpec fatal;
  fatal.env = pinnedEnv(kPinnedNow, "UTC", std::nullopt);
  fatal.started = [&child](pid_t pid) { child = pid; };
  RunResult r = runTool(fatal);
  ASSERT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_FALSE(pairOf(child)) << "fatal path";

  RunSpec broken;
  broken.args = {dir_ + "/k.db"};
  broken.env = pinnedEnv(kPinnedNow, "UTC", dir_);
  broken.stdoutReaderGone = true;
  broken.started = fatal.started;
  ASSERT_EQ(runTool(broken).signal, SIGPIPE);
  EXPECT_FALSE(pairOf(child)) << "broken pipe";

  // A process under a faked shell shares the shell's pair, which libfaketime names to it in
  // FAKETIME_SHARED; without that it makes a pair of its own. The shell prints the pid of the
  // tool it ran that way, which ended on its fatal path.
  RunSpec nested = shell(std::string("env -u FAKETIME_SHARED HOME= ") + LITHOURS_BIN +
                         " & tool=$!; wait $tool; echo $tool");
  RunResult shellRun = runTool(nested);
  const pid_t tool = std::atoi(shellRun.out.c_str());
  ASSERT_GT(tool, 0) << shellRun.out << shellRun.err;
  EXPECT_FALSE(pairOf(tool)) << "a tool that a shell ran";
}

TEST_F(Runner, SeesASleepingGroup) {
  RunSpec sleeper = shell("exec sleep 2");
  bool asleep = false;
  sleeper.started = [&asleep](pid_t pid) {
    asleep = waitUntilAsleep(pid, Clock::now() + std::chrono::seconds(20));
  };
  runTool(sleeper);
  if (!std::filesystem::exists("/proc/self/syscall")) GTEST_SKIP() << "no /proc here";
  EXPECT_TRUE(asleep);

  RunSpec busy = shell("i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done");
  bool seen = true;
  busy.started = [&seen](pid_t pid) {
    seen = waitUntilAsleep(pid, Clock::now() + std::chrono::seconds(20));
  };
  runTool(busy);
  EXPECT_FALSE(seen) << "a group that never sleeps, until it ends";
}

}  // namespace
