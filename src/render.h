#pragma once

// The terminal renderer: the calendar header and the heat-map rows, as text.

#include <absl/time/time.h>

#include <cstdint>
#include <span>
#include <string>

#include "usage.h"

/// The shade step of a cell of seconds v: 25 times v / 3600 * 4 rounded, halves away from
/// zero. The steps change at 450, 1350, 2250, 3150 and 4050 s, a boundary taking the higher:
///   449.99 -> 0    450 -> 25    3149 -> 75    3150 -> 100    4050 -> 125    7200 -> 200
std::int64_t cellPercentage(double seconds);

/// The background-colour sequence for a cell percentage: the empty-cell colour
/// "\x1b[48;2;22;27;34m" for 0 only, else a shade from base (14;68;41) towards full colour
/// (57;211;83), reached at 100 and kept above it:
///   1 -> "\x1b[48;2;14;69;41m"   75 -> "\x1b[48;2;46;175;73m"   125 -> "\x1b[48;2;57;211;83m"
std::string bgColor(std::int64_t percent);

/// The three header lines, joined by line feeds, without a final one: month labels where a
/// month begins, then the tens and the units of each day of the month, day j in column 2j + 3.
/// The dates are consecutive and end with the local date of days.back(), so a date that the
/// zone skips keeps its label: Pacific/Apia, 2011-12-03 to 2012-01-01 ends "29 30 31 01".
/// Trailing blanks are trimmed. A window starting on the last day of a month overwrites the
/// first label's third letter: 2024-02-29 to 2024-03-29 gives "   FeMar". No days: "\n\n".
std::string buildHeader(std::span<const std::int64_t> days, const absl::TimeZone& zone);

/// One heat-map line with its line feed: "%02d " then per day the colour, two blanks and
/// "\x1b[0m". 664 bytes when every cell is empty.
std::string hourRow(const Grid& grid, int hour);
