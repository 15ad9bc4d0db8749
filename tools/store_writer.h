#pragma once

// Writing a Knowledge store, as the demo and the benchmarks do: the table and indexes of a
// macOS store in WAL mode, rows appended in one transaction, every SQLite call checked.

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

/// One row of ZOBJECT; its times are store times.
struct KnowledgeRow {
  std::string_view stream;               ///< ZSTREAMNAME
  std::int64_t value = 0;                ///< ZVALUEINTEGER
  std::optional<std::string_view> text;  ///< ZVALUESTRING; none is NULL
  double start = 0, end = 0;             ///< ZSTARTDATE, ZENDDATE
  bool wholeSeconds = false;             ///< start and end stored as INTEGER, as macOS writes them
  double created = 0;                    ///< ZCREATIONDATE
  std::optional<int> secondsFromGmt;     ///< ZSECONDSFROMGMT; none is NULL
};

/// A store being written: its connection, the insert statement and the rows so far.
struct StoreWriter {
  std::string path;
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  long rows = 0;  ///< also the serial of the last row's ZUUID
};

/// Makes path a new Knowledge store, removing an old one with its -wal, -shm and -journal files
/// so that nothing of it stays beside the new one, and begins its one transaction. A failure
/// is "PATH: " and SQLite's message, and leaves nothing open.
std::expected<StoreWriter, std::string> createStore(std::string path);

/// Appends row, with the ZUUID "00000000-0000-4000-8000-" and the row's serial in 12 digits.
std::expected<void, std::string> appendRow(StoreWriter& writer, const KnowledgeRow& row);

/// Commits the rows so far and folds them into the store file, emptying its -wal file; the
/// rows that follow stay in the -wal file for as long as the store is open, as the newest rows
/// of a Mac's live store do. Begins the next transaction.
std::expected<void, std::string> foldRows(StoreWriter& writer);

/// Commits the rows since the last commit and begins the next transaction: the store's files,
/// copied now, are those of a live store.
std::expected<void, std::string> commitRows(StoreWriter& writer);

/// Commits the rows and closes the store; after a failure too, nothing stays open.
std::expected<void, std::string> finishStore(StoreWriter& writer);
