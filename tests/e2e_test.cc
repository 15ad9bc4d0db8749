// End-to-end: the built binary, its clock pinned, on stores made here; exact bytes compared.

#include <absl/strings/str_replace.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "fixtures.h"

namespace {

/// Unix seconds of a UTC civil time.
int64_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

/// A shaded cell of the expected report: day (0 oldest, 29 today), hour, percentage.
struct Shade {
  int day, hour, percent;
};

/// The 24 hour rows, every cell empty but the shaded ones, written out independently of the
/// renderer.
std::string body(const std::vector<Shade>& shades) {
  const std::map<int, std::string_view> colours = {{0, kShadeUnlit},
                                                   {25, kShadeDim},
                                                   {50, kShadeGreen},
                                                   {75, kShadeBright},
                                                   {100, kShadeBrightest}};
  std::string out;
  for (int h = 0; h < 24; ++h) {
    char label[16];
    std::snprintf(label, sizeof label, "%02d ", h);
    out += label;
    for (int d = 0; d < 30; ++d) {
      int percent = 0;
      for (const Shade& s : shades) {
        if (s.day == d && s.hour == h) percent = s.percent;
      }
      out += "\x1b[48;2;" + std::string(colours.at(percent)) + "m  \x1b[0m";
    }
    out += "\n";
  }
  return out;
}

std::string digitsOf(int first, int daysInFirstMonth) {
  std::string tens = "  ", units = "  ";
  for (int i = 0, day = first; i < 30; ++i) {
    tens += {' ', static_cast<char>('0' + day / 10)};
    units += {' ', static_cast<char>('0' + day % 10)};
    day = day == daysInFirstMonth ? 1 : day + 1;
  }
  return tens + "\n" + units + "\n";
}

/// The header of a window that starts on day first of a month of daysInFirstMonth days, with
/// the next month's label, if any, in column 3 + 2 * (daysInFirstMonth - first + 1).
std::string header(const std::string& month, int first, int daysInFirstMonth,
                   const std::string& nextMonth = "") {
  std::string labels = "   " + month;
  if (!nextMonth.empty()) {
    size_t column = 3 + 2 * (daysInFirstMonth - first + 1);
    labels += std::string(column - labels.size(), ' ') + nextMonth;
  }
  return labels + "\n" + digitsOf(first, daysInFirstMonth);
}

std::string stamp(int64_t unix, const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
  time_t t = unix;
  struct tm local;
  localtime_r(&t, &local);
  char text[32];
  strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return text;
}

/// The fatal line at now, or up to two seconds later: the pinned clock starts at now and runs.
void expectFatal(const RunResult& r, int64_t now, const char* tz, const std::string& message) {
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitStatus, 1);
  std::string line = message + "\n";
  if (r.err != stamp(now + 1, tz) + line && r.err != stamp(now + 2, tz) + line) {
    EXPECT_EQ(r.err, stamp(now, tz) + line);
  }
}

void expectReport(const RunResult& r, const std::string& expected) {
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, expected);
}

class EndToEnd : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    store_ = dir_ + "/knowledgeC.db";
  }

  /// A run of the tool on args in the test's folder, its clock pinned at now in zone tz.
  RunSpec spec(std::vector<std::string> args, int64_t now = kPinnedNow,
               const char* tz = "UTC") const {
    RunSpec spec;
    spec.args = std::move(args);
    spec.env = pinnedEnv(now, tz, dir_);
    spec.cwd = dir_;
    return spec;
  }

  RunResult run(std::vector<std::string> args, int64_t now = kPinnedNow, const char* tz = "UTC") {
    return runProgram(spec(std::move(args), now, tz));
  }

  std::string store_;
};

const std::string kJune2Header = header("May", 4, 31, "Jun");

TEST_F(EndToEnd, EmptyStoreGivesEmptyMap) {
  makeStore(store_);
  RunResult r = run({store_});
  expectReport(r, kJune2Header + body({}));
  EXPECT_EQ(r.out.size(), 3u * 63 + 24 * 664);
}

TEST_F(EndToEnd, WorkedExample) {
  makeStore(store_, {litRow(utc(2026, 6, 2, 10, 15), utc(2026, 6, 2, 12, 40)),
                     "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE, ZENDDATE) "
                     "VALUES ('/display/isBacklit', 0, 802080000, 802090000)"});
  expectReport(run({store_}), kJune2Header + body({{29, 10, 75}, {29, 11, 100}, {29, 12, 75}}));
}

TEST_F(EndToEnd, WindowsAcrossMonthsAndYears) {
  struct Case {
    int64_t now;
    const char* tz;
    std::vector<std::string> rows;
    std::string header;
    std::vector<Shade> shades;
  };
  for (const Case& c : {
           // 2026-01-31 to 2026-03-01: two month changes on neighbouring days.
           Case{utc(2026, 3, 1, 12),
                "UTC",
                {litRow(utc(2026, 1, 31, 8), utc(2026, 1, 31, 8, 30))},
                "   JaFeb" + std::string(53, ' ') + "Mar\n" +
                    "   3 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 0\n"
                    "   1 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 1\n",
                {{0, 8, 50}}},
           // 2025-12-07 to 2026-01-05 in Tokyo (+09:00): midnight UTC is 09:00 there.
           Case{utc(2026, 1, 5, 3),
                "Asia/Tokyo",
                {litRow(utc(2025, 12, 31, 14), utc(2025, 12, 31, 15, 15))},
                header("Dec", 7, 31, "Jan"),
                {{24, 23, 100}, {25, 0, 25}}},
       }) {
    makeStore(store_, c.rows);
    expectReport(run({store_}, c.now, c.tz), c.header + body(c.shades));
    std::remove(store_.c_str());
  }
}

TEST_F(EndToEnd, ClockChangeInTheWindow) {
  // Berlin, 2025-03-30 (day 18): 00:30 to 04:30 local is three real hours, hour 2 skipped.
  makeStore(store_, {litRow(utc(2025, 3, 29, 23, 30), utc(2025, 3, 30, 2, 30))});
  expectReport(
      run({store_}, utc(2025, 4, 10, 12), "Europe/Berlin"),
      header("Mar", 12, 31, "Apr") + body({{18, 0, 50}, {18, 1, 100}, {18, 3, 100}, {18, 4, 50}}));
}

// Zones that skipped a whole date: each column is its own date, the skipped one labelled and
// empty, and the next date's hours in the next date's column. Store lit from 00:00 to 02:00 on
// the day after the skipped one, clock at 12:00 two days after it.
TEST_F(EndToEnd, ASkippedDateKeepsItsColumn) {
  struct Case {
    const char* tz;
    int64_t litFrom, now;  // UTC
    std::string header;
    int day;  // the column of the date after the skipped one
  };
  for (const Case& c : {
           // Apia and Fakaofo skipped 2011-12-30 (-10 to +14, -11 to +13).
           Case{"Pacific/Apia", utc(2011, 12, 30, 10), utc(2011, 12, 31, 22),
                header("Dec", 3, 31, "Jan"), 28},
           Case{"Pacific/Fakaofo", utc(2011, 12, 30, 11), utc(2011, 12, 31, 23),
                header("Dec", 3, 31, "Jan"), 28},
           // Kwajalein skipped 1993-08-21 (-12 to +12).
           Case{"Pacific/Kwajalein", utc(1993, 8, 21, 12), utc(1993, 8, 23, 0),
                header("Jul", 25, 31, "Aug"), 28},
           // Kiritimati skipped 1994-12-31 (-10 to +14).
           Case{"Pacific/Kiritimati", utc(1994, 12, 31, 10), utc(1995, 1, 1, 22),
                header("Dec", 4, 31, "Jan"), 28},
       }) {
    SCOPED_TRACE(c.tz);
    makeStore(store_,
              {litRow(static_cast<double>(c.litFrom), static_cast<double>(c.litFrom + 7200))});
    expectReport(run({store_}, c.now, c.tz), c.header + body({{c.day, 0, 100}, {c.day, 1, 100}}));
    std::remove(store_.c_str());
  }
}

TEST_F(EndToEnd, FileOutputIsTheSameBytes) {
  makeStore(store_, {litRow(utc(2026, 6, 2, 10, 15), utc(2026, 6, 2, 12, 40))});
  RunSpec spec = this->spec({store_});
  spec.stdoutFile = dir_ + "/out";
  RunResult r = runProgram(spec);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(readFile(dir_ + "/out"),
            kJune2Header + body({{29, 10, 75}, {29, 11, 100}, {29, 12, 75}}));
}

TEST_F(EndToEnd, AFailedWriteFails) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full here (Linux's), the file whose writes fail for want of space";
  }
  makeStore(store_);
  RunSpec spec = this->spec({store_});
  spec.stdoutFile = "/dev/full";
  expectFatal(runProgram(spec), kPinnedNow, "UTC", "write error: No space left on device");
}

TEST_F(EndToEnd, ANonBlockingOutputIsWaitedOn) {
#ifndef F_SETPIPE_SZ
  GTEST_SKIP() << "no F_SETPIPE_SZ here (Linux's), to make a pipe small enough to fill";
#endif
  makeStore(store_, {litRow(utc(2026, 6, 2, 10, 15), utc(2026, 6, 2, 12, 40))});
  RunSpec spec = this->spec({store_});
  spec.stdoutNonBlocking = true;
  spec.stdoutReadPauseMs = 20;
  expectReport(runProgram(spec), kJune2Header + body({{29, 10, 75}, {29, 11, 100}, {29, 12, 75}}));
}

TEST_F(EndToEnd, HomeIsRequired) {
  makeStore(store_);
  for (std::optional<std::string> home :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    for (std::vector<std::string> args : {std::vector<std::string>{}, {store_}}) {
      RunSpec spec;
      spec.args = args;
      spec.env = pinnedEnv(kPinnedNow, "UTC", home);
      expectFatal(runProgram(spec), kPinnedNow, "UTC", "$HOME is not defined");
    }
  }
}

TEST_F(EndToEnd, FatalLineFollowsTheZone) {
  const int64_t now = utc(2026, 3, 1, 23, 30);
  RunSpec spec;
  spec.env = pinnedEnv(now, "Europe/Berlin", std::nullopt);
  RunResult r = runProgram(spec);
  expectFatal(r, now, "Europe/Berlin", "$HOME is not defined");
  EXPECT_EQ(r.err.substr(0, 14), "2026/03/02 00:");
}

TEST_F(EndToEnd, StoresThatCannotBeRead) {
  struct Case {
    std::string path, error;
  };
  FILE* junk = fopen((dir_ + "/junk").c_str(), "w");
  fputs("SQLite format 2? No: plain text, long enough to fill a header of a hundred bytes...",
        junk);
  fclose(junk);
  makeStore(dir_ + "/nulls.db",
            {"INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE, ZENDDATE) VALUES"
             " ('/display/isBacklit', 1, 802080000, 802090000),"
             " ('/display/isBacklit', 1, NULL, 802090000)"});
  for (const Case& c : {
           Case{dir_ + "/missing/k.db", "unable to open database file (14)"},
           Case{dir_, "unable to open database file (14)"},
           Case{dir_ + "/junk", "file is not a database (26)"},
           Case{dir_ + "/new.db", "SQL logic error: no such table: ZOBJECT (1)"},
           Case{"", "SQL logic error: no such table: ZOBJECT (1)"},
           Case{dir_ + "/nulls.db",
                "sql: Scan error on column index 0, name \"ZSTARTDATE\": converting NULL to "
                "float64 is unsupported"},
       }) {
    expectFatal(run({c.path}), kPinnedNow, "UTC", c.error);
  }
  struct stat created;
  ASSERT_EQ(stat((dir_ + "/new.db").c_str(), &created), 0) << "a missing file is created";
  EXPECT_EQ(created.st_size, 0);
}

TEST_F(EndToEnd, ArgumentsAreTakenAsTheyStand) {
  makeStore(store_);
  makeStore(dir_ + "/-h");
  expectReport(run({store_, "ignored", "--help"}), kJune2Header + body({}));
  expectReport(run({"-h"}), kJune2Header + body({}));
  // Not normalised: "./" and "//" stay; a leading tilde is a name like any other.
  expectReport(run({dir_ + "//./knowledgeC.db"}), kJune2Header + body({}));
  expectFatal(run({"~/knowledgeC.db"}), kPinnedNow, "UTC", "unable to open database file (14)");
}

TEST_F(EndToEnd, DefaultPathUnderHome) {
  std::string knowledge = dir_ + "/Library/Application Support/Knowledge";
  ASSERT_EQ(std::system(("mkdir -p '" + knowledge + "'").c_str()), 0);
  makeStore(knowledge + "/knowledgeC.db");
  expectReport(run({}), kJune2Header + body({}));

  // A "?" in HOME cuts the path there: the file name is dir_/h, created empty.
  RunSpec spec;
  spec.env = pinnedEnv(kPinnedNow, "UTC", dir_ + "/h?x");
  expectFatal(runProgram(spec), kPinnedNow, "UTC", "SQL logic error: no such table: ZOBJECT (1)");
  EXPECT_EQ(access((dir_ + "/h").c_str(), F_OK), 0);
}

TEST_F(EndToEnd, LockedStoreFailsAtOnce) {
  makeStore(store_);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(store_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  // At once: well under the 5 s that the busy timeout below would wait, with room for a
  // loaded machine.
  auto started = std::chrono::steady_clock::now();
  RunResult r = run({store_});
  auto waited = std::chrono::steady_clock::now() - started;
  expectFatal(r, kPinnedNow, "UTC", "database is locked (5) (SQLITE_BUSY)");
  EXPECT_LT(waited, std::chrono::seconds(4)) << "no busy timeout: it must not wait";

  // With a busy timeout it waits: the lock goes only once the run sleeps in SQLite's busy
  // handler, so a run that ignored the timeout has failed by then.
  bool releasedWhileRunning = false;
  RunResult waitedRun = runAndReleaseWhenAsleep(
      spec({store_ + "?_pragma=busy_timeout(5000)"}),
      [holder] { sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr); },
      releasedWhileRunning);
  expectReport(waitedRun, kJune2Header + body({}));
  EXPECT_TRUE(releasedWhileRunning) << "the run lasted until the lock was released";
  sqlite3_close(holder);
}

// Under libfaketime, whose memory object takes the lowest free descriptor before main, a run
// started with standard output closed ends well and leaves the store as it was. The tool never
// starts with descriptor 1 closed here, so this holds nothing of how the tool fills a closed
// descriptor: ClosedDescriptorsAreFilled tries that, without libfaketime.
TEST_F(EndToEnd, StandardOutputClosedUnderLibfaketimeKeepsTheStore) {
  makeStore(store_);
  std::string before = readFile(store_);
  RunSpec spec = this->spec({store_});
  spec.closed = {1};
  RunResult r = runProgram(spec);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(store_), before) << "the report must not land in the store";
}

// A descriptor of 0, 1 and 2 that the tool starts without is /dev/null, open for reading and
// writing, before it opens anything: a report written to a closed standard output is no
// failure, and the store and the zone files never take the place of a stream. Each is tried
// without libfaketime, which would take the lowest closed one first, and so at the real clock;
// the descriptors are looked at while the run waits on a locked store.
TEST_F(EndToEnd, ClosedDescriptorsAreFilled) {
  if (!std::filesystem::exists("/proc/self/fdinfo")) {
    GTEST_SKIP() << "no /proc here (Linux's), by which the run's descriptors are seen";
  }
  makeStore(store_);
  for (int fd : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(store_.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(execSql(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE"), "");
    RunSpec spec;
    spec.args = {store_ + "?_pragma=busy_timeout(20000)"};
    spec.env = {"TZ=UTC", "HOME=" + dir_};
    spec.closed = {fd};
    std::string target, flags;
    spec.started = [&](pid_t pid) {
      const std::string proc = "/proc/" + std::to_string(pid);
      if (waitUntilAsleep(pid, std::chrono::steady_clock::now() + std::chrono::seconds(20))) {
        std::error_code error;
        target = std::filesystem::read_symlink(proc + "/fd/" + std::to_string(fd), error);
        const std::string info = readFile(proc + "/fdinfo/" + std::to_string(fd));
        const size_t at = info.find("flags:");
        if (at != std::string::npos) flags = info.substr(at + 6, info.find('\n', at) - at - 6);
      }
      sqlite3_close(holder);
    };
    RunResult r = runProgram(spec);
    EXPECT_EQ(target, "/dev/null");
    ASSERT_FALSE(flags.empty()) << "no flags of descriptor " << fd;
    EXPECT_EQ(std::stol(flags, nullptr, 8) & O_ACCMODE, O_RDWR) << flags;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    if (fd != 2) {
      EXPECT_EQ(r.err, "");
    }
    if (fd != 1) {
      EXPECT_TRUE(isHourRows(r.out.substr(r.out.find("\n00 ") + 1))) << r.out;
    }
  }
}

TEST_F(EndToEnd, ReaderGoneEndsBySigpipe) {
  makeStore(store_);
  for (int variant = 0; variant < 3; ++variant) {
    RunSpec spec = this->spec({store_});
    spec.stdoutReaderGone = true;
    spec.sigpipeIgnored = variant == 1;
    spec.sigpipeBlocked = variant == 2;
    RunResult r = runProgram(spec);
    EXPECT_EQ(r.signal, SIGPIPE) << "variant " << variant;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(EndToEnd, StoreParameters) {
  makeStore(store_, {litRow(utc(2026, 6, 2, 10, 15), utc(2026, 6, 2, 12, 40))});
  const std::string report = kJune2Header + body({{29, 10, 75}, {29, 11, 100}, {29, 12, 75}});
  expectFatal(run({store_ + "?mode=ro"}), kPinnedNow, "UTC",
              "mode takes effect only in a file: URI, such as file:" + store_ + "?mode=ro");
  expectReport(run({store_ + "?vfs=unix"}), report);
  expectFatal(run({store_ + "?vfs=nope"}), kPinnedNow, "UTC",
              "SQL logic error: no such vfs: nope (1)");
  // Dot-file locking opens a store in rollback mode, as this one is, and not one in WAL mode,
  // as every store that macOS writes is.
  expectReport(run({store_ + "?vfs=unix-dotfile"}), report);
  const std::string wal = dir_ + "/wal.db";
  makeStore(wal,
            {"PRAGMA journal_mode=WAL", litRow(utc(2026, 6, 2, 10, 15), utc(2026, 6, 2, 12, 40))});
  expectReport(run({wal}), report);
  expectFatal(run({wal + "?vfs=unix-dotfile"}), kPinnedNow, "UTC",
              "unable to open database file (14)");
  expectFatal(run({store_ + "?_pragma="}), kPinnedNow, "UTC",
              "SQL logic error: incomplete input (1)");
  // A file: URI opens read-only with mode=ro: a pragma that writes fails.
  expectReport(run({"file:" + store_ + "?mode=ro"}), report);
  expectFatal(run({"file:" + store_ + "?mode=ro&_pragma=user_version(7)"}), kPinnedNow, "UTC",
              "attempt to write a readonly database (8)");
  expectFatal(run({store_ + "?_inttotime=true"}), kPinnedNow, "UTC",
              "sql: Scan error on column index 0, name \"ZSTARTDATE\": cannot convert time "
              "\"1995-06-02 10:15:00 +0000 UTC\" to a float64: invalid syntax");
  expectFatal(run({store_ + "?_pragma=user_version%3Bdrop+table+ZOBJECT"}), kPinnedNow, "UTC",
              "_pragma \"user_version;drop table ZOBJECT\" holds more than one statement");
  expectReport(run({store_}), report);
}

// A store whose rows do not fit in the memory the tool may take ends the run with the fatal
// line and SQLite's text for it, as SQLite's own allocations do, not with an abort: a
// preloaded library makes realloc fail as the list of 100,000 rows grows to 131,072 rows of 16
// bytes, 2 MiB.
TEST_F(EndToEnd, RowsThatDoNotFitInMemoryEndWithTheFatalLine) {
#ifndef __linux__
  GTEST_SKIP() << "realloc is made to fail by a library that Linux's loader preloads";
#endif
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "under AddressSanitizer, whose realloc a preloaded library does not always "
                  "stand in front of";
#endif
  const std::string rows = std::to_string(utc(2026, 6, 2, 10) - 978307200);
  makeStore(store_, {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                     "100000) INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE, "
                     "ZENDDATE) SELECT '/display/isBacklit', 1, " +
                     rows + " + i * 0.01, " + rows + " + i * 0.01 + 0.01 FROM n"});
  RunSpec limited = spec({store_});
  for (std::string& variable : limited.env) {
    if (variable.starts_with("LD_PRELOAD=")) {
      variable = "LD_PRELOAD=" LITHOURS_REALLOC_LIMIT_LIB ":" + variable.substr(11);
    }
  }
  limited.env.push_back("LITHOURS_REALLOC_FAIL=2097152");
  expectFatal(runProgram(limited), kPinnedNow, "UTC", "out of memory (7)");
  // Without the limit, the same store gives its map: 1,000 seconds lit at 10:00.
  expectReport(run({store_}), kJune2Header + body({{29, 10, 25}}));
}

TEST_F(EndToEnd, TxlockIsCheckedAfterTheOpen) {
  expectFatal(run({dir_ + "/missing/k.db?_txlock=bogus"}), kPinnedNow, "UTC",
              "unable to open database file (14)");
  expectFatal(run({dir_ + "/new.db?_txlock=bogus"}), kPinnedNow, "UTC",
              "unknown _txlock \"bogus\"");
  EXPECT_EQ(readFile(dir_ + "/new.db"), "");
  EXPECT_EQ(access((dir_ + "/new.db").c_str(), F_OK), 0);
  // Only a "?" at the very start: the whole path is the file name.
  expectFatal(run({"?k.db"}), kPinnedNow, "UTC", "SQL logic error: no such table: ZOBJECT (1)");
  EXPECT_EQ(access((dir_ + "/?k.db").c_str(), F_OK), 0);
}

/// A copy of a live store, as one examining another Mac's data has it: hour 8 of yesterday is in
/// the store file, hours 9 and 10 of today only in its WAL.
class StoreCopy : public EndToEnd {
 protected:
  enum class Copied { All, NoShm, NoWal, StoreAlone, Rollback };
  enum class After { Same, Changed, Gone, Made };

  struct Case {
    const char* form;
    std::string arg = "COPY/knowledgeC.db";  // the store argument; COPY is the copy's folder
    Copied copied = Copied::All;             // Rollback: a store in rollback mode, every row in it
    bool folderWritable = false;       // of a read-only copy: its folder keeps write permission
    std::string out = {}, fatal = {};  // the report, or the fatal line's message
    After store = After::Same, wal = After::Same, shm = After::Same;
  };

  const std::string everyRow_ = kJune2Header + body({{28, 8, 100}, {29, 9, 100}, {29, 10, 50}});
  const std::string storeFileRows_ = kJune2Header + body({{28, 8, 100}});

  /// True where the copies can be read by a user for whom permission bits hold, whom the test's
  /// folder then lets in; permission bits do not stop root from writing.
  bool anotherUserReads() const {
    RunSpec probe;
    probe.program = "true";
    if (!runAsUnprivileged(probe, dir_)) return false;
    chmod(dir_.c_str(), 0755);
    return true;
  }

  /// Runs c on a fresh copy; a read-only one as an unprivileged user.
  void check(const Case& c, bool readOnly) {
    SCOPED_TRACE(c.form);
    const std::string copy = dir_ + "/copy";
    std::filesystem::remove_all(copy);
    std::filesystem::create_directory(copy);
    const std::string store = copy + "/knowledgeC.db";
    if (c.copied == Copied::Rollback) {
      makeStore(store, {litRow(utc(2026, 6, 1, 8), utc(2026, 6, 1, 9)),
                        litRow(utc(2026, 6, 2, 9), utc(2026, 6, 2, 10, 30))});
    } else {
      makeWalCopy(copy, {litRow(utc(2026, 6, 1, 8), utc(2026, 6, 1, 9))},
                  {litRow(utc(2026, 6, 2, 9), utc(2026, 6, 2, 10, 30))});
    }
    if (c.copied == Copied::NoShm || c.copied == Copied::StoreAlone) {
      std::filesystem::remove(store + "-shm");
    }
    if (c.copied == Copied::NoWal || c.copied == Copied::StoreAlone) {
      std::filesystem::remove(store + "-wal");
    }
    if (readOnly) {
      for (const char* suffix : {"", "-wal", "-shm"}) chmod((store + suffix).c_str(), 0444);
      chmod(copy.c_str(), c.folderWritable ? 0777 : 0555);  // 0777: the user is not its owner
    }
    std::map<std::string, std::optional<std::string>> before;
    for (const char* suffix : {"", "-wal", "-shm"}) before[suffix] = bytesOf(store + suffix);

    RunSpec spec;
    const std::string arg = absl::StrReplaceAll(c.arg, {{"COPY", copy}});
    spec.args = {arg};
    spec.env = pinnedEnv(kPinnedNow, "UTC", dir_);
    spec.cwd = dir_;
    if (readOnly) {
      ASSERT_TRUE(runAsUnprivileged(spec, dir_));
    }
    RunResult r = runProgram(spec);
    chmod(copy.c_str(), 0755);
    if (c.fatal.empty()) {
      expectReport(r, c.out);
    } else {
      expectFatal(r, kPinnedNow, "UTC", c.fatal);
    }
    for (auto [suffix, expected] : {std::pair{"", c.store}, {"-wal", c.wal}, {"-shm", c.shm}}) {
      std::optional<std::string> now = bytesOf(store + suffix);
      const std::optional<std::string>& was = before[suffix];
      switch (expected) {
        case After::Same:
          EXPECT_EQ(now, was) << "knowledgeC.db" << suffix;
          break;
        case After::Changed:
          EXPECT_TRUE(now && was && *now != *was) << "knowledgeC.db" << suffix;
          break;
        case After::Gone:
          EXPECT_FALSE(now) << "knowledgeC.db" << suffix;
          break;
        case After::Made:
          EXPECT_TRUE(now && !was) << "knowledgeC.db" << suffix;
          break;
      }
    }
  }

  /// The bytes of the file at path, or nullopt where there is none.
  static std::optional<std::string> bytesOf(const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) return std::nullopt;
    return readFile(path);
  }
};

TEST_F(StoreCopy, WritableCopy) {
  for (const Case& c : {
           // The last connection to close folds the WAL into the store and removes both files.
           Case{.form = "plain path",
                .out = everyRow_,
                .store = After::Changed,
                .wal = After::Gone,
                .shm = After::Gone},
           // Read-only: no checkpoint, but a reader still records its place in the -shm.
           Case{.form = "file: URI, mode=ro",
                .arg = "file:COPY/knowledgeC.db?mode=ro",
                .out = everyRow_,
                .shm = After::Changed},
           // Immutable: no locks and no WAL, so the WAL's rows are silently not read.
           Case{.form = "file: URI, immutable=1",
                .arg = "file:COPY/knowledgeC.db?immutable=1",
                .out = storeFileRows_},
       }) {
    check(c, /*readOnly=*/false);
  }
}

// Each form in which a copy comes, read by the way the examiners' guide gives for it, made
// read-only and read by a user other than root: every row that the copy holds is read, and no
// byte of its files changes. A copy of the store alone, in WAL mode (as the real stores come),
// or with its -shm alone, holds every row it has in the store file, which immutable=1 reads
// without a lock or a WAL; one with all three files, or a store in rollback mode, is read by a
// plain path; a store and its -wal without the -shm is read through mode=ro once it lies in a
// folder that may be written, as the examiner's own copy of it does, which gets a -shm of its
// own there.
TEST_F(StoreCopy, EachFormIsReadWholeByItsWay) {
  if (!anotherUserReads()) {
    GTEST_SKIP() << kNoUnprivilegedUser << "no user to whom the copy is read-only";
  }
  for (const Case& c : {
           Case{.form = "the store alone, in WAL mode",
                .arg = "file:COPY/knowledgeC.db?immutable=1",
                .copied = Copied::StoreAlone,
                .out = storeFileRows_},
           Case{.form = "the store and its -shm",
                .arg = "file:COPY/knowledgeC.db?immutable=1",
                .copied = Copied::NoWal,
                .out = storeFileRows_},
           Case{.form = "the store, its -wal and its -shm", .out = everyRow_},
           Case{.form = "the store and its -wal, in a folder of the examiner's",
                .arg = "file:COPY/knowledgeC.db?mode=ro",
                .copied = Copied::NoShm,
                .folderWritable = true,
                .out = everyRow_,
                .shm = After::Made},
           Case{.form = "a store in rollback mode", .copied = Copied::Rollback, .out = everyRow_},
       }) {
    check(c, /*readOnly=*/true);
  }
}

// SQLite reads these keys from a file: URI alone: on a plain path the copy would be opened for
// writing and its WAL folded in, whatever was asked. The run is refused before any file is
// touched: a missing store is not created, and a copy keeps every byte of its three files.
TEST_F(StoreCopy, UriKeysOnAPlainPathAreRefused) {
  for (std::string query : {"mode=ro", "immutable=1", "cache=private", "modeof=COPY/knowledgeC.db",
                            "nolock=1", "psow=0"}) {
    const std::string key = query.substr(0, query.find('='));
    std::string shown = query;
    if (size_t copy = shown.find("COPY"); copy != std::string::npos) {
      shown.replace(copy, 4, dir_ + "/copy");
    }
    check(Case{.form = query.c_str(),
               .arg = "COPY/knowledgeC.db?" + query,
               .fatal = key + " takes effect only in a file: URI, such as file:" + dir_ +
                        "/copy/knowledgeC.db?" + shown},
          /*readOnly=*/false);
    expectFatal(run({"new.db?" + shown}), kPinnedNow, "UTC",
                key + " takes effect only in a file: URI, such as file:new.db?" + shown);
    EXPECT_NE(access((dir_ + "/new.db").c_str(), F_OK), 0) << query << ": no file is made";
  }
}

TEST_F(StoreCopy, ReadOnlyCopy) {
  if (!anotherUserReads()) {
    GTEST_SKIP() << kNoUnprivilegedUser << "no user to whom the copy is read-only";
  }
  for (const Case& c : {
           Case{.form = "plain path", .out = everyRow_},
           Case{.form = "file: URI, mode=ro",
                .arg = "file:COPY/knowledgeC.db?mode=ro",
                .out = everyRow_},
           // A WAL store in a folder that may not be written can be read only with its -shm...
           Case{.form = "without the -shm file",
                .copied = Copied::NoShm,
                .fatal = "unable to open database file (14)"},
           // ...and, without its -wal, not at all.
           Case{.form = "the store alone",
                .copied = Copied::StoreAlone,
                .fatal = "attempt to write a readonly database (1544)"},
           // In a folder that may be written, SQLite makes an empty WAL and a -shm beside the
           // store, which keeps its bytes; the rows that were in the WAL are lost to the copy.
           Case{.form = "the store alone, its folder writable",
                .copied = Copied::StoreAlone,
                .folderWritable = true,
                .out = storeFileRows_,
                .wal = After::Made,
                .shm = After::Made},
       }) {
    check(c, /*readOnly=*/true);
  }
}

}  // namespace

namespace {

// The coverage build's counts of a run that ends by _exit, as every failure does: the platform
// layer, compiled as CONTRIBUTING.md's coverage build compiles it (GCC, --coverage and
// LITHOURS_COVERAGE), into a program that ends by platform::fatal, writes its counts there.
class CoverageCounts : public ScratchTest {};
TEST_F(CoverageCounts, AreWrittenByARunThatEndsByExit) {
#ifndef __linux__
  GTEST_SKIP() << "needs Linux, where the coverage build is made with GCC";
#endif
  std::ofstream(dir_ + "/main.cc") << "#include \"platform.h\"\n"
                                      "int main() { platform::fatal(\"the end\"); }\n";
  RunSpec build;
  build.program = "/bin/sh";
  build.cwd = dir_;
  build.env = {hostPath(), "HOME=" + dir_};
  const std::string flags = "-std=c++23 --coverage -DLITHOURS_COVERAGE -I " LITHOURS_SOURCE_DIR
                            "/src $(pkg-config --cflags absl_time)";
  build.args = {"-c",
                "for f in " LITHOURS_SOURCE_DIR "/src/platform.cc " LITHOURS_SOURCE_DIR
                "/src/fatal_line.cc main.cc; do g++ " +
                    flags +
                    " -c \"$f\" -o \"$(basename \"$f\" .cc).o\" & done; wait && g++ --coverage "
                    "platform.o fatal_line.o main.o -o program $(pkg-config --libs absl_time)"};
  build.timeoutSeconds = 300;
  const RunResult built = runProgram(build);
  ASSERT_EQ(built.exitStatus, 0) << built.err;
  ASSERT_FALSE(std::filesystem::exists(dir_ + "/platform.gcda"));
  RunSpec run;
  run.program = dir_ + "/program";
  run.cwd = dir_;
  run.env = {"TZ=UTC"};
  const RunResult r = runProgram(run);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(r.err.ends_with(" the end\n")) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/platform.gcda")) << "no counts written";
}

}  // namespace
