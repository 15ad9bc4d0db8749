// The tool under faults and bad input: damaged, busy and hostile stores and arguments. Every
// run must end with the whole report and status 0, or with one fatal line and status 1, and
// must leave the rows of the store as they were.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>
#include <filesystem>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "fixtures.h"
#include "knowledge_schema.h"

namespace {

// Subtracted from kPinnedNow to bring it onto the time scale of the store's ZSTARTDATE and
// ZENDDATE columns.
constexpr double kOffset = 978307200.0;

// A failed ASSERT returns from this function alone, so the calling test goes on unless it wraps
// the call in ASSERT_NO_FATAL_FAILURE. The message shows at most the first 200 characters of the
// statement.
void exec(sqlite3* db, const std::string& sql) {
  ASSERT_EQ(execSql(db, sql), "") << sql.substr(0, 200);
}

/// A store as macOS lays it out, with lit rows over the last 29 days and noise; WAL mode
/// unless rollback is asked for.
void makeRichStore(const std::string& path, bool wal = true) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  exec(db, kKnowledgeSchema);
  // The journal mode is kept in the database file, so connections opened later, the tool's
  // included, find the store in this mode.
  if (!wal) exec(db, "PRAGMA journal_mode=DELETE");
  char sql[512];
  // Writes 600 rows, i = 0 to 599, starting 4000 s apart and lasting 2500 s each, so no two
  // overlap. The last ends 2,398,500 s after the first starts, a little over a day before
  // kPinnedNow. Row 0 is a backlit row of value 1, row 1 a backlit row of value 0, row 2 an
  // /app/inFocus row. The doubled %% reaches SQL as a single modulo sign.
  std::snprintf(sql, sizeof sql,
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 599)"
                " INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE, ZENDDATE, ZUUID)"
                " SELECT CASE WHEN i %% 3 = 2 THEN '/app/inFocus' ELSE '/display/isBacklit' END,"
                " (i + 1) %% 2, %.1f + i * 4000, %.1f + i * 4000 + 2500, 'u' || i FROM n",
                static_cast<double>(kPinnedNow - 29 * 86400) - kOffset,
                static_cast<double>(kPinnedNow - 29 * 86400) - kOffset);
  exec(db, sql);
  // Closing the last connection checkpoints the WAL into the main file and removes it, so a copy
  // of the .db file alone holds the rows.
  sqlite3_close(db);
}

/// Every row of ZOBJECT, in primary-key order, as text.
std::string dumpObjects(const std::string& path) {
  // A store that cannot be opened, or a query that cannot be prepared, gives an empty string.
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    // quote() puts text in quotes and leaves numbers bare, so a change of type shows as well as a
    // change of value. The key order keeps rows added later, with higher keys, at the end, which
    // lets callers compare an earlier dump as a prefix.
    if (sqlite3_prepare_v2(db,
                           "SELECT quote(ZSTREAMNAME), ZVALUEINTEGER, quote(ZSTARTDATE),"
                           " quote(ZENDDATE), ZUUID FROM ZOBJECT ORDER BY Z_PK",
                           -1, &s, nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) {
        for (int i = 0; i < 5; ++i) {
          const unsigned char* text = sqlite3_column_text(s, i);
          out += text ? reinterpret_cast<const char*>(text) : "NULL";
          out += '|';
        }
        out += '\n';
      }
    }
    sqlite3_finalize(s);
  }
  // SQLite can hand back a handle even when the open fails, so the close stands outside the
  // success branch.
  sqlite3_close(db);
  return out;
}

// The first two are the permitted ends of a run. Broken takes whatever fits neither, such as
// status 2, or a complete report with something on standard error as well.
enum class Outcome { Report, Fatal, Broken };

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

/// True if text starts with a "YYYY/MM/DD HH:MM:SS " stamp.
bool hasStamp(std::string_view text) {
  // Each 0 stands for any digit and the other characters must match as they are. Only the shape is
  // tested: 9999/99/99 99:99:99 and a blank would pass.
  static constexpr std::string_view kForm = "0000/00/00 00:00:00 ";
  if (text.size() < kForm.size()) return false;
  for (size_t i = 0; i < kForm.size(); ++i) {
    if (kForm[i] == '0' ? !isDigit(text[i]) : text[i] != kForm[i]) return false;
  }
  return true;
}

/// Report: status 0, nothing on standard error, the expected header and 24 well-formed rows.
/// Fatal: status 1, nothing on standard output, one stamped line on standard error.
Outcome classify(const RunResult& r, const std::string& header) {
  if (r.exitStatus == 0 && r.err.empty() && r.out.starts_with(header)) {
    return isHourRows(std::string_view(r.out).substr(header.size())) ? Outcome::Report
                                                                     : Outcome::Broken;
  }
  // The first newline must also be the last character, which rules out a second line and a missing
  // line end. hasStamp has to come first: on empty text, size() - 1 wraps round to npos and would
  // equal the result of a failed find.
  if (r.exitStatus == 1 && r.out.empty() && hasStamp(r.err) &&
      r.err.find('\n') == r.err.size() - 1) {
    return Outcome::Fatal;
  }
  return Outcome::Broken;
}

// Each test gets its expected header from a real run on an empty store. The pinned clock and zone
// are the same for later runs, so their headers can be compared byte for byte.
class Robustness : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    makeStore(dir_ + "/empty.db");
    // Three lines of 63 bytes, newlines included, make 189 bytes. If the run printed less, substr
    // returns what there is and the newline count below stops the test.
    header_ = run({dir_ + "/empty.db"}).out.substr(0, 3 * 63);
    ASSERT_EQ(std::count(header_.begin(), header_.end(), '\n'), 3);
  }

  /// A run of the tool on args in the test's folder, its clock pinned; HOME is that folder
  /// unless home is given.
  RunSpec spec(std::vector<std::string> args,
               std::optional<std::string> home = std::nullopt) const {
    RunSpec spec;
    spec.args = std::move(args);
    spec.env = pinnedEnv(kPinnedNow, "UTC", home ? *home : dir_);
    spec.cwd = dir_;
    return spec;
  }

  RunResult run(std::vector<std::string> args, std::optional<std::string> home = std::nullopt) {
    return runProgram(spec(std::move(args), std::move(home)));
  }

  // Passes path as the sole argument, so a query string appended to it travels along to the tool.
  Outcome runOn(const std::string& path) { return classify(run({path}), header_); }

  std::string header_;
};

// A negative length copies the whole file; otherwise the copy is cut to length, and a length past
// the end would pad it with zero bytes. The temporary stream closes at the end of its statement,
// so the bytes are written out before the tool runs.
void copyFile(const std::string& from, const std::string& to, long length = -1) {
  std::string bytes = readFile(from);
  if (length >= 0) bytes.resize(static_cast<size_t>(length));
  std::ofstream(to, std::ios::binary) << bytes;
}

TEST_F(Robustness, DamagedStores) {
  const std::string original = dir_ + "/original.db";
  makeRichStore(original);
  const std::string bytes = readFile(original);
  const long pageSize = 4096;
  const long pages = static_cast<long>(bytes.size()) / pageSize;
  // Also keeps pages - 1, the divisor used below to pick a page, above zero.
  ASSERT_GT(pages, 10);
  const std::string damaged = dir_ + "/damaged.db";
  std::map<std::string, std::array<long, 2>> counts;  // kind -> reports, fatal lines
  // Runs the tool on damaged.db as the caller has prepared it, counts the outcome and removes the
  // files. Callers therefore write a new copy before each call.
  auto tryDamaged = [&](const std::string& kind) {
    // With no WAL beside it, the read has nothing to replay: the file must not change.
    const bool walBeside = access((damaged + "-wal").c_str(), F_OK) == 0;
    const std::string before = walBeside ? "" : readFile(damaged);
    Outcome outcome = runOn(damaged);
    ASSERT_NE(outcome, Outcome::Broken) << kind;
    if (!walBeside) {
      ASSERT_EQ(readFile(damaged), before) << kind << ": the run changed the file";
    }
    counts[kind][outcome == Outcome::Report ? 0 : 1]++;
    // A side file left behind would be taken by SQLite as belonging to the next copy, and the
    // cases would mix.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::remove((damaged + suffix).c_str());
    }
  };

  // Truncated at every page boundary, and inside pages.
  for (long page = 0; page <= pages; ++page) {
    // The cut at page 0 leaves an empty file, and 100 bytes leave just the database header. With
    // 20 pages, the cut at page 20 keeps all 81,920 bytes, and the two beyond it are skipped.
    for (long within : {0L, 100L, pageSize / 2}) {
      if (page * pageSize + within > static_cast<long>(bytes.size())) continue;
      copyFile(original, damaged, page * pageSize + within);
      tryDamaged("truncated");
    }
  }
  // Bytes flipped in the header and in b-tree pages.
  std::mt19937 random(7);
  // The generator's fixed seed gives the same damage on each run, so a failure can be repeated.
  // Adding or reordering draws changes the cases that follow.
  for (int i = 0; i < 100; ++i) {
    std::string copy = bytes;
    // The mask lies between 1 and 255: XOR with 0 would leave the byte as it was.
    copy[random() % 100] ^= static_cast<char>(1 + random() % 255);
    std::ofstream(damaged, std::ios::binary) << copy;
    tryDamaged("header byte flipped");
  }
  for (int i = 0; i < 200; ++i) {
    std::string copy = bytes;
    // Pages count from 0 here, so the choice runs from 1 to pages - 1 and leaves out the page with
    // the database header.
    long page = 1 + static_cast<long>(random() % (pages - 1));
    for (int flips = 1 + static_cast<int>(random() % 8); flips > 0; --flips) {
      copy[page * pageSize + random() % pageSize] ^= static_cast<char>(1 + random() % 255);
    }
    std::ofstream(damaged, std::ios::binary) << copy;
    tryDamaged("b-tree bytes flipped");
  }

  // A WAL file of garbage, a real one torn at many places, and a -shm of another database.
  std::string garbage(64 * 1024, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  // The shortest piece is as long as a WAL header, 32 bytes; the others continue into where frames
  // would be.
  for (long length : {32L, 1000L, 32 * 1024L, 64 * 1024L}) {
    copyFile(original, damaged);
    std::ofstream(damaged + "-wal", std::ios::binary) << garbage.substr(0, length);
    tryDamaged("garbage WAL");
  }
  const std::string live = dir_ + "/live.db";
  // The writer starts from the same bytes as original.db, so its WAL fits the copies of that file
  // made below.
  copyFile(original, live);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(live.c_str(), &writer), SQLITE_OK);
  // Without automatic checkpoints the changes stay in the WAL. The writer must also stay open:
  // closing the last connection would fold the WAL in and delete it.
  exec(writer, "PRAGMA wal_autocheckpoint=0");
  exec(writer, "UPDATE ZOBJECT SET ZENDDATE = ZENDDATE + 1000 WHERE Z_PK % 7 = 0");
  exec(writer, "DELETE FROM ZOBJECT WHERE Z_PK % 11 = 0");
  const std::string wal = readFile(live + "-wal");
  ASSERT_GT(wal.size(), 32u);
  // The step is just over a fortieth of the file, giving at most 40 cuts: for 100,000 bytes it is
  // 2501, and the last cut falls at 97,539. The cut at 0 leaves an empty WAL file.
  for (long cut = 0; cut <= static_cast<long>(wal.size());
       cut += 1 + static_cast<long>(wal.size()) / 40) {
    copyFile(original, damaged);
    std::ofstream(damaged + "-wal", std::ios::binary) << wal.substr(0, static_cast<size_t>(cut));
    tryDamaged("torn WAL");
  }
  const std::string other = dir_ + "/other.db";
  makeRichStore(other);
  sqlite3* otherWriter = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &otherWriter), SQLITE_OK);
  exec(otherWriter, "PRAGMA wal_autocheckpoint=0");
  exec(otherWriter, "DELETE FROM ZOBJECT WHERE Z_PK % 2 = 0");
  // First the foreign -shm stands alone, then beside the complete WAL of live.db, whose frames it
  // does not index.
  for (bool withWal : {false, true}) {
    copyFile(original, damaged);
    if (withWal) std::ofstream(damaged + "-wal", std::ios::binary) << wal;
    std::ofstream(damaged + "-shm", std::ios::binary) << readFile(other + "-shm");
    tryDamaged("-shm of another database");
  }
  // Both connections stay open until here because the -wal and -shm files are read while they
  // exist.
  sqlite3_close(otherWriter);
  sqlite3_close(writer);

  for (const auto& [kind, n] : counts) {
    std::string key = kind;
    // Blanks become tildes: "torn WAL" is reported as damaged.torn~WAL.report.
    std::replace(key.begin(), key.end(), ' ', '~');
    report("damaged." + key + ".report", n[0]);
    report("damaged." + key + ".fatal", n[1]);
  }
}

TEST_F(Robustness, BusyStoreInWalMode) {
  const std::string path = dir_ + "/busy.db";
  makeRichStore(path);
  const std::string before = dumpObjects(path);
  std::atomic<bool> stop = false;
  std::atomic<long> inserted = 0;
  // The thread opens a connection of its own and shares just the two atomics with the test.
  std::thread writer([&] {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    while (!stop) {
      // Counting successful inserts alone lets the row count at the end be checked exactly.
      if (sqlite3_exec(db,
                       "INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE, ZENDDATE)"
                       " VALUES ('/app/usage', 0, 802080000, 802080001)",
                       nullptr, nullptr, nullptr) == SQLITE_OK) {
        ++inserted;
      }
    }
    sqlite3_close(db);
  });
  int reports = 0;
  const int runs = 40;
  // No ASSERT may stand between the thread's start and its join: returning early would destroy a
  // joinable thread, which ends the whole test program.
  for (int i = 0; i < runs; ++i) reports += runOn(path) == Outcome::Report;
  stop = true;
  // After the join no more rows can arrive, so the dump and the counter below agree.
  writer.join();
  EXPECT_EQ(reports, runs) << "in WAL mode a writer never blocks the read";
  const std::string after = dumpObjects(path);
  EXPECT_EQ(after.substr(0, before.size()), before) << "rows that were there are unchanged";
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'),
            std::count(before.begin(), before.end(), '\n') + inserted);
  report("busy.wal.runs", runs);
  report("busy.wal.reports", reports);
  report("busy.wal.rows_written_meanwhile", inserted);
}

TEST_F(Robustness, BusyStoreInRollbackMode) {
  const std::string path = dir_ + "/busy.db";
  makeRichStore(path, /*wal=*/false);
  const std::string before = dumpObjects(path);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
  // The exclusive lock keeps readers out in rollback mode. The runs below mean nothing without it,
  // so a failure here ends the test.
  ASSERT_NO_FATAL_FAILURE(exec(writer, "BEGIN EXCLUSIVE"));
  exec(writer, "INSERT INTO ZOBJECT (ZSTREAMNAME) VALUES ('/app/usage')");
  int refused = 0;
  const int runs = 10;
  for (int i = 0; i < runs; ++i) {
    auto started = std::chrono::steady_clock::now();
    RunResult r = run({path});
    auto waited = std::chrono::steady_clock::now() - started;
    // A refusal counts when the run ends in one fatal line, names SQLITE_BUSY and took under 4 s.
    refused += classify(r, header_) == Outcome::Fatal &&
               r.err.ends_with(" database is locked (5) (SQLITE_BUSY)\n") &&
               waited < std::chrono::seconds(4);  // well under the 5 s timeout below
  }
  EXPECT_EQ(refused, runs) << "without a busy timeout every run fails at once";

  // With a busy timeout the run waits for the writer, which commits once the run sleeps in
  // SQLite's busy handler.
  bool releasedWhileRunning = false;
  // The commit runs on the helper's thread, which is joined before this call returns, so closing
  // the writer afterwards cannot overlap with it. From here on, the local run hides the fixture's
  // method of that name.
  const RunResult run = runAndReleaseWhenAsleep(
      spec({path + "?_pragma=busy_timeout(5000)"}),
      [writer] { sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr); },
      releasedWhileRunning);
  sqlite3_close(writer);
  const Outcome waited = classify(run, header_);
  EXPECT_EQ(waited, Outcome::Report);
  EXPECT_TRUE(releasedWhileRunning) << "the run lasted until the commit";
  const std::string after = dumpObjects(path);
  // The writer's committed row follows the old ones, hence a comparison by prefix.
  EXPECT_EQ(after.substr(0, before.size()), before);
  report("busy.rollback.runs", runs);
  report("busy.rollback.refused_at_once", refused);
  report("busy.rollback.waited_and_succeeded", waited == Outcome::Report);
}

TEST_F(Robustness, RunsLeaveTheRowsAsTheyWere) {
  const std::string path = dir_ + "/store.db";
  makeRichStore(path);
  const std::string before = dumpObjects(path);
  // In URL query encoding %3B is a semicolon and + a blank, so the last value reads
  // "user_version;delete from ZOBJECT". Either permitted outcome will do, but with no other writer
  // the whole dump must be equal.
  for (std::string suffix : {"", "?_pragma=busy_timeout(100)", "?mode=ro", "?_txlock=bogus",
                             "?_pragma=user_version%3Bdelete+from+ZOBJECT"}) {
    EXPECT_NE(runOn(path + suffix), Outcome::Broken) << suffix;
    EXPECT_EQ(dumpObjects(path), before) << suffix;
  }
}

TEST_F(Robustness, HostileInput) {
  std::map<std::string, Outcome> outcomes;
  makeRichStore(dir_ + "/store.db");
  // execve takes no single argument or variable over 128 KiB (MAX_ARG_STRLEN): the sizes here
  // stay under it; the unit tests take the same inputs at 1 MiB in-process.
  const size_t big = 120 * 1024;
  outcomes["path of 64 KiB"] = runOn(dir_ + "/" + std::string(64 * 1024, 'p'));
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8.
  outcomes["path of 120 KiB with non-UTF-8 bytes"] =
      runOn(dir_ + "/\xff\xfe" + std::string(big, 'q'));
  outcomes["path with non-UTF-8 bytes"] = runOn(dir_ + "/\xff\xfe\x80.db");
  // With no path argument, the bad text reaches the tool through HOME alone.
  outcomes["HOME of 120 KiB with non-UTF-8 bytes"] =
      classify(run({}, "/\xff\xfe" + std::string(big, 'h')), header_);
  std::string params = dir_ + "/store.db?";
  // Each pair takes 4 bytes, about 40 KB in all, well under the argument limit. The last & is
  // dropped so that the list ends on a pair.
  for (int i = 0; i < 10001; ++i) params += "a=1&";
  params.pop_back();
  RunResult tooMany = run({params});
  outcomes["10001 store parameters"] = classify(tooMany, header_);
  EXPECT_TRUE(tooMany.err.ends_with(" number of URL query parameters exceeded limit\n"));
  outcomes["_pragma value of 120 KiB"] =
      runOn(dir_ + "/store.db?_pragma=table_info(" + std::string(big, 't') + ")");

  // hex() doubles 524,288 zero bytes to 1,048,576 digits, and the leading x keeps the value from
  // being read as a number.
  makeStore(dir_ + "/bigtext.db", {"INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE,"
                                   " ZENDDATE) VALUES ('/display/isBacklit', 1,"
                                   " 'x' || hex(zeroblob(524288)), 802080000)"});
  RunResult bigText = run({dir_ + "/bigtext.db"});
  outcomes["TEXT time of 1 MiB"] = classify(bigText, header_);
  // The error output must be longer than 1,048,576 bytes, so a message that cut the text short
  // would fail.
  EXPECT_GT(bigText.err.size(), 1u << 20);

  // Starts cycle through four forms and ends through three, so the pairs repeat after 12 rows. Row
  // 0 has 'nan' and 1e308, row 1 has -1e308 and 'NaN', and row 2 has 802080002 for both.
  makeStore(dir_ + "/million.db",
            {"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)"
             " INSERT INTO ZOBJECT (ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE, ZENDDATE)"
             " SELECT '/display/isBacklit', 1, CASE i % 4 WHEN 0 THEN 'nan' WHEN 1 THEN -1e308"
             " WHEN 2 THEN 802080000 + i ELSE 'inf' END, CASE i % 3 WHEN 0 THEN 1e308"
             " WHEN 1 THEN 'NaN' ELSE 802080000 + i END FROM n"});
  RunResult million = run({dir_ + "/million.db"});
  outcomes["a million rows with NaN and huge times"] = classify(million, header_);
  // Unlike the inputs above, this one must give a full report; a fatal line is not enough.
  EXPECT_EQ(outcomes["a million rows with NaN and huge times"], Outcome::Report);
  EXPECT_LT(million.maxRssKiB, 256 * 1024) << "memory stays bounded";
  report("hostile.million_rows.peak_rss_kib", million.maxRssKiB);

  for (const auto& [what, outcome] : outcomes) {
    // EXPECT rather than ASSERT, so one broken case does not keep the others from being checked
    // and reported.
    EXPECT_NE(outcome, Outcome::Broken) << what;
    std::string key = what;
    std::replace(key.begin(), key.end(), ' ', '~');
    report("hostile." + key, outcome == Outcome::Report ? 0 : outcome == Outcome::Fatal ? 1 : 2);
  }
}

}  // namespace
