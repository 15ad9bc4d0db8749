#pragma once

// One column of a result row read as a number, by the value's storage class, and the texts
// of the values that are no number.

#include <absl/time/time.h>
#include <sqlite3.h>

#include <expected>
#include <string>
#include <string_view>

#include "sqltime.h"

/// How values are read into a Row, set by the store parameters.
struct ReadOptions {
  bool integersAsDates = false;  ///< INTEGER in a DATE, DATETIME or TIMESTAMP column: a date
  IntegerTimeUnit integerUnit = IntegerTimeUnit::Seconds;
  absl::TimeZone zone = absl::UTCTimeZone();  ///< dates are shown in it within failure texts
};

/// Reads a REAL, or an INTEGER that is not to be taken as a date, into out; false for every
/// other value, which readColumn then reads or refuses.
///
/// One sqlite3_column_value call, then the sqlite3_value_* readers: every sqlite3_column_*
/// call takes the connection's mutex (the store opens it FULLMUTEX), so reading the type and
/// the value apart would take it twice per column. The value is read on the one thread that
/// uses the connection, before the statement steps again. Inline: it runs twice a row.
inline bool readNumber(sqlite3_stmt* statement, int index, const ReadOptions& options,
                       double& out) {
  sqlite3_value* value = sqlite3_column_value(statement, index);
  switch (sqlite3_value_type(value)) {
    case SQLITE_FLOAT:
      out = sqlite3_value_double(value);
      return true;
    case SQLITE_INTEGER:
      if (options.integersAsDates) return false;
      out = static_cast<double>(sqlite3_value_int64(value));
      return true;
    default:
      return false;
  }
}

/// "sql: Scan error on column index %d, name %q: " followed by inner.
std::string scanError(int index, std::string_view name, std::string_view inner);

/// Reads result column index of the current row as a double, by its storage class; a value
/// that is no number fails with scanError's text for the column. Column 0 is ZSTARTDATE:
///   REAL 700000000.1                  -> 700000000.1
///   INTEGER 9007199254740993          -> 9007199254740992.0, the nearest double
///   TEXT "700000000.5", BLOB "0x1p4"  -> 700000000.5, 16.0 (parseNumber's grammar)
///   NULL     -> "...index 0, name \"ZSTARTDATE\": converting NULL to float64 is unsupported"
///   TEXT " 1"  -> "...: cannot convert text \" 1\" to a float64: invalid syntax"
///   BLOB x'ff' -> "...: cannot convert bytes \"\\xff\" to a float64: invalid syntax"
/// In a DATE, DATETIME or TIMESTAMP column (any letter case), an SQLite date-time text, and
/// with integersAsDates an INTEGER, is a date, shown in options.zone:
///   TEXT "2024-01-02T03:04:05+02:00"
///            -> "...: cannot convert time \"2024-01-02 01:04:05 +0000 UTC\" to a float64: ..."
///   INTEGER 1704164645123, unix_milli, Asia/Kolkata -> "... \"2024-01-02 08:34:05.123 +0530 IST\""
std::expected<double, std::string> readColumn(sqlite3_stmt* statement, int index,
                                              const ReadOptions& options);
