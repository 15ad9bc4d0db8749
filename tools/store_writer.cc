/*
 * Writes a Knowledge store through one SQLite connection and one prepared insert, both held in the
 * StoreWriter passed from call to call. createStore begins a transaction, foldRows and commitRows
 * each end it and begin the next, and finishStore commits and closes. Each SQLite failure ends in
 * fail, which closes the writer, so no call may follow it.
 */
#include "store_writer.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "knowledge_schema.h"

namespace {

constexpr const char* kInsert =
    "INSERT INTO ZOBJECT (Z_ENT, Z_OPT, ZSTREAMNAME, ZVALUEINTEGER, ZVALUESTRING, ZSTARTDATE,"
    " ZENDDATE, ZCREATIONDATE, ZSECONDSFROMGMT, ZUUID) VALUES (11, 1, ?, ?, ?, ?, ?, ?, ?, ?)";

/// "PATH: " and the connection's message; the writer is closed.
std::unexpected<std::string> fail(StoreWriter& writer) {
  // Copied before the close, since SQLite's message belongs to the connection, which even a failed
  // open can leave to be closed.
  std::string text = writer.path + ": " + (writer.db ? sqlite3_errmsg(writer.db) : "out of memory");
  sqlite3_finalize(writer.insert);
  sqlite3_close(writer.db);
  writer.insert = nullptr;
  // Null marks the writer closed: writeExample tests db before it calls finishStore.
  writer.db = nullptr;
  return std::unexpected(std::move(text));
}

}  // namespace

std::expected<StoreWriter, std::string> createStore(std::string path) {
  StoreWriter writer;
  writer.path = std::move(path);
  // An old store goes first, and with it what SQLite kept beside it: SQLite discards a -wal,
  // -shm or -journal file beside a store file that is empty, as a new one is.
  std::error_code ignored;
  std::filesystem::remove(writer.path, ignored);
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // The insert can be prepared only once the schema has made ZOBJECT; the first failure stops the
  // chain.
  if (sqlite3_open_v2(writer.path.c_str(), &writer.db, flags, nullptr) != SQLITE_OK ||
      sqlite3_exec(writer.db, kKnowledgeSchema, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(writer.db, kInsert, -1, &writer.insert, nullptr) != SQLITE_OK ||
      sqlite3_exec(writer.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(writer);
  }
  return writer;
}

std::expected<void, std::string> appendRow(StoreWriter& writer, const KnowledgeRow& row) {
  char uuid[64];
  // The count goes up first, so the first row's ZUUID ends in 000000000001.
  std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012ld", ++writer.rows);
  sqlite3_stmt* const s = writer.insert;
  // The cast drops the fraction: 200.75 is stored as 200.
  auto bindTime = [&](int index, double time) {
    return row.wholeSeconds ? sqlite3_bind_int64(s, index, static_cast<std::int64_t>(time))
                            : sqlite3_bind_double(s, index, time);
  };
  // A stepped statement must be reset before it takes new values. Stream and text are bound
  // without a copy, so they must last until the step below.
  const bool bound =
      sqlite3_reset(s) == SQLITE_OK &&
      sqlite3_bind_text(s, 1, row.stream.data(), static_cast<int>(row.stream.size()),
                        SQLITE_STATIC) == SQLITE_OK &&
      sqlite3_bind_int64(s, 2, row.value) == SQLITE_OK &&
      (row.text ? sqlite3_bind_text(s, 3, row.text->data(), static_cast<int>(row.text->size()),
                                    SQLITE_STATIC)
                : sqlite3_bind_null(s, 3)) == SQLITE_OK &&
      bindTime(4, row.start) == SQLITE_OK && bindTime(5, row.end) == SQLITE_OK &&
      sqlite3_bind_double(s, 6, row.created) == SQLITE_OK &&
      (row.secondsFromGmt ? sqlite3_bind_int(s, 7, *row.secondsFromGmt)
                          : sqlite3_bind_null(s, 7)) == SQLITE_OK &&
      sqlite3_bind_text(s, 8, uuid, -1, SQLITE_TRANSIENT) == SQLITE_OK;
  if (!bound || sqlite3_step(s) != SQLITE_DONE) return fail(writer);
  return {};
}

std::expected<void, std::string> foldRows(StoreWriter& writer) {
  // With the automatic checkpoint off, what follows stays in the -wal file.
  if (sqlite3_exec(writer.db,
                   "COMMIT; PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint = 0; BEGIN",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(writer);
  }
  return {};
}

std::expected<void, std::string> commitRows(StoreWriter& writer) {
  if (sqlite3_exec(writer.db, "COMMIT; BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(writer);
  }
  return {};
}

std::expected<void, std::string> finishStore(StoreWriter& writer) {
  // Finalized before the close, which SQLite refuses while a statement is left, and nulled on both
  // paths so that fail cannot finalize it twice.
  if (sqlite3_finalize(writer.insert) != SQLITE_OK) {
    writer.insert = nullptr;
    return fail(writer);
  }
  writer.insert = nullptr;
  if (sqlite3_exec(writer.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(writer);
  }
  if (sqlite3_close(writer.db) != SQLITE_OK) return fail(writer);
  writer.db = nullptr;
  return {};
}
