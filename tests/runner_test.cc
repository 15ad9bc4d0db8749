#include "runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "fixtures.h"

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

// A child that sleeps, with a grandchild that sleeps too: both are ended at the limit, not when
// they finish sleeping, whether the grandchild holds the streams open, so that reading them
// meets the limit, or the streams close at once, so that the wait for the exit meets it.
TEST_F(Runner, EndsAChildAndItsGroupAtTheLimit) {
  for (const char* command : {
           "sleep 60 & echo $! > grandchild; exec >&- 2>&-; sleep 60",
           "sleep 60 >/dev/null 2>&1 & echo $! > grandchild; exec >&- 2>&-; sleep 60",
       }) {
    SCOPED_TRACE(command);
    RunSpec spec = shell(command);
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
}

TEST_F(Runner, AChildThatEndsInTimeIsNotKilled) {
  RunResult r = runTool(shell("exec >&-; sleep 0.2; exit 3"));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 3);
}

// The tool on its fatal path ends by _exit, and by SIGPIPE on a pipe without reader; neither
// runs libfaketime's cleanup. The runner removes the pair of its child, and those that the
// processes a shell child started made of their own. Each run waits on a locked store, so
// that its pair can be seen while it runs.
TEST_F(Runner, LeavesNoFilesOfLibfaketime) {
  if (!std::filesystem::exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm here (not Linux)";
  if (!std::filesystem::exists("/proc/self/syscall")) GTEST_SKIP() << "no /proc here (not Linux)";
  const std::string store = dir_ + "/k.db";
  makeStore(store);
  auto pairOf = [](pid_t pid) {
    const std::string id = std::to_string(pid);
    return std::filesystem::exists("/dev/shm/faketime_shm_" + id) ||
           std::filesystem::exists("/dev/shm/sem.faketime_sem_" + id);
  };
  sqlite3* holder = nullptr;
  auto lock = [&] {
    ASSERT_EQ(sqlite3_open(store.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(execSql(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE"), "");
  };
  pid_t child = 0;
  bool seen = false;
  auto seePair = [&](pid_t pid) {
    child = pid;
    seen = waitUntilAsleep(pid, Clock::now() + std::chrono::seconds(20)) && pairOf(pid);
  };

  lock();
  RunSpec fatal;
  fatal.args = {store + "?_pragma=busy_timeout(500)"};
  fatal.env = pinnedEnv(kPinnedNow, "UTC", dir_);
  fatal.started = seePair;
  RunResult r = runTool(fatal);
  sqlite3_close(holder);
  ASSERT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_TRUE(r.err.ends_with(" database is locked (5) (SQLITE_BUSY)\n")) << r.err;
  EXPECT_TRUE(seen) << "the pair of the run on the fatal path";
  EXPECT_FALSE(pairOf(child)) << "fatal path";

  lock();
  RunSpec broken = fatal;
  broken.args = {store + "?_pragma=busy_timeout(20000)"};
  broken.stdoutReaderGone = true;
  broken.started = [&](pid_t pid) {
    seePair(pid);
    sqlite3_close(holder);
  };
  ASSERT_EQ(runTool(broken).signal, SIGPIPE);
  EXPECT_TRUE(seen) << "the pair of the run on a broken pipe";
  EXPECT_FALSE(pairOf(child)) << "broken pipe";

  // A process under a faked shell shares the shell's pair, which libfaketime names to it in
  // FAKETIME_SHARED; without that it makes a pair of its own. The shell prints the pid of the
  // tool it ran that way, which ended on its fatal path, and whether the tool left its pair.
  RunSpec nested = shell(std::string("env -u FAKETIME_SHARED HOME= ") + LITHOURS_BIN +
                         " & tool=$!; wait $tool; echo $tool;"
                         " [ -e /dev/shm/faketime_shm_$tool ] && echo left");
  RunResult shellRun = runTool(nested);
  const pid_t tool = std::atoi(shellRun.out.c_str());
  ASSERT_GT(tool, 0) << shellRun.out << shellRun.err;
  EXPECT_EQ(shellRun.out, std::to_string(tool) + "\nleft\n") << "the tool left its pair";
  EXPECT_FALSE(pairOf(tool)) << "a tool that a shell ran";
}

TEST_F(Runner, AFailedStartNamesTheProgram) {
  RunSpec spec;
  spec.program = dir_ + "/missing";
  try {
    runTool(spec);
    ADD_FAILURE() << "a program that is not there ran";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot start " + dir_ + "/missing: No such file or directory");
  }
}

// With SIGCHLD ignored, the system reaps the child itself and the wait for it fails: that is
// a failure of the run, not an exit status of 0.
TEST_F(Runner, AFailedWaitIsAFailure) {
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &previous);
  std::string failure;
  try {
    runTool(shell("exit 0"));
  } catch (const std::runtime_error& e) {
    failure = e.what();
  }
  sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(failure, "wait for /bin/sh: No child processes");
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
