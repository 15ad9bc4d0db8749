#include "usage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

absl::TimeZone zone(const std::string& name) {
  absl::TimeZone tz;
  EXPECT_TRUE(absl::LoadTimeZone(name, &tz)) << name;
  return tz;
}

/// Unix seconds of a UTC civil time.
int64_t utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return absl::CivilSecond(y, mo, d, h, mi, s) - absl::CivilSecond(1970, 1, 1, 0, 0, 0);
}

/// Unix seconds of a local civil time that occurs exactly once.
int64_t local(const absl::TimeZone& tz, int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  auto found = tz.At(absl::CivilSecond(y, mo, d, h, mi, s));
  EXPECT_EQ(found.kind, absl::TimeZone::TimeInfo::UNIQUE);
  return absl::ToUnixSeconds(found.pre);
}

TEST(DayList, UtcWindow) {
  auto tz = zone("UTC");
  auto days = dayList(utc(2026, 6, 2, 15, 30), tz);
  ASSERT_EQ(days.size(), 30u);
  EXPECT_EQ(days[29], 1780358400);
  EXPECT_EQ(days[0], 1777852800);
  for (int i = 1; i < 30; ++i) EXPECT_EQ(days[i] - days[i - 1], 86400);
  EXPECT_EQ(days[0] - kReferenceDateOffset, 799545600);
}

TEST(DayList, ClockShiftsMakeShortAndLongDays) {
  struct Case {
    int64_t now;
    int64_t first, last;
    int shortOrLong;  // index i whose step days[i + 1] - days[i] differs from 86400
    int64_t step;
  };
  auto berlin = zone("Europe/Berlin");
  for (const Case& c : {
           Case{utc(2025, 4, 10, 12), 1741734000, 1744236000, 18, 82800},
           Case{utc(2025, 11, 5, 12), 1759788000, 1762297200, 19, 90000},
       }) {
    auto days = dayList(c.now, berlin);
    EXPECT_EQ(days.front(), c.first);
    EXPECT_EQ(days.back(), c.last);
    for (int i = 0; i + 1 < 30; ++i) {
      EXPECT_EQ(days[i + 1] - days[i], i == c.shortOrLong ? c.step : 86400) << i;
    }
  }
}

TEST(DayList, CountsCalendarDaysBack) {
  auto tz = zone("UTC");
  struct Case {
    absl::CivilDay today, first;
  };
  for (const Case& c : {Case{absl::CivilDay(2025, 3, 1), absl::CivilDay(2025, 1, 31)},
                        Case{absl::CivilDay(2024, 3, 1), absl::CivilDay(2024, 2, 1)},
                        Case{absl::CivilDay(2026, 1, 10), absl::CivilDay(2025, 12, 12)}}) {
    int64_t now = (absl::CivilSecond(c.today) - absl::CivilSecond(1970, 1, 1, 0, 0, 0)) + 1;
    EXPECT_EQ(dayList(now, tz).front(),
              absl::CivilSecond(c.first) - absl::CivilSecond(1970, 1, 1, 0, 0, 0));
  }
}

TEST(DayStart, EarliestInstantOfTheDate) {
  struct Case {
    const char* zone;
    absl::CivilDay day;
    int64_t expected;
  };
  for (const Case& c : {
           Case{"Europe/Berlin", absl::CivilDay(2025, 3, 30), utc(2025, 3, 29, 23)},
           Case{"Asia/Kolkata", absl::CivilDay(2026, 6, 2), utc(2026, 6, 1, 18, 30)},
           // Havana moves its clocks from 00:00 to 01:00: the day begins at 01:00 -04.
           Case{"America/Havana", absl::CivilDay(2024, 3, 10), utc(2024, 3, 10, 5)},
           // Havana sets them back from 01:00 to 00:00: the first of the two midnights.
           Case{"America/Havana", absl::CivilDay(2024, 11, 3), utc(2024, 11, 3, 4)},
       }) {
    EXPECT_EQ(dayStart(c.day, zone(c.zone)), c.expected) << c.zone;
  }
}

TEST(LocalMidnight, TodayAndBack) {
  auto tz = zone("Asia/Kolkata");
  // 02:00 on 2026-06-02 in Kolkata is still 2026-06-01 in UTC.
  int64_t now = utc(2026, 6, 1, 20, 30);
  EXPECT_EQ(localMidnight(0, now, tz), utc(2026, 6, 1, 18, 30));
  EXPECT_EQ(localMidnight(1, now, tz), utc(2026, 5, 31, 18, 30));
}

struct Cell {
  int day, hour;
  double seconds;
};

struct GridCase {
  std::string name;
  std::string zone;
  int64_t now;
  std::vector<std::pair<double, double>> intervals;  // Unix seconds
  std::vector<Cell> cells;                           // every other cell holds 0
};

void PrintTo(const GridCase& c, std::ostream* os) {
  *os << c.name;
}

class ComputeGrid : public testing::TestWithParam<GridCase> {};

TEST_P(ComputeGrid, CreditsExactlyTheseCells) {
  const GridCase& c = GetParam();
  auto tz = zone(c.zone);
  auto days = dayList(c.now, tz);
  std::vector<Row> rows;
  for (auto [start, end] : c.intervals) {
    rows.push_back({start - 978307200.0, end - 978307200.0});
  }
  Grid expected(days.size());
  for (auto& day : expected) day.fill(0.0);
  for (const Cell& cell : c.cells) expected[cell.day][cell.hour] += cell.seconds;

  Grid grid = computeGrid(rows, days, tz);
  ASSERT_EQ(grid.size(), 30u);
  for (int d = 0; d < 30; ++d) {
    for (int h = 0; h < 24; ++h) {
      EXPECT_EQ(grid[d][h], expected[d][h]) << "day " << d << " hour " << h;
    }
  }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const absl::TimeZone kUtc = absl::UTCTimeZone();
const int64_t kJune2 = utc(2026, 6, 2, 12);  // today; day 0 is 2026-05-04

std::vector<Cell> everyCell(double seconds) {
  std::vector<Cell> cells;
  for (int d = 0; d < 30; ++d) {
    for (int h = 0; h < 24; ++h) cells.push_back({d, h, seconds});
  }
  return cells;
}

INSTANTIATE_TEST_SUITE_P(
    Utc, ComputeGrid,
    testing::Values(GridCase{"across two hour boundaries",
                             "UTC",
                             kJune2,
                             {{utc(2026, 6, 2, 10, 15), utc(2026, 6, 2, 12, 40)}},
                             {{29, 10, 2700}, {29, 11, 3600}, {29, 12, 2400}}},
                    GridCase{"across midnight",
                             "UTC",
                             kJune2,
                             {{utc(2026, 6, 1, 23, 30), utc(2026, 6, 2, 0, 45)}},
                             {{28, 23, 1800}, {29, 0, 2700}}},
                    GridCase{"starting before the window",
                             "UTC",
                             kJune2,
                             {{utc(2026, 5, 3, 22), utc(2026, 5, 4, 1, 30)}},
                             {{0, 0, 3600}, {0, 1, 1800}}},
                    GridCase{"ending after the window",
                             "UTC",
                             kJune2,
                             {{utc(2026, 6, 2, 23), utc(2026, 6, 3, 2)}},
                             {{29, 23, 3600}}},
                    GridCase{"fractions of a second",
                             "UTC",
                             kJune2,
                             {{utc(2026, 6, 2, 10, 59, 59) + 0.75, utc(2026, 6, 2, 11) + 0.5}},
                             {{29, 10, 0.25}, {29, 11, 0.5}}},
                    GridCase{"rows that credit nothing",
                             "UTC",
                             kJune2,
                             {{utc(2026, 6, 2, 11), utc(2026, 6, 2, 10)},
                              {utc(2026, 6, 2, 10), utc(2026, 6, 2, 10)},
                              {utc(2026, 5, 1), utc(2026, 5, 2)},
                              {utc(2026, 5, 3), utc(2026, 5, 4)},
                              {utc(2026, 6, 3), utc(2026, 6, 4)}},
                             {}},
                    GridCase{"overlapping rows add up",
                             "UTC",
                             kJune2,
                             {{utc(2026, 6, 2, 10), utc(2026, 6, 2, 11)},
                              {utc(2026, 6, 2, 10), utc(2026, 6, 2, 11)}},
                             {{29, 10, 7200}}},
                    GridCase{"no rows", "UTC", kJune2, {}, {}},
                    GridCase{
                        "NaN ends credit nothing",
                        "UTC",
                        kJune2,
                        {{kNaN, utc(2026, 6, 2, 11)}, {utc(2026, 6, 2, 10), kNaN}, {kNaN, kNaN}},
                        {}},
                    GridCase{"infinite ends are clamped",
                             "UTC",
                             kJune2,
                             {{-kInf, kInf}, {kInf, kInf}, {-kInf, -kInf}},
                             everyCell(3600)},
                    GridCase{"an infinite end from 23:00 today",
                             "UTC",
                             kJune2,
                             {{utc(2026, 6, 2, 23), kInf}},
                             {{29, 23, 3600}}}));

INSTANTIATE_TEST_SUITE_P(
    Zones, ComputeGrid,
    testing::Values(
        // Half-hour offset: wall-clock hours start at hh:30 UTC.
        GridCase{"Kolkata",
                 "Asia/Kolkata",
                 kJune2,
                 {{utc(2026, 6, 2, 4, 45), utc(2026, 6, 2, 5, 45)}},  // 10:15 to 11:15 local
                 {{29, 10, 2700}, {29, 11, 900}}},
        // Clocks forward at 02:00 CET on 2025-03-30 (day 18): hour 2 does not occur.
        GridCase{"Berlin forward",
                 "Europe/Berlin",
                 utc(2025, 4, 10, 12),
                 {{utc(2025, 3, 29, 23, 30), utc(2025, 3, 30, 2, 30)}},  // 00:30 to 04:30
                 {{18, 0, 1800}, {18, 1, 3600}, {18, 3, 3600}, {18, 4, 1800}}},
        // Clocks back at 03:00 CEST on 2025-10-26 (day 19): hour 2 happens twice.
        GridCase{"Berlin back",
                 "Europe/Berlin",
                 utc(2025, 11, 5, 12),
                 {{utc(2025, 10, 25, 23, 30), utc(2025, 10, 26, 2, 30)}},  // 01:30 to 03:30
                 {{19, 1, 1800}, {19, 2, 7200}, {19, 3, 1800}}},
        GridCase{"Berlin back, the whole 25-hour day",
                 "Europe/Berlin",
                 utc(2025, 11, 5, 12),
                 {{utc(2025, 10, 25, 22), utc(2025, 10, 26, 23)}},
                 [] {
                   std::vector<Cell> cells;
                   for (int h = 0; h < 24; ++h) cells.push_back({19, h, h == 2 ? 7200.0 : 3600.0});
                   return cells;
                 }()},
        // New York: forward at 02:00 EST on 2025-03-09, back at 02:00 EDT on 2025-11-02.
        GridCase{"New York forward",
                 "America/New_York",
                 utc(2025, 3, 20, 12),
                 {{utc(2025, 3, 9, 6, 30), utc(2025, 3, 9, 7, 30)}},  // 01:30 EST to 03:30 EDT
                 {{18, 1, 1800}, {18, 3, 1800}}},
        GridCase{"New York back",
                 "America/New_York",
                 utc(2025, 11, 20, 12),
                 {{utc(2025, 11, 2, 4, 30), utc(2025, 11, 2, 7, 30)}},  // 00:30 EDT to 02:30 EST
                 {{11, 0, 1800}, {11, 1, 7200}, {11, 2, 1800}}},
        // Lord Howe moves its clocks by 30 minutes: 02:00 +1030 -> 02:30 +11 on 2025-10-05,
        // and 02:00 +11 -> 01:30 +1030 on 2026-04-05.
        GridCase{"Lord Howe forward",
                 "Australia/Lord_Howe",
                 utc(2025, 10, 20, 12),
                 {{utc(2025, 10, 4, 14, 30), utc(2025, 10, 4, 17)}},  // 01:00 to 04:00 local
                 {{14, 1, 3600}, {14, 2, 1800}, {14, 3, 3600}}},
        // Samoa skipped 2011-12-30 (day 27): 29 December 24:00 -10 became 31 December 00:00
        // +14, at 10:00 UTC. An interval across the jump lights the last hour of the 29th and
        // the first of the 31st; the 30th stays empty.
        GridCase{"Apia skips a date",
                 "Pacific/Apia",
                 utc(2011, 12, 31, 22),  // 2012-01-01 12:00 local
                 {{utc(2011, 12, 30, 9), utc(2011, 12, 30, 11)}},
                 {{26, 23, 3600}, {28, 0, 3600}}},
        GridCase{"Lord Howe back",
                 "Australia/Lord_Howe",
                 utc(2026, 4, 20, 12),
                 {{utc(2026, 4, 4, 14), utc(2026, 4, 4, 16, 30)}},  // 01:00 +11 to 03:00 +1030
                 {{14, 1, 5400}, {14, 2, 3600}}}));

// When today has 23 hours, the window reaches into tomorrow, whose date is not in the list:
// that hour is dropped, not credited to today.
TEST(ComputeGridWindow, HourPastTheListIsDropped) {
  auto berlin = zone("Europe/Berlin");
  auto days = dayList(utc(2025, 3, 30, 12), berlin);  // today has 23 hours
  ASSERT_EQ(days.back() + 86400, local(berlin, 2025, 3, 31, 1));
  std::vector<Row> rows = {{static_cast<double>(local(berlin, 2025, 3, 30, 23)) - 978307200.0,
                            static_cast<double>(local(berlin, 2025, 3, 31, 1)) - 978307200.0}};
  Grid grid = computeGrid(rows, days, berlin);
  EXPECT_EQ(grid[29][23], 3600);
  EXPECT_EQ(grid[29][0], 0);
}

// In Juneau the clocks went back a whole day at 15:33:32 on 1867-10-19, when Alaska changed
// hands: 18 October came again, then 19 October whole. With that date the window's oldest,
// the instants of the 18th, before the first midnight of the list, are dropped, and the
// column of the 19th holds both of its days: hours 0 to 14 twice, hour 15 once and a half.
TEST(ComputeGridWindow, ADateBeforeTheListIsDropped) {
  auto juneau = zone("America/Juneau");
  auto days = dayList(utc(1867, 11, 17, 21), juneau);  // 1867-11-17 12:00 local
  ASSERT_EQ(absl::CivilDay(juneau.At(absl::FromUnixSeconds(days.front())).cs),
            absl::CivilDay(1867, 10, 19));
  const double start = static_cast<double>(days.front()) - 978307200.0;
  std::vector<Row> rows = {{start - 86400, start + 3 * 86400}};
  Grid grid = computeGrid(rows, days, juneau);
  for (int h = 0; h < 24; ++h) {
    EXPECT_EQ(grid[0][h], h < 15 ? 7200 : h == 15 ? 3600 + 2012 : 3600) << h;
    EXPECT_EQ(grid[1][h], 3600) << h;
  }
}

}  // namespace
