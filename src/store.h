#pragma once

// The Knowledge store reader: one SQLite connection, one fixed query, the lit intervals.

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "column_number.h"
#include "intervals.h"

/// The query for the lit intervals that end at or after the bound (a store time).
inline constexpr std::string_view kBacklightQuery =
    "\n\t\tSELECT ZSTARTDATE, ZENDDATE FROM ZOBJECT\n"
    "\t\tWHERE ZSTREAMNAME = '/display/isBacklit'\n"
    "\t\t  AND ZVALUEINTEGER = 1\n"
    "\t\t  AND ZENDDATE >= ?\n"
    "\t\tORDER BY ZSTARTDATE ASC\n\t";

/// READWRITE | CREATE | URI | FULLMUTEX: a missing file in an existing directory is created.
inline constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;

/// The store path and its connection, which the first read makes.
struct Store {
  std::string path;
  sqlite3* db = nullptr;
  ReadOptions options;
};

/// Records path; touches no file and cannot fail.
Store openStore(std::string path);

/// Connects if need be, runs the query with bound oldestMidnight − 978307200 and appends one
/// Row per result row to rows; the first failure ends the read with its text, "out of memory
/// (7)" where rows cannot grow, as SQLite's own where its allocations fail.
std::expected<void, std::string> readIntervals(Store& store, std::int64_t oldestMidnight,
                                               RowList& rows);

/// Closes the connection, if there is one; closing twice is no fault.
std::expected<void, std::string> closeStore(Store& store);

/// A failure reported by SQLite as one text: "A (code)" or "A: B (code)", A being the
/// library's text for code and B the connection's message where there is a connection and
/// it differs from A; code 5 alone gets " (SQLITE_BUSY)" after it:
///   14, no db  -> "unable to open database file (14)"
///   1          -> "SQL logic error: no such table: ZOBJECT (1)"
///   5          -> "database is locked (5) (SQLITE_BUSY)"
std::string sqliteErrorText(int code, sqlite3* db);
