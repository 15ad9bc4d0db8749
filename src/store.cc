#include "store.h"

#include <memory>

#include "quote.h"
#include "store_params.h"

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// SQLite sets tail to a place inside sql's own buffer, so that buffer must outlive its use. The
// result is null on an error, but also, with rc SQLITE_OK, when sql holds only blanks or comments.
Statement prepare(sqlite3* db, std::string_view sql, const char** tail, int& rc) {
  sqlite3_stmt* raw = nullptr;
  rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, tail);
  return Statement(raw, &sqlite3_finalize);
}

/// Runs "pragma " + body as exactly one statement, stepped to its end, rows discarded. What
/// follows the first statement is never run: it may only be blanks, comments and semicolons.
std::expected<void, std::string> runPragma(sqlite3* db, const std::string& body) {
  const std::string sql = "pragma " + body;
  const char* tail = nullptr;
  int rc = SQLITE_OK;
  Statement statement = prepare(db, sql, &tail, rc);
  if (rc != SQLITE_OK) return std::unexpected(sqliteErrorText(rc, db));

  const char* const sqlEnd = sql.data() + sql.size();
  // Each turn compiles what is left: a lone semicolon or comment yields no statement and moves
  // tail on, while a real second statement is refused before the first is stepped. The test tail
  // == rest also keeps the loop from spinning where SQLite makes no progress.
  while (tail != nullptr && tail < sqlEnd) {
    const char* rest = tail;
    Statement extra =
        prepare(db, std::string_view(rest, static_cast<size_t>(sqlEnd - rest)), &tail, rc);
    // A second statement, one that does not prepare, or bytes SQLite will not read (a NUL).
    if (rc != SQLITE_OK || extra != nullptr || tail == rest) {
      return std::unexpected("_pragma " + quote(body) + " holds more than one statement");
    }
  }
  if (statement == nullptr) return {};
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return std::unexpected(sqliteErrorText(rc, db));
  return {};
}

/// Opens the connection of the store and applies its parameters; on failure, nothing stays open.
std::expected<void, std::string> connect(Store& store) {
  auto target = splitStorePath(store.path);
  if (!target) return std::unexpected(target.error());
  const StoreParams& params = target->params;

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(target->fileName.c_str(), &db, kOpenFlags,
                           params.vfs.empty() ? nullptr : params.vfs.c_str());
  if (rc != SQLITE_OK) {
    std::string text = sqliteErrorText(rc, db);
    sqlite3_close_v2(db);
    return std::unexpected(text);
  }
  auto fail = [db](std::string text) {
    sqlite3_close_v2(db);
    return std::unexpected(std::move(text));
  };
  rc = sqlite3_extended_result_codes(db, 1);
  if (rc != SQLITE_OK) return fail(sqliteErrorText(rc, db));
  for (const std::string& body : params.pragmas) {
    if (auto ran = runPragma(db, body); !ran) return fail(ran.error());
  }
  if (!params.read) return fail(params.read.error());

  store.db = db;
  store.options = *params.read;
  return {};
}

}  // namespace

Store openStore(std::string path) {
  Store store;
  store.path = std::move(path);
  return store;
}

std::string sqliteErrorText(int code, sqlite3* db) {
  std::string text = sqlite3_errstr(code);
  if (db != nullptr) {
    const char* message = sqlite3_errmsg(db);
    if (message != nullptr && text != message) {
      text += ": ";
      text += message;
    }
  }
  text += " (" + std::to_string(code) + ")";
  if (code == SQLITE_BUSY) text += " (SQLITE_BUSY)";
  return text;
}

std::expected<void, std::string> readIntervals(Store& store, std::int64_t oldestMidnight,
                                               RowList& rows) {
  if (store.db == nullptr) {
    if (auto connected = connect(store); !connected) return connected;
  }
  int rc = SQLITE_OK;
  Statement statement = prepare(store.db, kBacklightQuery, nullptr, rc);
  if (rc != SQLITE_OK) return std::unexpected(sqliteErrorText(rc, store.db));
  sqlite3_bind_int64(statement.get(), 1, oldestMidnight - kReferenceDateOffset);

  sqlite3_stmt* const raw = statement.get();
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    // Stored times are REAL or INTEGER (macOS writes REAL); those two take the short road.
    Row row;
    if (!readNumber(raw, 0, store.options, row.Start)) {
      auto start = readColumn(raw, 0, store.options);
      if (!start) return std::unexpected(start.error());
      row.Start = *start;
    }
    if (!readNumber(raw, 1, store.options, row.End)) {
      auto end = readColumn(raw, 1, store.options);
      if (!end) return std::unexpected(end.error());
      row.End = *end;
    }
    // A list that cannot grow ends the read as SQLite's own allocations do where memory
    // runs out, with its text and code.
    if (!rows.push_back(row)) return std::unexpected(sqliteErrorText(SQLITE_NOMEM, nullptr));
  }
  if (rc != SQLITE_DONE) return std::unexpected(sqliteErrorText(rc, store.db));
  return {};
}

std::expected<void, std::string> closeStore(Store& store) {
  if (store.db == nullptr) return {};
  int rc = sqlite3_close_v2(store.db);
  std::string text = rc == SQLITE_OK ? "" : sqliteErrorText(rc, store.db);
  // The handle is forgotten whatever the close returned, so a second call returns at once and a
  // later read would connect anew.
  store.db = nullptr;
  if (rc != SQLITE_OK) return std::unexpected(text);
  return {};
}
