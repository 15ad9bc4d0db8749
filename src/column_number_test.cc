/*
 * Checks readColumn on values that SQLite itself has stored: each case builds a table in memory,
 * reads it back and compares the numbers or the exact failure text. The fixture holds one
 * connection, which makeTable replaces and read uses, so makeTable has to come first. The declared
 * column type matters twice: SQLite picks the storage class by it, and readColumn spots date
 * columns by it.
 */
#include "column_number.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "intervals.h"

namespace {

/// Reads both time columns of every row of a one-table database in memory, as the store's
/// query does: ZOBJECT's ZSTARTDATE and ZENDDATE, declared as timeType, ordered by the start.
class Columns : public testing::Test {
 protected:
  void TearDown() override { sqlite3_close(db_); }

  /// A fresh table with one row per entry of values, each "start, end" in SQL.
  void makeTable(const std::string& timeType, const std::vector<std::string>& values) {
    // Tests call this once per case, so the database of the case before is closed here; on the
    // first call db_ is null, which sqlite3_close accepts.
    sqlite3_close(db_);
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    std::string sql = "CREATE TABLE ZOBJECT (ZSTARTDATE " + timeType + ", ZENDDATE " + timeType +
                      "); INSERT INTO ZOBJECT VALUES ";
    // Joins the entries into one VALUES list: "1, 2" and "3, 4" become "(1, 2), (3, 4)".
    for (size_t i = 0; i < values.size(); ++i) sql += (i ? ", (" : "(") + values[i] + ")";
    ASSERT_EQ(execSql(db_, sql), "");
  }

  /// Every row read with readColumn, or the first failure's text.
  std::expected<std::vector<Row>, std::string> read(const ReadOptions& options = {}) {
    sqlite3_stmt* statement = nullptr;
    const char* sql = "SELECT ZSTARTDATE, ZENDDATE FROM ZOBJECT ORDER BY ZSTARTDATE ASC";
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr), SQLITE_OK);
    std::vector<Row> rows;
    std::string failure;
    // An empty failure means none so far; scanError's text is never empty, so the first bad row
    // ends the loop.
    while (failure.empty() && sqlite3_step(statement) == SQLITE_ROW) {
      auto start = readColumn(statement, 0, options);
      auto end = readColumn(statement, 1, options);
      if (!start || !end) {
        // With both columns bad, the start column's text wins, as the 'abc', 'abc' case below
        // expects.
        failure = start ? end.error() : start.error();
      } else {
        rows.push_back(Row{*start, *end});
      }
    }
    // Finalized on the failure path too, since sqlite3_close refuses to close a connection that
    // still has a statement.
    sqlite3_finalize(statement);
    if (!failure.empty()) return std::unexpected(failure);
    return rows;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(Columns, ConvertsByStorageClass) {
  // With no declared type SQLite keeps each value in the class it was written in, so the quoted
  // number stays TEXT and the cast one a BLOB. 9007199254740993 is 2^53 + 1, which no double
  // holds, and rounds to the even neighbour 2^53; 0x1p4 is 1 * 2^4 = 16.
  makeTable("", {"700000000, 700000000.1", "'700000000.5', CAST('0x1p4' AS BLOB)",
                 "9007199254740993, 1e308"});
  auto rows = read();
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].Start, 700000000.0);
  EXPECT_EQ((*rows)[0].End, 700000000.1);
  // Numbers sort before texts: the large integer comes second.
  EXPECT_EQ((*rows)[1].Start, 9007199254740992.0);
  EXPECT_EQ((*rows)[1].End, 1e308);
  EXPECT_EQ((*rows)[2].Start, 700000000.5);
  EXPECT_EQ((*rows)[2].End, 16.0);
}

TEST_F(Columns, ConversionFailures) {
  struct Case {
    std::string start, end, error;
  };
  const std::string zero = "sql: Scan error on column index 0, name \"ZSTARTDATE\": ";
  const std::string one = "sql: Scan error on column index 1, name \"ZENDDATE\": ";
  for (const Case& c : {
           Case{"NULL", "1", zero + "converting NULL to float64 is unsupported"},
           Case{"1", "' 1'", one + "cannot convert text \" 1\" to a float64: invalid syntax"},
           Case{"''", "1", zero + "cannot convert text \"\" to a float64: invalid syntax"},
           Case{"'abc'", "'abc'",
                zero + "cannot convert text \"abc\" to a float64: invalid syntax"},
           Case{"'1e400'", "1",
                zero + "cannot convert text \"1e400\" to a float64: value out of range"},
           Case{"x''", "1", zero + "cannot convert bytes \"\" to a float64: invalid syntax"},
           Case{"x'ff'", "1", zero + "cannot convert bytes \"\\xff\" to a float64: invalid syntax"},
           Case{"'2024-01-02T03:04:05+02:00'", "1",
                zero + "cannot convert time \"2024-01-02 01:04:05 +0000 UTC\" to a float64: "
                       "invalid syntax"},
       }) {
    // Only the date text needs a date column to be reported as a time. The others go without a
    // type, because TIMESTAMP has numeric affinity and SQLite would store a text that looks like a
    // number as a number before readColumn saw it.
    makeTable(c.start.starts_with("'2024") ? "TIMESTAMP" : "", {c.start + ", " + c.end});
    auto rows = read();
    ASSERT_FALSE(rows.has_value()) << c.start;
    EXPECT_EQ(rows.error(), c.error);
  }
}

TEST_F(Columns, IntegersAsDatesOnlyInDateColumns) {
  struct Case {
    std::string timeType;
    ReadOptions options;
    std::string error;  // empty: read as the number 1704164645123
  };
  const std::string time =
      "sql: Scan error on column index 0, name \"ZSTARTDATE\": "
      "cannot convert time ";
  const ReadOptions milli{true, IntegerTimeUnit::Milliseconds};
  absl::TimeZone kolkata;
  ASSERT_TRUE(absl::LoadTimeZone("Asia/Kolkata", &kolkata));
  // The first case has a date column but the option off; the last two have the option on but no
  // date type. All three must read the integer as a plain number, while the cases between them are
  // refused whatever the letter case of the type.
  for (const Case& c : {
           Case{"TIMESTAMP", {}, ""},
           Case{"DATE",
                {true, IntegerTimeUnit::Milliseconds, kolkata},
                time + "\"2024-01-02 08:34:05.123 +0530 IST\" to a float64: invalid syntax"},
           Case{"DateTime", milli,
                time + "\"2024-01-02 03:04:05.123 +0000 UTC\" to a float64: invalid syntax"},
           Case{"timestamp",
                {true, IntegerTimeUnit::Microseconds},
                time + "\"2024-01-02 03:04:05.123 +0000 UTC\" to a float64: invalid syntax"},
           Case{"INTEGER", milli, ""},
           Case{"", milli, ""},
       }) {
    // The microsecond case stores the same instant with three more digits, so its expected time is
    // again 03:04:05.123 UTC.
    const bool micro = c.options.integerUnit == IntegerTimeUnit::Microseconds;
    makeTable(c.timeType, {micro ? "1704164645123000, 1" : "1704164645123, 1704164645124.5"});
    auto rows = read(c.options);
    // An empty expected error stands for success, so one comparison covers both outcomes and the
    // values are checked only when rows came back.
    EXPECT_EQ(rows ? "" : rows.error(), c.error) << c.timeType;
    if (rows) {
      ASSERT_EQ(rows->size(), 1u);
      EXPECT_EQ((*rows)[0].Start, 1704164645123.0);
      EXPECT_EQ((*rows)[0].End, 1704164645124.5);
    }
  }
}

}  // namespace
