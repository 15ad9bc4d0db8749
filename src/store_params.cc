#include "store_params.h"

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>
#include <absl/strings/str_join.h>
#include <absl/time/time.h>

#include <algorithm>

#include "absl_view.h"
#include "quote.h"

namespace {

constexpr size_t kMaxItems = 10000;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Decodes "+" and "%XX"; on a bad escape, returns its text: "%" and up to two bytes more.
std::expected<std::string, std::string> unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::unexpected(std::string(text.substr(i, 3)));
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

/// The text pragmas are ordered by: lower-cased (ASCII only), surrounding blanks, tabs, line
/// feeds, vertical tabs, form feeds and carriage returns removed.
std::string sortKey(std::string_view value) {
  return absl::AsciiStrToLower(absl::StripAsciiWhitespace(abslView(value)));
}

/// The keys of SQLite's own URI parameters that change how a file is opened. SQLite reads them
/// from a file: URI only; on a plain path they would be silently ignored.
constexpr std::string_view kUriOnlyKeys[] = {"cache",  "immutable", "mode",
                                             "modeof", "nolock",    "psow"};

/// The path as a file: URI path: "%" and "#" would be read as an escape and a fragment.
/// (absl::StrReplaceAll would link Abseil's charconv and iostream, whose static initializers
/// cost every run about 100,000 instructions, more than the header and the rows take.)
std::string uriPath(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '%' || c == '#') {
      out += c == '%' ? "%25" : "%23";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

constexpr std::string_view kBoolForms = "1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False";

}  // namespace

std::optional<bool> parseBool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

namespace {

/// The first value of each checked key; an empty first value counts as none.
struct FirstValues {
  std::optional<std::string> timeFormat, timeIntegerFormat, timezone, txlock, intToTime, textToTime;
};

/// The failure text of a boolean key's value that is none of the forms.
std::string notABool(std::string_view key, const std::string& value) {
  return "unknown " + std::string(key) + " " + quote(value) + ", must be " +
         std::string(kBoolForms);
}

/// The read options of the checked keys' first values, each parsed once and checked in the
/// order of StoreParams::read; _time_format, _txlock and _texttotime change nothing read.
std::expected<ReadOptions, std::string> readOptions(const FirstValues& first) {
  ReadOptions options;
  if (const auto& v = first.timeFormat; v && *v != "sqlite" && *v != "datetime") {
    return std::unexpected("unknown _time_format " + quote(*v));
  }
  if (const auto& v = first.timeIntegerFormat) {
    constexpr std::pair<std::string_view, IntegerTimeUnit> kUnits[] = {
        {"unix", IntegerTimeUnit::Seconds},
        {"unix_milli", IntegerTimeUnit::Milliseconds},
        {"unix_micro", IntegerTimeUnit::Microseconds},
        {"unix_nano", IntegerTimeUnit::Nanoseconds},
    };
    const auto* unit = std::ranges::find_if(kUnits, [&](const auto& u) { return u.first == *v; });
    if (unit == std::end(kUnits)) {
      return std::unexpected("unknown _time_integer_format " + quote(*v));
    }
    options.integerUnit = unit->second;
  }
  if (const auto& v = first.timezone; v && !absl::LoadTimeZone(*v, &options.zone)) {
    return std::unexpected("unknown _timezone " + quote(*v) + ": unknown time zone " + *v);
  }
  if (const auto& v = first.txlock; v && !absl::EqualsIgnoreCase(*v, "deferred") &&
                                    !absl::EqualsIgnoreCase(*v, "immediate") &&
                                    !absl::EqualsIgnoreCase(*v, "exclusive")) {
    return std::unexpected("unknown _txlock " + quote(*v));
  }
  if (const auto& v = first.intToTime) {
    const std::optional<bool> asDates = parseBool(*v);
    if (!asDates) return std::unexpected(notABool("_inttotime", *v));
    options.integersAsDates = *asDates;
  }
  if (const auto& v = first.textToTime; v && !parseBool(*v)) {
    return std::unexpected(notABool("_texttotime", *v));
  }
  return options;
}

}  // namespace

std::expected<StoreParams, std::string> parseStoreParams(std::string_view query) {
  if (static_cast<size_t>(std::ranges::count(query, '&')) + 1 > kMaxItems) {
    return std::unexpected("number of URL query parameters exceeded limit");
  }
  std::optional<std::string> fault;
  bool semicolon = false;
  std::vector<std::pair<std::string, std::string>> items;
  size_t begin = 0;
  while (begin <= query.size()) {
    size_t end = std::min(query.find('&', begin), query.size());
    std::string_view item = query.substr(begin, end - begin);
    begin = end + 1;
    if (item.find(';') != std::string_view::npos) {
      semicolon = true;
      continue;
    }
    if (item.empty()) continue;
    size_t equals = std::min(item.find('='), item.size());
    auto key = unescape(item.substr(0, equals));
    auto value = unescape(equals < item.size() ? item.substr(equals + 1) : std::string_view());
    if (!key || !value) {
      if (!fault) fault = "invalid URL escape " + quote(key ? value.error() : key.error());
      continue;
    }
    items.emplace_back(std::move(*key), std::move(*value));
  }
  if (semicolon) return std::unexpected("invalid semicolon separator in query");
  if (fault) return std::unexpected(*fault);

  StoreParams params;
  std::vector<std::string> vfsValues;
  for (const auto& [key, value] : items) {
    if (key == "vfs") vfsValues.push_back(value);
    if (key == "_pragma") params.pragmas.push_back(value);
    if (params.uriOnlyKey.empty() &&
        std::ranges::find(kUriOnlyKeys, key) != std::end(kUriOnlyKeys)) {
      params.uriOnlyKey = key;
    }
  }
  // The keys of which only the first value counts: walking backwards, the first one is
  // written last. An empty first value is none.
  FirstValues first;
  const std::pair<std::string_view, std::optional<std::string>*> firstValueKeys[] = {
      {"_time_format", &first.timeFormat}, {"_time_integer_format", &first.timeIntegerFormat},
      {"_timezone", &first.timezone},      {"_txlock", &first.txlock},
      {"_inttotime", &first.intToTime},    {"_texttotime", &first.textToTime},
  };
  for (auto item = items.rbegin(); item != items.rend(); ++item) {
    for (const auto& [key, slot] : firstValueKeys) {
      if (item->first == key) {
        *slot = item->second.empty() ? std::nullopt : std::optional<std::string>(item->second);
      }
    }
  }
  params.read = readOptions(first);

  for (const std::string& value : vfsValues) {
    if (!params.vfs.empty() && value != params.vfs) {
      return std::unexpected("conflicting vfs query parameters: [" + absl::StrJoin(vfsValues, " ") +
                             "]");
    }
    params.vfs = value;
  }

  // busy_timeout first, so that a lock met by any later pragma is already waited on; the rest
  // by key. Among equals the given order holds: the position ends every tie, so a plain sort
  // is stable (std::stable_sort would need libstdc++'s deprecated get_temporary_buffer).
  struct Ordered {
    bool later;       // not a busy_timeout
    std::string key;  // empty for busy_timeout ones, which keep the given order
    size_t position;
  };
  std::vector<Ordered> order;
  for (size_t i = 0; i < params.pragmas.size(); ++i) {
    std::string key = sortKey(params.pragmas[i]);
    bool busy = key.starts_with("busy_timeout");
    order.push_back({!busy, busy ? std::string() : std::move(key), i});
  }
  std::ranges::sort(order, [](const Ordered& a, const Ordered& b) {
    if (a.later != b.later) return b.later;
    if (a.key != b.key) return a.key < b.key;
    return a.position < b.position;
  });
  std::vector<std::string> sorted;
  sorted.reserve(order.size());
  for (const Ordered& o : order) sorted.push_back(std::move(params.pragmas[o.position]));
  params.pragmas = std::move(sorted);
  return params;
}

std::expected<StoreTarget, std::string> splitStorePath(std::string_view path) {
  size_t mark = path.find('?');
  if (mark == std::string_view::npos || mark == 0) return StoreTarget{std::string(path), {}};
  const std::string_view query = path.substr(mark + 1);
  auto params = parseStoreParams(query);
  if (!params) return std::unexpected(params.error());
  const bool uri = path.starts_with("file:");
  if (!uri && !params->uriOnlyKey.empty()) {
    return std::unexpected(params->uriOnlyKey + " takes effect only in a file: URI, such as file:" +
                           uriPath(path.substr(0, mark)) + "?" + std::string(query));
  }
  std::string fileName(uri ? path : path.substr(0, mark));
  return StoreTarget{std::move(fileName), std::move(*params)};
}
