#pragma once

// Date-and-time values as they appear in failure texts: SQLite's date-time texts and integers
// read as dates, shown as the instant they denote.

#include <absl/time/time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// Reads an SQLite date-time text: YYYY-MM-DD, optionally followed by a blank or "T" and
/// HH:MM, optionally :SS and then a fraction, then optionally a zone, "Z" or +HH:MM / -HH:MM.
/// A text without a zone is UTC. Anything else, or a field out of range, gives nullopt:
///   "2024-01-02"                    -> Unix time 1704153600
///   "2024-01-02T03:04:05.25+02:00"  -> Unix time 1704157445.25 (01:04:05.25 UTC)
///   "2024-02-30", "2024-01-02 3:04" -> nullopt
std::optional<absl::Time> parseSqliteTime(std::string_view text);

/// Units of an integer that is read as a date.
enum class IntegerTimeUnit { Seconds, Milliseconds, Microseconds, Nanoseconds };

/// The instant an integer count of unit since 1970-01-01 00:00:00 UTC denotes, exactly:
///   -1 ns -> Unix time -1 and 999999999 ns.
absl::Time instantFromInteger(std::int64_t value, IntegerTimeUnit unit);

/// "2024-01-02 03:04:05 +0000 UTC" form: the fraction follows the seconds without trailing
/// zeros, and only when there is one ("03:04:05.25"); then the offset and the abbreviation.
std::string formatInstant(absl::Time instant, const absl::TimeZone& zone);
