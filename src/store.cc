#include "store.h"

#include <memory>

#include "number.h"
#include "quote.h"
#include "store_params.h"
#include "usage.h"

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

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

IntegerTimeUnit unitOf(const std::optional<std::string>& format) {
  if (format == "unix_milli") return IntegerTimeUnit::Milliseconds;
  if (format == "unix_micro") return IntegerTimeUnit::Microseconds;
  if (format == "unix_nano") return IntegerTimeUnit::Nanoseconds;
  return IntegerTimeUnit::Seconds;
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
  if (auto checked = checkSettings(params); !checked) return fail(checked.error());

  store.db = db;
  store.options.integersAsDates = params.intToTime && *parseBool(*params.intToTime);
  store.options.integerUnit = unitOf(params.timeIntegerFormat);
  store.options.timezone = params.timezone.value_or("");
  return {};
}

bool isDateType(const char* declared) {
  if (declared == nullptr) return false;
  std::string upper(declared);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "DATE" || upper == "DATETIME" || upper == "TIMESTAMP";
}

std::string showDate(const Instant& instant, const ReadOptions& options) {
  cctz::time_zone zone = cctz::utc_time_zone();
  if (!options.timezone.empty()) cctz::load_time_zone(options.timezone, &zone);
  return formatInstant(instant, zone);
}

/// The inner text for a value that is no number: its kind, the value quoted, the reason.
std::string notANumber(std::string_view kind, std::string_view shown, std::string_view reason) {
  std::string text = "cannot convert ";
  text += kind;
  text += ' ';
  text += quote(shown);
  text += " to a float64: ";
  text += reason;
  return text;
}

/// Reads a REAL, or an INTEGER that is not to be taken as a date, into out; false for every
/// other value, which readColumn then reads or refuses.
///
/// One sqlite3_column_value call, then the sqlite3_value_* readers: every sqlite3_column_*
/// call takes the connection's mutex (it is opened FULLMUTEX), so reading the type and the
/// value apart would take it twice per column. The value is read on the one thread that uses
/// the connection, before the statement steps again.
bool readNumber(sqlite3_stmt* statement, int index, const ReadOptions& options, double& out) {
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

std::string scanError(int index, std::string_view name, std::string_view inner) {
  std::string text = "sql: Scan error on column index " + std::to_string(index) + ", name ";
  text += quote(name);
  text += ": ";
  text += inner;
  return text;
}

std::expected<double, std::string> readColumn(sqlite3_stmt* statement, int index,
                                              const ReadOptions& options) {
  auto fail = [&](std::string_view inner) {
    const char* name = sqlite3_column_name(statement, index);
    return std::unexpected(scanError(index, name ? name : "", inner));
  };
  if (double number = 0; readNumber(statement, index, options, number)) return number;
  sqlite3_value* value = sqlite3_column_value(statement, index);
  const int type = sqlite3_value_type(value);
  if (type == SQLITE_INTEGER) {  // integers may be dates here
    sqlite3_int64 integer = sqlite3_value_int64(value);
    if (isDateType(sqlite3_column_decltype(statement, index))) {
      Instant instant = instantFromInteger(integer, options.integerUnit);
      return fail(notANumber("time", showDate(instant, options), "invalid syntax"));
    }
    return static_cast<double>(integer);
  }
  if (type == SQLITE_NULL) return fail("converting NULL to float64 is unsupported");

  const bool isText = type == SQLITE_TEXT;
  const void* bytes =
      isText ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
  const int size = sqlite3_value_bytes(value);
  std::string_view text(static_cast<const char*>(bytes), bytes ? static_cast<size_t>(size) : 0);
  auto number = parseNumber(text);
  if (number) return *number;
  if (isText && isDateType(sqlite3_column_decltype(statement, index))) {
    if (auto instant = parseSqliteTime(text)) {
      return fail(notANumber("time", showDate(*instant, options), "invalid syntax"));
    }
  }
  return fail(notANumber(isText ? "text" : "bytes", text, reasonText(number.error())));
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
    rows.push_back(row);
  }
  if (rc != SQLITE_DONE) return std::unexpected(sqliteErrorText(rc, store.db));
  return {};
}

std::expected<void, std::string> closeStore(Store& store) {
  if (store.db == nullptr) return {};
  int rc = sqlite3_close_v2(store.db);
  std::string text = rc == SQLITE_OK ? "" : sqliteErrorText(rc, store.db);
  store.db = nullptr;
  if (rc != SQLITE_OK) return std::unexpected(text);
  return {};
}
