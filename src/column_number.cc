/*
 * Turns one result column into a double, or into an error text that names the column. Plain
 * numbers leave through readNumber at once; what it declines is sorted by storage class, with
 * texts and blobs going through parseNumber. A date never becomes a number here: recognising one
 * only decides whether an integer is refused and how a failure is worded.
 */
#include "column_number.h"

#include <absl/strings/match.h>
#include <absl/time/time.h>

#include "number.h"
#include "quote.h"

namespace {

bool isDateType(const char* declared) {
  // SQLite gives no declared type for a result column that is an expression, so such a column
  // never counts as a date.
  if (declared == nullptr) return false;
  return absl::EqualsIgnoreCase(declared, "DATE") || absl::EqualsIgnoreCase(declared, "DATETIME") ||
         absl::EqualsIgnoreCase(declared, "TIMESTAMP");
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

}  // namespace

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
  // Only reached with integersAsDates set; readNumber takes integers otherwise.
  if (type == SQLITE_INTEGER) {  // integers may be dates here
    sqlite3_int64 integer = sqlite3_value_int64(value);
    if (isDateType(sqlite3_column_decltype(statement, index))) {
      return fail(notANumber(
          "time", formatInstant(instantFromInteger(integer, options.integerUnit), options.zone),
          "invalid syntax"));
    }
    return static_cast<double>(integer);
  }
  if (type == SQLITE_NULL) return fail("converting NULL to float64 is unsupported");

  const bool isText = type == SQLITE_TEXT;
  const void* bytes =
      isText ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
  // Asked for after the text or blob call, because sqlite3_value_text may convert the encoding and
  // so change the byte count. An empty blob comes back as a null pointer and is read as empty
  // text.
  const int size = sqlite3_value_bytes(value);
  std::string_view text(static_cast<const char*>(bytes), bytes ? static_cast<size_t>(size) : 0);
  auto number = parseNumber(text);
  if (number) return *number;
  // The number grammar has already had its turn, so the text "0x1p4" in a TIMESTAMP column is
  // still 16.
  if (isText && isDateType(sqlite3_column_decltype(statement, index))) {
    if (auto instant = parseSqliteTime(text)) {
      return fail(notANumber("time", formatInstant(*instant, options.zone), "invalid syntax"));
    }
  }
  return fail(notANumber(isText ? "text" : "bytes", text, reasonText(number.error())));
}
