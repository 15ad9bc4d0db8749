/*
 * Turns SQLite date-time texts and integers into absl::Time, and instants into display text.
 * parseSqliteTime walks its text once, with a position that fixedDigits and expect advance only on
 * success; it builds a civil time without a zone and then applies the offset. The functions keep
 * no state between calls.
 */
#include "sqltime.h"

#include <absl/time/civil_time.h>

namespace {

/// Reads exactly n decimal digits at text[pos], advancing pos; nullopt if they are not there.
std::optional<int> fixedDigits(std::string_view text, size_t& pos, size_t n) {
  if (pos + n > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += n;
  return value;
}

// Takes c if it comes next. Otherwise pos stays put, so a failed call also serves to test for an
// optional part, such as the ':' before the seconds.
bool expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<absl::Time> parseSqliteTime(std::string_view text) {
  size_t pos = 0;
  auto year = fixedDigits(text, pos, 4);
  if (!year || !expect(text, pos, '-')) return std::nullopt;
  auto month = fixedDigits(text, pos, 2);
  if (!month || !expect(text, pos, '-')) return std::nullopt;
  auto day = fixedDigits(text, pos, 2);
  if (!day) return std::nullopt;
  absl::CivilDay date(*year, *month, *day);
  // CivilDay normalises 2024-02-30 to 2024-03-01; a date that moved was out of range.
  if (date.year() != *year || date.month() != *month || date.day() != *day) return std::nullopt;

  int hour = 0, minute = 0, second = 0, offsetMinutes = 0;
  int32_t nanos = 0;
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
    ++pos;
    auto h = fixedDigits(text, pos, 2);
    if (!h || !expect(text, pos, ':')) return std::nullopt;
    auto m = fixedDigits(text, pos, 2);
    // Ranges are checked here because CivilSecond would normalise 24:00 to the next day instead of
    // refusing it.
    if (!m || *h > 23 || *m > 59) return std::nullopt;
    hour = *h;
    minute = *m;
    // A fraction is looked for only after seconds: in "03:04.5" the point reaches the zone check
    // and is refused.
    if (expect(text, pos, ':')) {
      auto s = fixedDigits(text, pos, 2);
      if (!s || *s > 59) return std::nullopt;
      second = *s;
      if (expect(text, pos, '.')) {
        size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
          // Digits past the ninth are consumed but dropped, so the fraction is truncated and nanos
          // stays below 10^9, within int32_t.
          if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
          ++digits;
          ++pos;
        }
        if (digits == 0) return std::nullopt;
        // Scales a short fraction to nanoseconds: ".25" leaves 25, and seven more factors of ten
        // make 250000000.
        for (size_t i = digits; i < 9; ++i) nanos *= 10;
      }
    }
    if (pos < text.size()) {
      char sign = text[pos++];
      if (sign == 'Z' || sign == 'z') {
        // UTC
      } else if (sign == '+' || sign == '-') {
        auto oh = fixedDigits(text, pos, 2);
        if (!oh || !expect(text, pos, ':')) return std::nullopt;
        auto om = fixedDigits(text, pos, 2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        offsetMinutes = (sign == '-' ? -1 : 1) * (*oh * 60 + *om);
      } else {
        return std::nullopt;
      }
    }
  }
  // Text left over after the last part read, even a blank, refuses the whole.
  if (pos != text.size()) return std::nullopt;
  absl::CivilSecond wall(date.year(), date.month(), date.day(), hour, minute, second);
  // A clock ahead of UTC shows a later time for the same instant, so the offset is subtracted:
  // 03:04 at -01:30, offsetMinutes -90, becomes 04:34 UTC.
  int64_t seconds = (wall - absl::CivilSecond(1970, 1, 1, 0, 0, 0)) - offsetMinutes * 60;
  return absl::FromUnixSeconds(seconds) + absl::Nanoseconds(nanos);
}

absl::Time instantFromInteger(std::int64_t value, IntegerTimeUnit unit) {
  switch (unit) {
    case IntegerTimeUnit::Milliseconds:
      return absl::FromUnixMillis(value);
    case IntegerTimeUnit::Microseconds:
      return absl::FromUnixMicros(value);
    case IntegerTimeUnit::Nanoseconds:
      return absl::FromUnixNanos(value);
    // Seconds shares the final return with any value outside the named units.
    case IntegerTimeUnit::Seconds:
      break;
  }
  return absl::FromUnixSeconds(value);
}

std::string formatInstant(absl::Time instant, const absl::TimeZone& zone) {
  // %E4Y, not %Y: years below 1000 keep four digits ("0056", "-027"); %E*S drops the trailing
  // zeros of the fraction and the point with them; %z truncates an offset's seconds.
  return absl::FormatTime("%E4Y-%m-%d %H:%M:%E*S %z %Z", instant, zone);
}
