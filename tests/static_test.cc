// The statically linked twin of the tool, linked from the same objects, against the tool itself:
// both run at the real clock, which libfaketime cannot set in a static program, and must give
// the same bytes on standard output, the same exit status, and the same standard error after
// the fatal line's date and time.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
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

class StaticTwin : public ScratchTest {
 protected:
  void SetUp() override {
    if (std::string(LITHOURS_STATIC_BIN).empty()) {
      GTEST_SKIP() << "no static twin in this build: " << LITHOURS_STATIC_REASON;
    }
    ScratchTest::SetUp();
    store_ = dir_ + "/knowledgeC.db";
    RunSpec make;
    make.program = LITHOURS_DEMO_STORE;
    make.args = {store_};
    make.env = {"TZ=UTC"};
    ASSERT_EQ(runTool(make).exitStatus, 0);
  }

  static RunResult run(const std::string& program, const Case& c) {
    RunSpec spec;
    spec.program = program;
    spec.args = c.args;
    if (c.tz) spec.env.push_back("TZ=" + *c.tz);
    if (c.home) spec.env.push_back("HOME=" + *c.home);
    return runTool(spec);
  }

  /// Runs both binaries on c and compares them; a case whose two runs of the tool, before and
  /// after the twin's, differ saw the local date move, and runs again.
  void expectSame(const Case& c) {
    SCOPED_TRACE(c.what);
    RunResult tool, twin, toolAfter;
    for (int attempt = 0; attempt < 3; ++attempt) {
      tool = run(LITHOURS_BIN, c);
      twin = run(LITHOURS_STATIC_BIN, c);
      toolAfter = run(LITHOURS_BIN, c);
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
      EXPECT_NE(tool.out.find("57;211;83"), std::string::npos) << "the demo store shows use";
    } else {
      EXPECT_EQ(tool.exitStatus, 1);
      EXPECT_TRUE(tool.err.ends_with(" " + c.failure + "\n")) << tool.err;
    }
  }

  std::string store_;
};

TEST_F(StaticTwin, SameMapInEveryZone) {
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
TEST_F(StaticTwin, AZoneThatIsNotThereIsUtc) {
  const Case missing{"a zone that is not there", "No/Such_Zone", dir_, {store_}, ""};
  const Case utc{"UTC", "UTC", dir_, {store_}, ""};
  const Case tokyo{"Asia/Tokyo", "Asia/Tokyo", dir_, {store_}, ""};
  expectSame(missing);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const RunResult before = run(LITHOURS_BIN, utc);
    const RunResult tool = run(LITHOURS_BIN, missing);
    const RunResult twin = run(LITHOURS_STATIC_BIN, missing);
    const RunResult after = run(LITHOURS_BIN, utc);
    if (before.out != after.out) continue;  // the date moved: again
    EXPECT_EQ(tool.err, "");
    EXPECT_EQ(tool.out, before.out);
    EXPECT_EQ(twin.out, before.out);
    EXPECT_NE(run(LITHOURS_BIN, tokyo).out, before.out) << "the zone shows in the map";
    return;
  }
  ADD_FAILURE() << "the date moved during every attempt";
}

TEST_F(StaticTwin, SameFailures) {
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
       }) {
    expectSame(c);
  }
  sqlite3_close(holder);
}

TEST_F(StaticTwin, HasNoDynamicSection) {
  RunSpec ldd;
  ldd.program = "ldd";
  ldd.args = {LITHOURS_STATIC_BIN};
  ldd.env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  RunResult r = runTool(ldd);
  EXPECT_TRUE(lddSaysStatic(r)) << r.out << r.err;
}

}  // namespace
