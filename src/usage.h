#pragma once

// The usage model: the window of 30 local days and the on-screen seconds of each local hour.

#include <absl/time/civil_time.h>
#include <absl/time/time.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "intervals.h"

/// Days in the report, today included.
inline constexpr int kDays = 30;

/// The local midnight of day: the earliest instant whose local date in zone is day.
///
///   Europe/Berlin 2025-03-30          -> 1743289200 (00:00 +01; the clocks jump at 02:00)
///   America/Havana 2024-03-10         -> 1710050400, the 01:00 -04 that follows the gap:
///                                        00:00 does not occur, the day begins at 01:00
///   a date whose 00:00 occurs twice   -> the first of the two
std::int64_t dayStart(const absl::CivilDay& day, const absl::TimeZone& zone);

/// The local midnight of the date n calendar days before the local date of now.
///   UTC, now on 2026-06-02: n = 0 -> 1780358400, n = 29 -> 1777852800 (2026-05-04)
std::int64_t localMidnight(int n, std::int64_t now, const absl::TimeZone& zone);

/// The day list: kDays local midnights of consecutive dates, oldest first, the last today's.
/// Every entry is counted from the same now, so a run that spans midnight still gets
/// consecutive dates.
std::vector<std::int64_t> dayList(std::int64_t now, const absl::TimeZone& zone);

/// Seconds of display-on time per local hour (0 to 23), one row per day-list entry.
using Grid = std::vector<std::array<double, 24>>;

/// Spreads the rows over the grid of days.size() days (days must not be empty).
///
/// Each row is clamped to the day window, [days.front(), days.back() + 86400), and cut into
/// segments that end at the next wall-clock hour or change of the zone's UTC offset; a segment
/// is credited to the local date and wall-clock hour of its start, truncated to whole seconds,
/// when that date's dayStart is one of days (the later of two equal entries, where a skipped
/// date's dayStart is the next date's), and dropped otherwise. So, in Europe/Berlin:
///   2025-03-30, clocks forward at 02:00 -> hour 2 gets nothing, the day holds 23 hours
///   2025-10-26, clocks back at 03:00    -> hour 2 gets both of its real hours, 7200 s
/// and in Australia/Lord_Howe, whose clocks move by 30 minutes, hour 2 of the forward day can
/// hold at most 1800 s and hour 1 of the back day 5400 s; in Pacific/Apia, which skipped
/// 2011-12-30, that date's row gets nothing and 2011-12-31's gets its own hours. Rows with a NaN
/// end credit nothing; lengths keep their fractions; cells add up in row order and are not capped.
Grid computeGrid(std::span<const Row> rows, std::span<const std::int64_t> days,
                 const absl::TimeZone& zone);
