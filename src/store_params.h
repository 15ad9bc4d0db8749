#pragma once

// Store parameters: the part of a store path after its first "?", in URL-query form.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "column_number.h"

/// What a store path asks of the connection.
struct StoreParams {
  std::string vfs;                   ///< the VFS to open with; empty for SQLite's default
  std::vector<std::string> pragmas;  ///< statement bodies, in the order they are to run
  /// How the rows are read, from the first value of each checked key (an empty first value
  /// counts as none): _inttotime, _time_integer_format and _timezone, the zone loaded; or the
  /// failure text of the first key whose value is refused, in the order _time_format,
  /// _time_integer_format, _timezone, _txlock, _inttotime, _texttotime. The connection reports
  /// it after the pragmas have run, so a pragma's failure comes first.
  std::expected<ReadOptions, std::string> read;
  /// The first key given that SQLite honours in a file: URI alone (cache, immutable, mode,
  /// modeof, nolock, psow); empty when there is none.
  std::string uriOnlyKey;
};

/// A store path cut into the name SQLite opens and the parameters.
struct StoreTarget {
  std::string fileName;
  StoreParams params;
};

/// Cuts path at its first "?" and parses what follows; no "?", or one at position 0: the
/// whole path is the file name. A path that begins with "file:" goes to SQLite whole, "?"
/// included, as a URI, and its parameters are parsed all the same. A plain path that asks for
/// what only a URI does is refused, since SQLite would open it for writing regardless:
///   "/tmp/k.db?_pragma=busy_timeout(5000)" -> "/tmp/k.db", one pragma
///   "?x.db"                                -> "?x.db", no parameters
///   "file:/tmp/k.db?mode=ro"               -> "file:/tmp/k.db?mode=ro" (mode is SQLite's)
///   "k.db?mode=ro"  -> "mode takes effect only in a file: URI, such as file:k.db?mode=ro"
///   "a#b%.db?nolock=1" -> "... such as file:a%23b%25.db?nolock=1" ("#" and "%" escaped)
std::expected<StoreTarget, std::string> splitStorePath(std::string_view path);

/// Parses URL-query text: "&" between items, key "=" value, "+" a blank, "%XX" a byte; empty
/// items skipped, unknown keys ignored. Faults, the first that applies deciding the text:
///   more than 10000 items            "number of URL query parameters exceeded limit"
///   an item holding ";"              "invalid semicolon separator in query"
///   the first bad escape in the text "invalid URL escape \"%zz\""
///   vfs values that conflict         "conflicting vfs query parameters: [a b]"
/// Pragmas come out busy_timeout ones first, then by their lower-cased, trimmed text.
std::expected<StoreParams, std::string> parseStoreParams(std::string_view query);

/// True for "1", "t", "T", "TRUE", "true", "True"; false for the six false forms; nullopt else.
std::optional<bool> parseBool(std::string_view text);
