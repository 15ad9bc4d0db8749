// The README's commands, with those of the manual page and of the benchmarks' page that it
// shares or that concern the same users, run as a user pastes them, each against a demo store or a
// store it describes, and checked for what the text beside them says and the output it shows.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "doc_recipe.h"

namespace {

namespace fs = std::filesystem;

// The SQLite shell's queries that the README shows, as it shows them.
const std::string kStreamsQuery =
    R"sh(sqlite3 -readonly -header "$HOME/Library/Application Support/Knowledge/knowledgeC.db" "SELECT ZSTREAMNAME AS stream, COUNT(*) AS rows, date(MAX(ZENDDATE) + 978307200, 'unixepoch', 'localtime') AS newest, SUM(ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1) AS lit, SUM(ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1 AND ZENDDATE + 978307200 >= CAST(strftime('%s', 'now', 'localtime', 'start of day', '-29 days', 'utc') AS INTEGER) AND ZSTARTDATE + 978307200 < CAST(strftime('%s', 'now', 'localtime', 'start of day', 'utc') AS INTEGER) + 86400) AS lit_in_map FROM ZOBJECT GROUP BY ZSTREAMNAME")sh";
const std::string kLengthsQuery =
    R"sh(sqlite3 -readonly -header "$HOME/Library/Application Support/Knowledge/knowledgeC.db" "SELECT datetime(ZSTARTDATE + 978307200, 'unixepoch', 'localtime') AS start, ROUND((ZENDDATE - ZSTARTDATE) / 60.0, 1) AS minutes FROM ZOBJECT WHERE ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1 AND ZENDDATE + 978307200 >= CAST(strftime('%s', 'now', 'localtime', 'start of day', '-29 days', 'utc') AS INTEGER) AND ZSTARTDATE + 978307200 < CAST(strftime('%s', 'now', 'localtime', 'start of day', 'utc') AS INTEGER) + 86400 ORDER BY ZSTARTDATE DESC")sh";
const std::string kSystemQuery =
    R"sh(sudo sqlite3 -readonly -header /private/var/db/CoreDuet/Knowledge/knowledgeC.db "SELECT ZSTREAMNAME AS stream, COUNT(*) AS rows, SUM(ZSTREAMNAME = '/display/isBacklit' AND ZVALUEINTEGER = 1) AS lit FROM ZOBJECT GROUP BY ZSTREAMNAME")sh";

/// The rows of the README's example store, read at the pinned clock, 2026-06-02 11:00 UTC:
/// three rows of /app/inFocus, and of /display/isBacklit three lit intervals (5 minutes at
/// 09:00 that day, 45 minutes at 14:00 the day before, 10 minutes on 23 April) and two dark.
std::vector<std::string> ownersExampleRows() {
  const double today = kPinnedToday;  // 2026-06-02 00:00 UTC
  const double hour = 3600;
  return {streamRow("/app/inFocus", 1, kPinnedNow - 7200, kPinnedNow - 3600),
          streamRow("/app/inFocus", 1, kPinnedNow - 90000, kPinnedNow - 86400),
          streamRow("/app/inFocus", 1, kPinnedNow - 3000, kPinnedNow - 600),
          litRow(today + 9 * hour, today + 9 * hour + 300),
          litRow(today - 10 * hour, today - 10 * hour + 2700),
          litRow(today - 40 * 86400, today - 40 * 86400 + 600),
          streamRow("/display/isBacklit", 0, today, today + 9 * hour),
          streamRow("/display/isBacklit", 0, today + 9 * hour + 300, today + 10 * hour)};
}

/// A recipe whose one command, a pipe into head, run on the demo store, must print the first n
/// lines of its map, and end the tool silently: by SIGPIPE when head has gone before the last
/// line, else with status 0. Whether head goes first is a matter of timing (the map is 16 KB,
/// which a pipe holds whole, so the tool meets the broken pipe only when head has read its
/// lines and gone between two of the tool's writes, in about half of the runs): the command
/// runs until the tool has ended by the signal once, for up to a minute. bash's pipefail gives
/// the tool's status, 141 for the signal.
std::function<void(DocumentTest&, const Lines&)> printsFirstLines(int n) {
  return [n](DocumentTest& t, const Lines& lines) {
    if (!shellKeepsThePinnedClock()) return;
    RunSpec spec;
    spec.program = "/bin/bash";
    spec.args = {"-o", "pipefail", "-c", lines[0]};
    spec.env = t.pasteEnv();
    spec.cwd = t.dir_;
    bool signalled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int run = 0;
         !signalled && !testing::Test::HasFailure() && std::chrono::steady_clock::now() < deadline;
         ++run) {
      RunResult r = runProgram(spec);
      EXPECT_EQ(r.err, "") << "run " << run;
      EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 128 + SIGPIPE) << r.exitStatus;
      EXPECT_EQ(r.out, firstLines(t.report_.out, n)) << "run " << run;
      signalled = r.exitStatus == 128 + SIGPIPE;
    }
    EXPECT_TRUE(signalled) << "the tool never ended by SIGPIPE";
  };
}

// The store of the logged-in user, under HOME.
void defaultStore(DocumentTest& t, const Lines& lines) {
  t.expectDemoReport(t.paste(lines[0], t.dir_), lines[0]);
}

// Where no store lies at the default path, as on Linux, the plain command fails as the
// README says; the demo's store, as scripts/demo.sh leaves it in the source tree, gives
// its map.
void demoStore(DocumentTest& t, const Lines& lines) {
  RunSpec plain;
  plain.env = pinnedEnv(kPinnedNow, "UTC", t.freshFolder());
  const RunResult none = runProgram(plain);
  EXPECT_EQ(none.exitStatus, 1);
  EXPECT_TRUE(none.err.ends_with(" unable to open database file (14)\n")) << none.err;
  const std::string tree = t.freshFolder();
  fs::create_directory(tree + "/demo");
  fs::copy_file(t.store(), tree + "/demo/knowledgeC.db");
  t.expectDemoReport(t.paste(lines[0], tree), lines[0]);
}

// A placeholder: a folder of the test's stands in for /path/to.
void namedStore(DocumentTest& t, const Lines& lines) {
  const std::string folder = t.freshFolder();
  fs::copy_file(t.store(), folder + "/knowledgeC.db");
  std::string line = lines[0];
  line.replace(line.find("/path/to"), 8, folder);
  t.expectDemoReport(t.paste(line, t.dir_), lines[0]);
}

// Another process holds the store's lock: the plain command fails with the message the
// README names, this one waits for the lock, which goes once it sleeps in SQLite's busy
// handler, and gives the report.
void busyTimeout(DocumentTest& t, const Lines& lines) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(t.store().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  RunResult refused = t.paste("lithours", t.dir_);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(refused.err.ends_with(" database is locked (5) (SQLITE_BUSY)\n")) << refused.err;
  // The lock goes once the tool sleeps in SQLite's busy handler; in exclusive locking
  // mode it lasts until the close.
  RunSpec spec;
  spec.env = t.pasteEnv();
  spec.cwd = t.dir_;
  bool releasedWhileRunning = false;
  RunResult waited = runAndReleaseWhenAsleep(
      pasted(spec, lines[0]), [holder] { sqlite3_close(holder); }, releasedWhileRunning);
  t.expectDemoReport(waited, lines[0]);
  EXPECT_TRUE(releasedWhileRunning) << "it waited for the lock";
}

// What the store holds, by stream: the README's example store, whose output it shows,
// then four stores at the default path: one with lit intervals at the map's first bound,
// one with other streams only, one whose lit intervals are older than the map, one with
// a lit interval after it, and one without rows. The map's first day begins at
// 2026-05-04 00:00 UTC; an interval that ends there is read by the tool, one that ends a
// second earlier is not.
void streamsQuery(DocumentTest& t, const Lines& lines) {
  if (!shellKeepsThePinnedClock()) return;
  const double first = kPinnedFirstDay, april = 1775001600, tomorrow = kPinnedTomorrow;
  const double kiritimatiFirst = kPinnedFirstDay + 86400 - 14 * 3600,
               kiritimatiEnd = kPinnedTomorrow + 86400 - 14 * 3600;
  struct Case {
    std::string what;
    std::vector<std::string> rows;
    std::string out;
    std::string zone = "UTC";
  };
  const std::string header = "stream|rows|newest|lit|lit_in_map\n";
  for (const Case& c : {
           Case{"the README's example store", ownersExampleRows(), t.shown_},
           Case{"lit intervals at the map's first bound",
                {streamRow("/app/inFocus", 1, kPinnedNow - 7200, kPinnedNow - 3600),
                 litRow(kPinnedNow - 7200, kPinnedNow - 3600),
                 streamRow("/display/isBacklit", 0, kPinnedNow - 3600, kPinnedNow - 1800),
                 litRow(first - 3600, first),
                 streamRow("/display/isBacklit", 0, first - 3601, first - 3600),
                 litRow(first - 7200, first - 3601)},
                header + "/app/inFocus|1|2026-06-02|0|0\n"
                         "/display/isBacklit|5|2026-06-02|3|2\n"},
           Case{"other streams only",
                {streamRow("/app/inFocus", 1, kPinnedNow - 7200, kPinnedNow - 3600),
                 streamRow("/app/inFocus", 1, kPinnedNow - 3000, kPinnedNow - 600),
                 streamRow("/app/usage", 1, kPinnedNow - 90000, kPinnedNow - 86400)},
                header + "/app/inFocus|2|2026-06-02|0|0\n/app/usage|1|2026-06-01|0|0\n"},
           Case{"lit intervals before the map",
                {litRow(april + 36000, april + 39600), litRow(april + 43200, april + 46800),
                 streamRow("/display/isBacklit", 0, april + 39600, april + 43200)},
                header + "/display/isBacklit|3|2026-04-01|2|0\n"},
           // The window ends 24 hours after today's midnight, 2026-06-03 00:00 UTC: an
           // interval that begins there is not in the map, as a copy from a Mac whose
           // clock ran ahead may hold.
           Case{"a lit interval after the map",
                {litRow(kPinnedNow - 7200, kPinnedNow - 3600), litRow(tomorrow, tomorrow + 3600),
                 litRow(tomorrow - 1, tomorrow + 3600)},
                header + "/display/isBacklit|3|2026-06-03|3|2\n"},
           Case{"no rows", {}, ""},
           // In Pacific/Kiritimati (+14) the pinned clock reads 2026-06-03 01:00, and the
           // window runs from 2026-05-05 00:00 to 2026-06-04 00:00 there.
           Case{"lit intervals at both bounds of a window far from UTC's",
                {litRow(kiritimatiFirst - 3600, kiritimatiFirst),
                 litRow(kiritimatiFirst - 7200, kiritimatiFirst - 1),
                 litRow(kiritimatiEnd - 1, kiritimatiEnd + 599),
                 litRow(kiritimatiEnd, kiritimatiEnd + 600)},
                header + "/display/isBacklit|4|2026-06-04|4|2\n",
                "Pacific/Kiritimati"},
       }) {
    RunResult r = t.runInNewHome(lines[0], c.rows, nullptr, c.zone);
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.exitStatus, 0) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

// The lit intervals of the map and their lengths, on the README's example store, whose
// output it shows: 5 minutes today at 09:00, which the map cannot show, and 45 minutes
// yesterday at 14:00, but not the interval in April. Then the bounds: an interval that
// ends as the map's first day begins is listed, one that ends a second earlier is not,
// nor one that begins as the window ends, tomorrow.
void lengthsQuery(DocumentTest& t, const Lines& lines) {
  if (!shellKeepsThePinnedClock()) return;
  std::string home;
  RunResult r = t.runInNewHome(lines[0], ownersExampleRows(), &home);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, t.shown_);
  RunSpec tool;
  tool.env = pinnedEnv(kPinnedNow, "UTC", home);
  const RunResult map = runProgram(tool);
  EXPECT_EQ(cellOf(map.out, 29, 9), kShadeUnlit) << "five minutes look unlit";
  EXPECT_EQ(cellOf(map.out, 28, 14), kShadeBright);

  const double first = kPinnedFirstDay, tomorrow = kPinnedTomorrow;
  std::vector<std::string> rows = ownersExampleRows();
  rows.push_back(litRow(first - 3600, first));
  rows.push_back(litRow(first - 7200, first - 1));
  rows.push_back(litRow(tomorrow, tomorrow + 600));
  r = t.runInNewHome(lines[0], rows);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, t.shown_ + "2026-05-03 23:00:00|60.0\n");

  // In a zone far from UTC, Pacific/Kiritimati (+14), where the pinned clock reads
  // 2026-06-03 01:00: the window runs from 2026-05-05 00:00 to 2026-06-04 00:00 there,
  // and each bound holds rows a second inside it and a second outside, and an hour in.
  const double kiritimatiFirst = kPinnedFirstDay + 86400 - 14 * 3600,
               kiritimatiEnd = kPinnedTomorrow + 86400 - 14 * 3600;
  r = t.runInNewHome(
      lines[0],
      {litRow(kiritimatiFirst - 3600, kiritimatiFirst),
       litRow(kiritimatiFirst - 7200, kiritimatiFirst - 1),
       litRow(kiritimatiFirst - 1800, kiritimatiFirst + 3600),
       litRow(kiritimatiEnd - 3600, kiritimatiEnd - 3000),
       litRow(kiritimatiEnd - 1, kiritimatiEnd + 599), litRow(kiritimatiEnd, kiritimatiEnd + 600)},
      nullptr, "Pacific/Kiritimati");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "start|minutes\n"
            "2026-06-03 23:59:59|10.0\n"
            "2026-06-03 23:00:00|10.0\n"
            "2026-05-04 23:30:00|90.0\n"
            "2026-05-04 23:00:00|60.0\n");
}

// The memory-mapped read of the benchmarks' page gives the same map.
void mmapSize(DocumentTest& t, const Lines& lines) {
  t.expectDemoReport(t.paste(lines[0], t.dir_), lines[0]);
}

// An argument that begins with "-" is a store: an empty one is made in the working folder.
void dashArgument(DocumentTest& t, const Lines& lines) {
  const std::string folder = t.freshFolder();
  RunResult r = t.paste(lines[0], folder);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(r.err.ends_with(" SQL logic error: no such table: ZOBJECT (1)\n")) << r.err;
  EXPECT_EQ(readFile(folder + "/--help"), "");
  EXPECT_TRUE(fs::exists(folder + "/--help"));
}

// The system-wide store, which a folder of the test's stands in for, read as its owner
// (the test's own user; sudo left out) through mode=ro: the store and its -wal keep their
// bytes; where they were missing, an empty -wal and a -shm file are left.
void systemWideStore(DocumentTest& t, const Lines& lines) {
  for (bool live : {true, false}) {
    SCOPED_TRACE(live ? "the store in use, its -wal and -shm beside it" : "the store alone");
    const std::string folder = t.freshFolder();
    const std::string store = folder + "/knowledgeC.db";
    makeWalCopy(folder, {litRow(kPinnedNow - 86400, kPinnedNow - 82800)},
                {litRow(kPinnedNow - 7200, kPinnedNow - 3600)});
    if (!live) {
      RunSpec fold;  // a plain path folds the -wal into the store and removes both
      fold.args = {store};
      fold.env = pinnedEnv(kPinnedNow, "UTC", t.home());
      ASSERT_EQ(runProgram(fold).exitStatus, 0);
      ASSERT_FALSE(fs::exists(store + "-wal"));
    }
    const std::string storeBytes = readFile(store), walBytes = readFile(store + "-wal");
    const RunResult expected = t.direct({"file:" + store + "?mode=ro"});
    ASSERT_EQ(expected.exitStatus, 0) << expected.err;
    std::vector<RunResult> results;
    for (const std::string& line : lines) {
      std::string command = replaced(line.substr(5), "/private/var/db/CoreDuet/Knowledge", folder);
      results.push_back(t.paste(command, t.dir_));
    }
    EXPECT_EQ(results[0].err, "");
    EXPECT_EQ(results[0].out, "stream|rows|lit\n/display/isBacklit|2|2\n");
    EXPECT_EQ(results[1].err, "");
    EXPECT_EQ(results[1].exitStatus, 0);
    EXPECT_EQ(results[1].out, expected.out);
    EXPECT_EQ(readFile(store), storeBytes);
    EXPECT_EQ(readFile(store + "-wal"), walBytes);
    EXPECT_TRUE(fs::exists(store + "-wal"));
    EXPECT_TRUE(fs::exists(store + "-shm"));
    struct stat shm;
    ASSERT_EQ(stat((store + "-shm").c_str(), &shm), 0);
    EXPECT_EQ(shm.st_uid, geteuid());
  }
}

// tmux told that the outer terminal has 24-bit colour. A server of the test's own shows
// the demo store's map, clock pinned, to a client in a pseudo-terminal that script(1)
// gives it, whose terminfo (xterm-256color) has no 24-bit colour: before the line, the
// client gets the five shades as five of tmux's 256 colours; after it, as they are.
void tmuxRgb(DocumentTest& t, const Lines& lines) {
#ifndef __linux__
  GTEST_SKIP() << "script(1) is run as util-linux's, on Linux";
#endif
  RunSpec tmux;
  tmux.program = "tmux";
  tmux.env = {"PATH=/usr/bin:/bin", "TMUX_TMPDIR=" + t.freshFolder(), "TERM=xterm-256color"};
  auto run = [&tmux](std::vector<std::string> args) {
    RunSpec spec = tmux;
    spec.args = std::move(args);
    return runProgram(spec);
  };
  // What the client draws: the map's pane ends a second after the client attaches.
  auto drawn = [&](bool rgb) {
    // Only the tool's clock is pinned: the pane's shell and tmux, ended by tmux, would
    // leave libfaketime's files behind.
    std::string command = "env";
    for (const std::string& variable : pinnedEnv(kPinnedNow, "UTC", t.home())) {
      command += " '" + variable + "'";
    }
    command += std::string(" ") + LITHOURS_BIN + " && tmux wait-for lithours";
    const std::vector<std::string> session = {"-f",  "/dev/null", "new-session", "-d",   "-x",
                                              "100", "-y",        "40",          command};
    EXPECT_EQ(run(session).exitStatus, 0);
    if (rgb) {
      RunResult r = runProgram(pasted(tmux, lines[0]));
      EXPECT_EQ(r.exitStatus, 0) << r.err;
    }
    RunSpec script = tmux;
    script.program = "script";
    script.args = {"-qfc", "tmux attach \\; run-shell -d 1 'tmux wait-for -S lithours'",
                   "/dev/null"};
    script.env.push_back("SHELL=/bin/sh");
    const RunResult client = runProgram(script);
    run({"kill-server"});
    std::set<std::string> colours;
    for (size_t at = 0; (at = client.out.find("\x1b[48;", at)) != std::string::npos;) {
      const size_t end = client.out.find('m', at);
      colours.insert(client.out.substr(at + 2, end - at - 2));
      at = end;
    }
    return colours;
  };
  EXPECT_EQ(drawn(false),
            (std::set<std::string>{"48;5;234", "48;5;23", "48;5;29", "48;5;35", "48;5;77"}));
  std::set<std::string> asTheyAre;
  for (std::string_view shade : kShades) asTheyAre.insert("48;2;" + std::string(shade));
  EXPECT_EQ(drawn(true), asTheyAre);
}

}  // namespace

std::vector<Recipe> readmeRecipes() {
  return {
      {.name = "DefaultStore", .lines = {"lithours"}, .run = defaultStore},
      {.name = "DemoStore", .lines = {"lithours demo/knowledgeC.db"}, .run = demoStore},
      {.name = "NamedStore", .lines = {"lithours /path/to/knowledgeC.db"}, .run = namedStore},
      {.name = "BusyTimeout",
       .lines = {"lithours \"$HOME/Library/Application Support/Knowledge/knowledgeC.db"
                 "?_pragma=busy_timeout(5000)\""},
       .run = busyTimeout},
      {.name = "StreamsQuery", .lines = {kStreamsQuery}, .run = streamsQuery, .output = true},
      {.name = "LengthsQuery", .lines = {kLengthsQuery}, .run = lengthsQuery, .output = true},
      {.name = "MmapSize",
       .lines = {"lithours \"$HOME/Library/Application Support/Knowledge/knowledgeC.db"
                 "?_pragma=mmap_size(2147483648)\""},
       .run = mmapSize},
      {.name = "DashArgument", .lines = {"lithours --help"}, .run = dashArgument},
      // The first lines of the map, in the README and the manual.
      {.name = "Head", .lines = {"lithours | head"}, .run = printsFirstLines(10)},
      {.name = "HeadFourLines", .lines = {"lithours | head -n 4"}, .run = printsFirstLines(4)},
      {.name = "SystemWideStore",
       .lines = {kSystemQuery,
                 "sudo lithours 'file:/private/var/db/CoreDuet/Knowledge/knowledgeC.db?mode=ro'"},
       .run = systemWideStore},
      {.name = "TmuxRgb", .lines = {"tmux set -as terminal-features ',*:RGB'"}, .run = tmuxRgb},
  };
}

INSTANTIATE_TEST_SUITE_P(Readme, DocumentCommand, testing::ValuesIn(readmeRecipes()),
                         recipeName<DocumentTest>);
