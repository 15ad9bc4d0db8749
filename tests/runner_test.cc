#include "runner.h"

#include <absl/strings/str_split.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;

/// kPinnedNow in UTC, as a fatal line begins.
const std::string kPinnedTime = "2026/06/02 11:00:00 ";

/// The pair that a running process was given, by FAKETIME_SHARED ("/SEM /SHM"): its two files
/// under /dev/shm, or none.
std::vector<std::string> sharedPairOf(pid_t pid) {
  const std::vector<std::string> environment =
      absl::StrSplit(readFile("/proc/" + std::to_string(pid) + "/environ"), '\0');
  for (const std::string& variable : environment) {
    const std::vector<std::string> names = absl::StrSplit(variable, absl::ByAnyChar("= "));
    if (names.size() == 3 && names[0] == "FAKETIME_SHARED") {
      return {"/dev/shm/sem." + names[1].substr(1), "/dev/shm/" + names[2].substr(1)};
    }
  }
  return {};
}

/// The pair of a process that the runner has just started (sharedPairOf), once its program
/// has begun: within a second, or none.
std::vector<std::string> awaitSharedPair(pid_t pid) {
  std::vector<std::string> pair = sharedPairOf(pid);
  for (int tries = 0; pair.empty() && tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pair = sharedPairOf(pid);
  }
  return pair;
}

class Runner : public ScratchTest {
 protected:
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
    RunResult r = runProgram(spec);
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
  RunResult r = runProgram(shell("exec >&-; sleep 0.2; exit 3"));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 3);
}

// The tool on its fatal path ends by _exit, and by SIGPIPE on a pipe without reader; neither
// runs libfaketime's clean-up, which would remove a pair of files that it made for itself.
// Every process of a run shares the run's pair instead, which is there while the run goes and
// gone when it has ended; none has a pair of its own. Each run waits on a locked store, so
// that it can be looked at while it runs: libfaketime is mapped in it, and the time of its
// fatal line is the pinned one, so that a run without libfaketime, which would leave no pair
// either, fails here.
TEST_F(Runner, LeavesNoFilesOfLibfaketime) {
  if (!std::filesystem::exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm here (not Linux)";
  if (!std::filesystem::exists("/proc/self/syscall")) GTEST_SKIP() << "no /proc here (not Linux)";
  namespace fs = std::filesystem;
  const std::string store = dir_ + "/k.db";
  makeStore(store);
  sqlite3* holder = nullptr;
  auto lock = [&] {
    ASSERT_EQ(sqlite3_open(store.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(execSql(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE"), "");
  };
  struct Seen {
    pid_t child = 0;
    std::vector<std::string> shared;  // the run's pair, each file there while the run went
    bool own = true;                  // the child had a pair of its own
    bool preloaded = false;           // libfaketime was mapped in the child
  };
  auto look = [&](Seen& seen, pid_t pid) {
    seen.child = pid;
    if (!waitUntilAsleep(pid, Clock::now() + std::chrono::seconds(20))) return;
    seen.shared = sharedPairOf(pid);
    for (const std::string& file : seen.shared) {
      if (!fs::exists(file)) seen.shared.clear();
    }
    // A pair of the child's own is one it maps: a file of that name may be there already, left
    // by an ended process that had the same pid.
    const std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps");
    seen.own = maps.find("/dev/shm/faketime_shm_") != std::string::npos;
    seen.preloaded = maps.find("libfaketime") != std::string::npos;
  };
  auto expectNoneLeft = [&](const Seen& seen, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(seen.shared.size(), 2u) << "the run's pair, while it ran";
    EXPECT_FALSE(seen.own) << "a pair of the child's own";
    EXPECT_TRUE(seen.preloaded) << "libfaketime, in the child";
    for (const std::string& file : seen.shared) EXPECT_FALSE(fs::exists(file)) << file;
  };

  lock();
  Seen fatalSeen;
  RunSpec fatal;
  fatal.args = {store + "?_pragma=busy_timeout(500)"};
  fatal.env = pinnedEnv(kPinnedNow, "UTC", dir_);
  fatal.started = [&](pid_t pid) { look(fatalSeen, pid); };
  RunResult r = runProgram(fatal);
  sqlite3_close(holder);
  ASSERT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_EQ(r.err, kPinnedTime + "database is locked (5) (SQLITE_BUSY)\n");
  expectNoneLeft(fatalSeen, "fatal path");

  lock();
  Seen brokenSeen;
  RunSpec broken = fatal;
  broken.args = {store + "?_pragma=busy_timeout(20000)"};
  broken.stdoutReaderGone = true;
  broken.started = [&](pid_t pid) {
    look(brokenSeen, pid);
    sqlite3_close(holder);
  };
  ASSERT_EQ(runProgram(broken).signal, SIGPIPE);
  expectNoneLeft(brokenSeen, "broken pipe");

  // A tool that a shell of the run started, which ends on its fatal path: the shell prints its
  // pid, and whether it left a pair of its own, made after the shell started.
  const std::string marker = dir_ + "/started";
  RunResult shellRun =
      runProgram(shell(": > " + marker + "; HOME= " + LITHOURS_BIN +
                       " & tool=$!; wait $tool; echo $tool; find /dev/shm -maxdepth 1"
                       " -name \"faketime_shm_$tool\" -newer " +
                       marker + " | grep -q . && echo left"));
  const pid_t tool = std::atoi(shellRun.out.c_str());
  ASSERT_GT(tool, 0) << shellRun.out << shellRun.err;
  EXPECT_EQ(shellRun.out, std::to_string(tool) + "\n") << "the tool left its pair";
  EXPECT_TRUE(shellRun.err.starts_with(kPinnedTime)) << shellRun.err;
  if (shellRun.out.ends_with("left\n")) {  // should the check fail
    fs::remove("/dev/shm/faketime_shm_" + std::to_string(tool));
    fs::remove("/dev/shm/sem.faketime_sem_" + std::to_string(tool));
  }
}

/// Sets LITHOURS_RUN_TAG for the life of the object, and then puts back what was there.
class RunTagSet {
 public:
  explicit RunTagSet(const char* tag) {
    if (const char* was = std::getenv("LITHOURS_RUN_TAG")) was_ = was;
    if (tag) {
      setenv("LITHOURS_RUN_TAG", tag, 1);
    } else {
      unsetenv("LITHOURS_RUN_TAG");
    }
  }
  ~RunTagSet() {
    if (was_) {
      setenv("LITHOURS_RUN_TAG", was_->c_str(), 1);
    } else {
      unsetenv("LITHOURS_RUN_TAG");
    }
  }
  RunTagSet(const RunTagSet&) = delete;
  RunTagSet& operator=(const RunTagSet&) = delete;

 private:
  std::optional<std::string> was_;
};

// The names of a run's pair, made under the run's tag as LITHOURS_RUN_TAG gives it when the
// run starts, are those that the test script's last check finds for that tag while the run
// goes (faketime_left, scripts/run-checks.sh), and no tag's once it has ended; a tag that the
// runner refuses gives "x". The tags that the script draws are ones that the runner takes.
TEST_F(Runner, NamesItsPairsForTheScriptsCheck) {
  namespace fs = std::filesystem;
  if (!fs::exists("/proc/self/environ")) GTEST_SKIP() << "no /proc here (not Linux)";
  auto left = [](const std::string& tag) {
    const RunResult r = runProgram(runChecks("faketime_left \"$1\"", {tag}));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return r.out;
  };
  struct Case {
    const char* given;
    std::string tag;
  };
  for (const Case& c : {Case{"a1b2c3", "a1b2c3"}, Case{"Q9", "Q9"}, Case{"a1b2c3d", "x"},
                        Case{"a-b", "x"}, Case{"", "x"}, Case{nullptr, "x"}}) {
    SCOPED_TRACE(c.given ? std::string("LITHOURS_RUN_TAG=") + c.given : "no LITHOURS_RUN_TAG");
    EXPECT_EQ(runTag(c.given), c.tag);
    const RunTagSet set(c.given);
    std::vector<std::string> pair;
    std::string found;
    RunSpec spec = shell("sleep 1");
    spec.started = [&](pid_t pid) {
      pair = awaitSharedPair(pid);
      found = left(c.tag);
    };
    EXPECT_EQ(runProgram(spec).exitStatus, 0);
    ASSERT_EQ(pair.size(), 2u) << "the run was given no pair";
    EXPECT_TRUE(fs::path(pair[0]).filename().string().starts_with("sem.lithours-" + c.tag + "-"))
        << pair[0];
    for (const std::string& file : pair) {
      EXPECT_NE(found.find(file + "\n"), std::string::npos) << file << " in " << found;
      EXPECT_EQ(left(c.tag).find(file), std::string::npos) << file << ", left after the run";
    }
  }
  // The tags that the test script draws for its runs, as the tests see them.
  for (int draw = 0; draw < 20; ++draw) {
    const RunResult r = runProgram(runChecks("new_run_tag && sh -c 'echo \"$LITHOURS_RUN_TAG\"'"));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    ASSERT_TRUE(r.out.ends_with('\n')) << r.out;
    const std::string tag = r.out.substr(0, r.out.size() - 1);
    EXPECT_EQ(runTag(tag.c_str()), tag);
  }
}

// A name that is taken, by a run that goes on or by one that was killed, is passed over for
// the next, whether the semaphore's or the memory's is taken; ten taken in a row end the run
// before it starts, naming the last. The random part of a name is eight hex digits, leading
// zeros and all.
TEST_F(Runner, PassesOverATakenName) {
  namespace fs = std::filesystem;
  if (!fs::exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm here (not Linux)";
  const RunTagSet set("taken");
  // Ids of this test's own, drawn once: the other runs of the machine draw theirs at random.
  // Their first three hex digits are zeros, which a name holds all the same: eight digits.
  std::random_device random;
  const unsigned base = random() & 0x000ff000u;
  std::vector<unsigned> ids;
  const PairIds was = setPairIds([&ids] {
    const unsigned id = ids.front();
    ids.erase(ids.begin());
    return id;
  });
  auto name = [&](unsigned id, const char* end) {
    char text[32];
    std::snprintf(text, sizeof text, "%08x", id);
    return "/dev/shm/" + std::string(end[0] == 's' ? "sem." : "") + "lithours-taken-" + text + "-" +
           end;
  };
  auto take = [&](const std::string& file) {
    EXPECT_FALSE(fs::exists(file)) << file;
    std::ofstream(file) << "x";
  };
  take(name(base, "m"));
  take(name(base + 1, "s"));
  ids = {base, base + 1, base + 2};
  RunResult r;
  std::vector<std::string> pair;
  RunSpec spec = shell("sleep 1");
  spec.started = [&](pid_t pid) { pair = awaitSharedPair(pid); };
  EXPECT_NO_THROW(r = runProgram(spec));
  EXPECT_EQ(r.exitStatus, 0);
  if (fs::exists("/proc/self/environ")) {
    EXPECT_EQ(pair, (std::vector<std::string>{name(base + 2, "s"), name(base + 2, "m")}));
  }
  EXPECT_TRUE(ids.empty()) << "the third name was not the one taken";
  EXPECT_FALSE(fs::exists(name(base, "s"))) << "the semaphore of a name passed over";
  // The first name's semaphore taken.
  take(name(base + 3, "s"));
  ids = {base + 3, base + 4};
  EXPECT_NO_THROW(r = runProgram(shell("true")));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_TRUE(ids.empty()) << "the second name was not the one taken";

  ids.clear();
  for (unsigned i = 0; i < 10; ++i) {
    take(name(base + 16 + i, "s"));
    ids.push_back(base + 16 + i);
  }
  try {
    runProgram(shell("true"));
    ADD_FAILURE() << "a run started with every name taken";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("sem_open /lithours-taken-", 0), 0u) << e.what();
  }
  setPairIds(was);
  // What the test made, and what a faulty runner may have left of the names it was given.
  for (unsigned id = base; id < base + 32; ++id) {
    fs::remove(name(id, "s"));
    fs::remove(name(id, "m"));
  }
}

/// The text with which the runner refuses spec, or "" (a failure) where spec ran.
std::string refusal(const RunSpec& spec) {
  try {
    runProgram(spec);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  ADD_FAILURE() << "ran: " << spec.program;
  return "";
}

// A run as the unprivileged user may name nothing in the source or the build tree, which that
// user may not reach where they lie under a private folder: runAsUnprivileged has the runner
// refuse it, whoever runs the test, before anything starts, naming the tree, each for itself
// whether or not the build folder lies in the source tree.
TEST_F(Runner, AnUnprivilegedRunNamesNeitherTree) {
  for (const auto& [path, tree] :
       {std::pair{std::string(LITHOURS_SOURCE_DIR "/queries/cells.sql"),
                  std::string(LITHOURS_SOURCE_DIR)},
        std::pair{std::string(LITHOURS_BIN), std::string(LITHOURS_BUILD_DIR)}}) {
    RunSpec spec;
    spec.program = "/bin/ls";
    spec.args = {path};
    if (!runAsUnprivileged(spec, dir_)) {
      GTEST_SKIP() << kNoUnprivilegedUser << "no unprivileged run was tried";
    }
    const std::string said = refusal(spec);
    EXPECT_TRUE(said.starts_with("the run names " + tree + ", which its user")) << path << said;
  }
}

// A run may name nothing in a folder that its user may not reach: its program, arguments,
// working directory or environment; a folder whose name only begins with that folder's is
// another.
TEST_F(Runner, RefusesARunThatNamesAnUnreachableFolder) {
  const std::string tree = dir_ + "/tree";
  RunSpec fine;
  fine.program = "/bin/sh";
  fine.args = {"-c", "echo " + tree + "2/queries", "sh"};
  fine.unreachable = {tree + "/"};
  EXPECT_EQ(runProgram(fine).out, tree + "2/queries\n");
  // The innermost folder named is the one said.
  RunSpec inner = fine;
  inner.unreachable = {tree, tree + "/build"};
  inner.args.push_back(tree + "/build/lithours");
  const std::string innermost = refusal(inner);
  EXPECT_TRUE(innermost.starts_with("the run names " + tree + "/build, which")) << innermost;
  const std::vector<std::function<void(RunSpec&)>> namings = {
      [&](RunSpec& spec) { spec.args.push_back("< " + tree + "/queries/cells.sql"); },
      [&](RunSpec& spec) { spec.cwd = tree; },
      [&](RunSpec& spec) { spec.env.push_back("PATH=" + tree + "/bin:/usr/bin"); },
      [&](RunSpec& spec) { spec.program = tree + "/lithours"; },
  };
  for (size_t i = 0; i < namings.size(); ++i) {
    RunSpec spec = fine;
    namings[i](spec);
    const std::string said = refusal(spec);
    EXPECT_TRUE(said.starts_with("the run names " + tree + ", which its user"))
        << "naming the folder in its way " << i << ": " << said;
  }
}

// libfaketime in a process of another user, as runAsUnprivileged starts one, opens the run's
// pair, which any user may open, and makes none of its own: its clock is the pinned one.
TEST_F(Runner, AnotherUserSharesTheRunsPair) {
  namespace fs = std::filesystem;
  if (!fs::exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm here (not Linux)";
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  chmod(dir_.c_str(), 0755);
  RunSpec spec;
  spec.args = {dir_ + "/missing/knowledgeC.db"};
  spec.env = pinnedEnv(kPinnedNow, "UTC", dir_);
  ASSERT_TRUE(runAsUnprivileged(spec, dir_)) << "setpriv does not work here";
  pid_t child = 0;
  spec.started = [&child](pid_t pid) { child = pid; };
  const RunResult r = runProgram(spec);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(r.err.starts_with(kPinnedTime)) << r.err;
  // The child's own would be the user's: a file of the name that root owns was left by an
  // ended process that had the same pid.
  for (const std::string& file : {"/dev/shm/faketime_shm_" + std::to_string(child),
                                  "/dev/shm/sem.faketime_sem_" + std::to_string(child)}) {
    struct stat made = {};
    const bool own = stat(file.c_str(), &made) == 0 && made.st_uid == 65534;
    EXPECT_FALSE(own) << "a pair of the child's own: " << file;
    if (own) fs::remove(file);  // should the check fail
  }
}

/// Makes in dir a folder whose entries a user other than root may not remove: it and the
/// folder inside it are read-only.
void makeReadOnlyTree(const std::string& dir) {
  std::filesystem::create_directories(dir + "/copy/inner");
  std::ofstream(dir + "/copy/inner/knowledgeC.db") << "x";
  chmod((dir + "/copy/inner").c_str(), 0555);
  chmod((dir + "/copy").c_str(), 0555);
}

/// Runs removeScratch on a read-only tree as user 65534, who owns it, in a child process.
void removeAsAnotherUser() {
  const std::string dir = scratchDir();
  makeReadOnlyTree(dir);
  for (const std::string& path :
       {dir, dir + "/copy", dir + "/copy/inner", dir + "/copy/inner/knowledgeC.db"}) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << path;
  }
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const bool dropped = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
    if (!dropped) _exit(2);
    removeScratch(dir);
    _exit(std::filesystem::exists(dir) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not become user 65534";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the folder is left: " << dir;
  std::filesystem::remove_all(dir);  // should the check fail
}

// ScratchTest leaves nothing behind, not even a folder that its test made read-only, which
// anyone but root must make writable again before removing its entries.
TEST(ScratchFolder, IsRemovedWithAllItHolds) {
  struct Scratch : ScratchTest {
    void TestBody() override {}
    using ScratchTest::dir_;
    using ScratchTest::SetUp;
    using ScratchTest::TearDown;
  } scratch;
  scratch.SetUp();
  const std::string dir = scratch.dir_;
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  makeReadOnlyTree(dir);
  scratch.TearDown();
  EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
  if (geteuid() != 0) return;

  // Root removes the entries of a read-only folder anyway: the way round it that the others
  // need is tried as user 65534, in a child process that owns the folder and removes it.
  removeAsAnotherUser();
}

/// The descriptors open in this process.
std::set<int> openDescriptors() {
  std::set<int> open;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) open.insert(fd);
  }
  return open;
}

// A start that fails throws the system's reason, and leaves no descriptor of the run open.
TEST_F(Runner, AFailedStartNamesTheProgram) {
  std::ofstream(dir_ + "/plain") << "#!/bin/sh\n";
  chmod((dir_ + "/plain").c_str(), 0644);
  struct Case {
    std::string program;
    std::string failure;
  };
  for (const Case& c : {Case{dir_ + "/missing", "No such file or directory"},
                        Case{dir_ + "/plain", "Permission denied"}}) {
    for (bool readerGone : {false, true}) {
      SCOPED_TRACE(c.program + (readerGone ? ", its standard output's reader gone" : ""));
      RunSpec spec;
      spec.program = c.program;
      spec.env = pinnedEnv(kPinnedNow, "UTC", dir_);
      spec.stdoutReaderGone = readerGone;
      const std::set<int> before = openDescriptors();
      try {
        runProgram(spec);
        ADD_FAILURE() << "a program that cannot run ran";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot start " + c.program + ": " + c.failure);
      }
      EXPECT_EQ(openDescriptors(), before);
    }
  }
}

// A program of the tests' that is not installed is named with its Debian package, whether the
// runner cannot start it or a shell of the run cannot find it; another is named alone.
TEST_F(Runner, AMissingProgramNamesItsPackage) {
  RunSpec spec;
  spec.program = "sqlite3";
  spec.env = {"PATH=" + dir_};  // a folder without it
  // The runner looks for a program in its own PATH, which this test's process alone reads.
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", dir_.c_str(), 1);
  try {
    runProgram(spec);
    ADD_FAILURE() << "a program that is not there ran";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot start sqlite3 (sqlite3 comes with the Debian package sqlite3): No such file "
              "or directory");
  }
  setenv("PATH", path.c_str(), 1);
  spec.program = "/bin/sh";
  spec.args = {"-c", "man lithours; qemu-x86_64 -L /; lithours-not-a-program"};
  const RunResult r = runProgram(spec);
  EXPECT_EQ(r.exitStatus, 127);
  EXPECT_TRUE(
      r.err.ends_with("(man comes with the Debian package man-db)\n"
                      "(qemu-x86_64 comes with the Debian package qemu-user)\n"))
      << r.err;

  struct Case {
    std::string err;
    std::string hints;
  };
  for (const Case& c : {
           Case{"sh: 1: sqlite3: not found\n", "(sqlite3 comes with the Debian package sqlite3)\n"},
           Case{"bash: line 1: diffoscope: command not found\n",
                "(diffoscope comes with the Debian package diffoscope-minimal)\n"},
           Case{"bash: tmux: command not found", "(tmux comes with the Debian package tmux)\n"},
           Case{"sh: 1: lithours-not-a-program: not found\n", ""},
           Case{"sqlite3: not a database\n", ""},
           Case{"", ""},
       }) {
    EXPECT_EQ(missingPrograms(c.err), c.hints) << c.err;
  }
}

// With SIGCHLD ignored, the system reaps the child itself and the wait for it fails: that is
// a failure of the run, not an exit status of 0, and the child's group is ended, here a
// grandchild that would sleep for a minute.
TEST_F(Runner, AFailedWaitIsAFailure) {
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ignore, &previous);
  std::string failure;
  try {
    runProgram(shell("sleep 60 >/dev/null 2>&1 & echo $! > grandchild"));
  } catch (const std::runtime_error& e) {
    failure = e.what();
  }
  sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(failure, "wait for /bin/sh: No child processes");
  const pid_t grandchild = std::atoi(readFile(dir_ + "/grandchild").c_str());
  ASSERT_GT(grandchild, 0);
  for (int i = 0; i < 500 && isRunning(grandchild); ++i) usleep(10000);
  EXPECT_FALSE(isRunning(grandchild)) << "the grandchild " << grandchild << " still runs";
}

TEST_F(Runner, SeesASleepingGroup) {
  RunSpec sleeper = shell("exec sleep 2");
  bool asleep = false;
  sleeper.started = [&asleep](pid_t pid) {
    asleep = waitUntilAsleep(pid, Clock::now() + std::chrono::seconds(20));
  };
  runProgram(sleeper);
  if (!std::filesystem::exists("/proc/self/syscall")) GTEST_SKIP() << "no /proc here";
  EXPECT_TRUE(asleep);

  RunSpec busy = shell("i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done");
  bool seen = true;
  busy.started = [&seen](pid_t pid) {
    seen = waitUntilAsleep(pid, Clock::now() + std::chrono::seconds(20));
  };
  runProgram(busy);
  EXPECT_FALSE(seen) << "a group that never sleeps, until it ends";
}

}  // namespace
