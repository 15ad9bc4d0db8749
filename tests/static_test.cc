// The statically linked builds of the tool, against the tool itself: its static twin, linked
// from the same objects, and the one file for arm64 Linux, cross-built, run under
// qemu-aarch64-static. All run at the real clock, which libfaketime cannot set in a static
// program (nor under qemu), and must give the same bytes on standard output, the same exit
// status, and the same standard error after the fatal line's date and time.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

namespace fs = std::filesystem;

/// A run of the tool: its environment's TZ and HOME (nullopt: unset) and its arguments.
struct Case {
  std::string what;
  std::optional<std::string> tz;
  std::optional<std::string> home;
  std::vector<std::string> args;
  std::string failure;  ///< the end of the fatal line; empty: a complete map
};

/// A static build held to the tool.
enum class Twin {
  kLinked,   ///< the static twin of this build, for this machine
  kAarch64,  ///< the file of an arm64 cross build, which LITHOURS_AARCH64_FILE names
};

std::string twinName(const testing::TestParamInfo<Twin>& info) {
  return info.param == Twin::kLinked ? "Linked" : "Aarch64";
}
void PrintTo(Twin twin, std::ostream* os) {
  *os << (twin == Twin::kLinked ? "the static twin" : "the arm64 file");
}

/// True if program, looked up in PATH as the runner does, starts and ends well with --version.
bool runs(const std::string& program) {
  RunSpec probe;
  probe.program = program;
  probe.args = {"--version"};
  probe.env = {"PATH=/usr/bin:/bin"};
  try {
    return runProgram(probe).exitStatus == 0;
  } catch (const std::runtime_error&) {  // not installed: it cannot be started
    return false;
  }
}

class StaticTwin : public ScratchTest, public testing::WithParamInterface<Twin> {
 protected:
  void SetUp() override {
    if (GetParam() == Twin::kLinked) {
      if (std::string(LITHOURS_STATIC_BIN).empty()) {
        GTEST_SKIP() << "no static twin in this build: " << LITHOURS_STATIC_REASON;
      }
      twin_ = {LITHOURS_STATIC_BIN};
      file_ = LITHOURS_STATIC_BIN;
    } else {
      const char* file = std::getenv("LITHOURS_AARCH64_FILE");
      if (file == nullptr || *file == '\0') {
        GTEST_SKIP() << "no arm64 file to run: LITHOURS_AARCH64_FILE names none (scripts/test.sh "
                        "builds one where the cross packages are installed)";
      }
      const std::string qemu = "qemu-aarch64-static";
      if (!runs(qemu)) {
        GTEST_SKIP() << "no qemu-aarch64-static (Debian package qemu-user-static) on PATH: "
                        "the arm64 file cannot run here";
      }
      twin_ = {qemu, file};
      file_ = file;
    }
    ScratchTest::SetUp();
    store_ = dir_ + "/knowledgeC.db";
    RunSpec make;
    make.program = LITHOURS_DEMO_STORE;
    make.args = {store_};
    make.env = {"TZ=UTC"};
    ASSERT_EQ(runProgram(make).exitStatus, 0);
  }

  /// Runs command (a program and its first arguments) on c.
  static RunResult run(const std::vector<std::string>& command, const Case& c) {
    RunSpec spec;
    spec.program = command.at(0);
    spec.args.assign(command.begin() + 1, command.end());
    spec.args.insert(spec.args.end(), c.args.begin(), c.args.end());
    if (c.tz) spec.env.push_back("TZ=" + *c.tz);
    if (c.home) spec.env.push_back("HOME=" + *c.home);
    return runProgram(spec);
  }
  static RunResult run(const Case& c) { return run({LITHOURS_BIN}, c); }

  /// Runs both binaries on c and compares them; a case whose two runs of the tool, before and
  /// after the twin's, differ saw the local date move, and runs again.
  void expectSame(const Case& c) {
    SCOPED_TRACE(c.what);
    RunResult tool, twin, toolAfter;
    for (int attempt = 0; attempt < 3; ++attempt) {
      tool = run(c);
      twin = run(twin_, c);
      toolAfter = run(c);
      if (tool.out == toolAfter.out) break;
    }
    EXPECT_EQ(twin.out, tool.out);
    EXPECT_EQ(twin.exitStatus, tool.exitStatus);
    // "YYYY/MM/DD HH:MM:SS " comes first; the seconds may differ between the runs.
    ASSERT_EQ(twin.err.size(), tool.err.size()) << twin.err << tool.err;
    EXPECT_EQ(twin.err.substr(std::min<size_t>(20, twin.err.size())),
              tool.err.substr(std::min<size_t>(20, tool.err.size())));
    if (c.failure.empty()) {
      EXPECT_EQ(tool.exitStatus, 0) << tool.err;
      EXPECT_NE(tool.out.find(kShadeBrightest), std::string::npos) << "the demo store shows use";
    } else {
      EXPECT_EQ(tool.exitStatus, 1);
      EXPECT_TRUE(tool.err.ends_with(" " + c.failure + "\n")) << tool.err;
    }
  }

  std::vector<std::string> twin_;  ///< the command that runs the static build
  std::string file_;               ///< its file
  std::string store_;
};

TEST_P(StaticTwin, SameMapInEveryZone) {
  for (const Case& c : {
           Case{"UTC", "UTC", dir_, {store_}, ""},
           Case{"a zone with summer time", "Europe/Berlin", dir_, {store_}, ""},
           Case{"a zone 30 minutes off the hour", "Asia/Kolkata", dir_, {store_}, ""},
           Case{"TZ unset: /etc/localtime", std::nullopt, dir_, {store_}, ""},
           Case{"TZ naming a zone file",
                ":/usr/share/zoneinfo/America/New_York",
                dir_,
                {store_},
                ""},
       }) {
    expectSame(c);
  }
}

// A zone that the database lacks is UTC, without a message, in both builds: their map is the
// map of UTC, where that of a zone nine hours off it differs.
TEST_P(StaticTwin, AZoneThatIsNotThereIsUtc) {
  const Case missing{"a zone that is not there", "No/Such_Zone", dir_, {store_}, ""};
  const Case utc{"UTC", "UTC", dir_, {store_}, ""};
  const Case tokyo{"Asia/Tokyo", "Asia/Tokyo", dir_, {store_}, ""};
  expectSame(missing);
  retryWhileTheDateMoves([&] {
    const RunResult before = run(utc);
    const RunResult tool = run(missing);
    const RunResult twin = run(twin_, missing);
    const RunResult after = run(utc);
    if (before.out != after.out) return false;
    EXPECT_EQ(tool.err, "");
    EXPECT_EQ(tool.out, before.out);
    EXPECT_EQ(twin.out, before.out);
    EXPECT_NE(run(tokyo).out, before.out) << "the zone shows in the map";
    return true;
  });
}

TEST_P(StaticTwin, SameFailures) {
  const std::string junk = dir_ + "/junk.db";
  std::ofstream(junk) << "this is not an SQLite database, only some text that is long enough";
  sqlite3* holder = nullptr;
  const std::string locked = dir_ + "/locked.db";
  fs::copy_file(store_, locked);
  ASSERT_EQ(sqlite3_open(locked.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  for (const Case& c : {
           Case{"HOME unset", "UTC", std::nullopt, {store_}, "$HOME is not defined"},
           Case{"a missing folder",
                "UTC",
                dir_,
                {dir_ + "/missing/knowledgeC.db"},
                "unable to open database file (14)"},
           Case{"a file that is no database", "UTC", dir_, {junk}, "file is not a database (26)"},
           Case{"a locked store", "UTC", dir_, {locked}, "database is locked (5) (SQLITE_BUSY)"},
           Case{"a _timezone the database does not know",
                "UTC",
                dir_,
                {store_ + "?_timezone=Mars/Olympus_Mons"},
                "unknown _timezone \"Mars/Olympus_Mons\": unknown time zone Mars/Olympus_Mons"},
           // Bytes above 0x7f, which a char holds as negative on x86-64 and as positive on
           // arm64: UTF-8, given as it is and as %XX, kept as it is; a byte that is no UTF-8,
           // written as \xff.
           Case{"a _timezone in UTF-8",
                "UTC",
                dir_,
                {store_ + "?_timezone=Europe/Z\xc3\xbcrich"},
                "unknown _timezone \"Europe/Z\xc3\xbcrich\": unknown time zone "
                "Europe/Z\xc3\xbcrich"},
           Case{"a _txlock of %XX bytes",
                "UTC",
                dir_,
                {store_ + "?_txlock=caf%C3%A9%ff"},
                "unknown _txlock \"caf\xc3\xa9\\xff\""},
       }) {
    expectSame(c);
  }
  sqlite3_close(holder);
}

/// What file(1) says of the file at path: "ELF 64-bit LSB executable, ARM aarch64, ...". It
/// reads the ELF header of any machine's file, where ldd runs only this machine's.
std::string described(const std::string& path) {
  RunSpec file;
  file.program = "file";
  file.args = {"-b", path};
  file.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  const RunResult r = runProgram(file);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return r.out;
}

/// The machine that file(1) names, its second field: "x86-64", "ARM aarch64".
std::string machineOf(const std::string& description) {
  const size_t at = description.find(", ");
  if (at == std::string::npos) return "";
  return description.substr(at + 2, description.find(", ", at + 2) - at - 2);
}

TEST_P(StaticTwin, IsOneStaticFileForItsMachine) {
  const std::string file = described(file_);
  EXPECT_NE(file.find(", statically linked,"), std::string::npos) << file;
  if (GetParam() == Twin::kAarch64) {
    EXPECT_EQ(machineOf(file), "ARM aarch64") << file;
    return;
  }
  EXPECT_EQ(machineOf(file), machineOf(described(LITHOURS_BIN))) << file;
  RunSpec ldd;
  ldd.program = "ldd";
  ldd.args = {file_};
  ldd.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  RunResult r = runProgram(ldd);
  EXPECT_TRUE(lddSaysStatic(r)) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Builds, StaticTwin, testing::Values(Twin::kLinked, Twin::kAarch64),
                         twinName);

}  // namespace
