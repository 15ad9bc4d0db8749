#include "store.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>

#include <cmath>
#include <cstdlib>
#include <string>

#include "fixtures.h"

namespace {

/// A store file in a fresh directory, with ZOBJECT made by the given statements.
class StoreFile : public ScratchTest {
 protected:
  // Sets only the name; the file itself appears when a test first runs SQL on it or reads it.
  void SetUp() override {
    ScratchTest::SetUp();
    path_ = dir_ + "/k.db";
  }

  void exec(const std::string& sql) { runSql(path_, sql); }

  /// ZOBJECT with its time columns declared as timeType; an empty type keeps TEXT as TEXT.
  void makeTable(const std::string& timeType = "TIMESTAMP") {
    exec("CREATE TABLE ZOBJECT (ZSTREAMNAME VARCHAR, ZVALUEINTEGER INTEGER, ZSTARTDATE " +
         timeType + ", ZENDDATE " + timeType + ", ZPLAIN)");
  }

  /// Reads with window bound 0 (oldest midnight at the reference date).
  std::expected<std::vector<Row>, std::string> read(const std::string& suffix = "") {
    Store store = openStore(path_ + suffix);
    RowList rows;
    // The result is held until the store is closed, so a failed read closes it too and the caller
    // still gets the read's own error.
    auto result = readIntervals(store, kReferenceDate, rows);
    (void)closeStore(store);
    if (!result) return std::unexpected(result.error());
    return std::vector<Row>(rows.rows().begin(), rows.rows().end());
  }

  // In Unix seconds. streamRow in the test support subtracts the same number, so a row's time of 0
  // is this moment.
  static constexpr int64_t kReferenceDate = 978307200;
  std::string path_;
};

TEST_F(StoreFile, ErrorTexts) {
  EXPECT_EQ(read().error(), "SQL logic error: no such table: ZOBJECT (1)");
  EXPECT_EQ(access(path_.c_str(), F_OK), 0) << "a missing file is created empty";
  // SQLite creates a missing file but not a missing folder, and it cannot open a folder as a
  // database; both end in code 14.
  path_ = dir_ + "/missing/k.db";
  EXPECT_EQ(read().error(), "unable to open database file (14)");
  path_ = dir_;
  EXPECT_EQ(read().error(), "unable to open database file (14)");
  path_ = dir_ + "/junk.db";
  FILE* junk = fopen(path_.c_str(), "w");
  // The file needs some content: an empty one would count as an empty database and fail on the
  // missing table instead.
  fputs("this is not an SQLite database, only some text that is long enough to be read", junk);
  fclose(junk);
  EXPECT_EQ(read().error(), "file is not a database (26)");
  EXPECT_EQ(sqliteErrorText(SQLITE_BUSY, nullptr), "database is locked (5) (SQLITE_BUSY)");
  // An extended code holds the primary one in its low byte: 517 is 5 + 2 * 256. The text is the
  // same, but no symbolic name follows.
  EXPECT_EQ(sqliteErrorText(SQLITE_BUSY_SNAPSHOT, nullptr), "database is locked (517)");
}

TEST_F(StoreFile, SelectsLitRowsEndingAtOrAfterTheBound) {
  makeTable();
  exec(
      "INSERT INTO ZOBJECT VALUES"
      " ('/display/isBacklit', 1, 30, 40, 0),"
      " ('/display/isBacklit', 1, -100, 0, 0),"     // ends exactly at the bound
      " ('/display/isBacklit', 1, -100, -0.5, 0),"  // ends just before it
      " ('/display/isBacklit', 0, 10, 20, 0),"      // unlit
      " ('/app/inFocus', 1, 10, 20, 0),"
      " ('/display/isBacklit', 1, 5, NULL, 0),"  // never selected
      " ('/display/isBacklit', 1, 20, 10, 0)");  // end before start: passed on
  auto rows = read();
  ASSERT_TRUE(rows.has_value()) << rows.error();
  // The rows inserted with starts 30, -100 and 20 remain, and they come back ordered by start. The
  // row with a NULL end drops out because comparing NULL with the bound is never true.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].Start, -100);
  EXPECT_EQ((*rows)[0].End, 0);
  EXPECT_EQ((*rows)[1].Start, 20);
  EXPECT_EQ((*rows)[2].Start, 30);
}

TEST_F(StoreFile, NullStartFailsAtTheFirstRow) {
  makeTable();
  // SQLite sorts NULL before numbers, so the row inserted second is read first. The valid row does
  // not save the read: it fails as a whole.
  exec(
      "INSERT INTO ZOBJECT VALUES ('/display/isBacklit', 1, 5, 10, 0),"
      " ('/display/isBacklit', 1, NULL, 10, 0)");
  EXPECT_EQ(read().error(),
            "sql: Scan error on column index 0, name \"ZSTARTDATE\": converting NULL to float64 "
            "is unsupported");
}

// An end that is no time fails as a start does, after a start that is one.
TEST_F(StoreFile, ABadEndAfterAGoodStart) {
  makeTable();
  exec("INSERT INTO ZOBJECT VALUES ('/display/isBacklit', 1, 5, 'x', 0)");
  EXPECT_EQ(read().error(),
            "sql: Scan error on column index 1, name \"ZENDDATE\": cannot convert text \"x\" to a "
            "float64: invalid syntax");
}

// A start of a storage class of its own, a BLOB, sorts after the numbers and fails where the
// read reaches it.
TEST_F(StoreFile, ABlobStartAmongRealOnes) {
  makeTable();
  exec(
      "INSERT INTO ZOBJECT VALUES ('/display/isBacklit', 1, 7.5, 10, 0),"
      " ('/display/isBacklit', 1, x'0102', 10, 0), ('/display/isBacklit', 1, 5.5, 10, 0)");
  EXPECT_EQ(read().error(),
            "sql: Scan error on column index 0, name \"ZSTARTDATE\": cannot convert bytes "
            "\"\\x01\\x02\" to a float64: invalid syntax");
}

TEST_F(StoreFile, IntegersAsDates) {
  makeTable();
  exec("INSERT INTO ZOBJECT VALUES ('/display/isBacklit', 1, 1704164645, 1704164646, 0)");
  EXPECT_EQ(read("?_inttotime=true").error(),
            "sql: Scan error on column index 0, name \"ZSTARTDATE\": cannot convert time "
            "\"2024-01-02 03:04:05 +0000 UTC\" to a float64: invalid syntax");
  EXPECT_EQ(read("?_inttotime=1&_time_integer_format=unix_milli&_timezone=Asia/Kolkata").error(),
            "sql: Scan error on column index 0, name \"ZSTARTDATE\": cannot convert time "
            "\"1970-01-20 22:52:44.645 +0530 IST\" to a float64: invalid syntax");
  // Each unit: 1704164645 microseconds and nanoseconds after the epoch.
  for (const auto& [unit, shown] : {std::pair{"unix_micro", "1970-01-01 00:28:24.164645"},
                                    std::pair{"unix_nano", "1970-01-01 00:00:01.704164645"}}) {
    EXPECT_EQ(read(std::string("?_inttotime=1&_time_integer_format=") + unit).error(),
              std::string("sql: Scan error on column index 0, name \"ZSTARTDATE\": cannot "
                          "convert time \"") +
                  shown + " +0000 UTC\" to a float64: invalid syntax");
  }
  EXPECT_EQ(read("?_inttotime=1&_time_integer_format=unix").error(), read("?_inttotime=1").error());
  EXPECT_TRUE(read("?_inttotime=false").has_value());
}

TEST_F(StoreFile, CloseTwiceAndNeverConnected) {
  Store store = openStore(path_);
  EXPECT_TRUE(closeStore(store).has_value());
  makeTable();
  RowList rows;
  // A close does not end the use of a store: this read follows one and succeeds, finding a table
  // that was made after openStore.
  ASSERT_TRUE(readIntervals(store, 0, rows).has_value());
  EXPECT_TRUE(closeStore(store).has_value());
  EXPECT_TRUE(closeStore(store).has_value());
}

TEST_F(StoreFile, PathOfAMegabyte) {
  path_ = dir_ + "/" + std::string(1 << 20, 'p');
  EXPECT_EQ(read().error(), "unable to open database file (14)");
}

TEST_F(StoreFile, EmptyPathIsAPrivateTemporaryDatabase) {
  path_ = "";
  EXPECT_EQ(read().error(), "SQL logic error: no such table: ZOBJECT (1)");
}

TEST_F(StoreFile, Pragmas) {
  makeTable();
  struct Case {
    std::string suffix, error;
  };
  for (const Case& c : {
           Case{"?_pragma=busy_timeout(5000)&_pragma=user_version", ""},
           Case{"?_pragma=user_version;", "invalid semicolon separator in query"},
           Case{"?_pragma=user_version%3B+--+done%0A%3B", ""},
           Case{"?_pragma=user_version%3Bdrop+table+ZOBJECT",
                "_pragma \"user_version;drop table ZOBJECT\" holds more than one statement"},
           Case{"?_pragma=user_version%3B%3B+select+1",
                "_pragma \"user_version;; select 1\" holds more than one statement"},
           Case{"?_pragma=user_version%3Bnot+sql",
                "_pragma \"user_version;not sql\" holds more than one statement"},
           // A NUL ends what SQLite reads of a text: what follows it is more than the one
           // statement, though SQLite would read nothing there.
           Case{"?_pragma=user_version%3B%00",
                "_pragma \"user_version;\\x00\" holds more than one statement"},
           Case{"?_pragma=user_version%00x",
                "_pragma \"user_version\\x00x\" holds more than one statement"},
           Case{"?_pragma=", "SQL logic error: incomplete input (1)"},
           Case{"?_pragma=no_such_thing(", "SQL logic error: incomplete input (1)"},
           Case{"?_pragma=query_only(1)&_pragma=user_version(3)",
                "attempt to write a readonly database (8)"},
           Case{"?vfs=nope", "SQL logic error: no such vfs: nope (1)"},
           Case{"?vfs=unix", ""},
           Case{"?_txlock=bogus", "unknown _txlock \"bogus\""},
       }) {
    auto rows = read(c.suffix);
    EXPECT_EQ(rows ? "" : rows.error(), c.error) << c.suffix;
  }
  // A megabyte: as long as a value gets, and still one statement.
  EXPECT_TRUE(read("?_pragma=table_info(" + std::string(1 << 20, 't') + ")").has_value());
  // The refused statement did not run: the table is still there.
  EXPECT_TRUE(read().has_value());
}

}  // namespace
