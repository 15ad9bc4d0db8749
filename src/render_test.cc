/*
 * Pins the exact text that the renderer gives for shade steps, colour sequences, headers and hour
 * rows. The header tests get their day lists in two ways: window() computes UTC midnights by civil
 * arithmetic, while the Samoa test takes them from dayList(), where a skipped date shares the next
 * date's midnight. Headers are compared whole, so a label one column off or a blank left at a
 * line's end fails.
 */
#include "render.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CellPercentage, BoundariesTakeTheHigherStep) {
  struct Case {
    double seconds;
    int64_t percent;
  };
  // Values just under a boundary stand beside the boundary: 450 / 3600 * 4 is exactly 0.5, which
  // std::round takes up to 1, so 25 percent, while 449.99 stays below 0.5 and gives 0.
  for (const Case& c : {Case{0, 0}, Case{449.99, 0}, Case{450, 25}, Case{1349.9, 25},
                        Case{1350, 50}, Case{2250, 75}, Case{3149, 75}, Case{3150, 100},
                        Case{3600, 100}, Case{4050, 125}, Case{7200, 200}}) {
    EXPECT_EQ(cellPercentage(c.seconds), c.percent) << c.seconds;
  }
}

TEST(BgColor, Shades) {
  struct Case {
    int64_t percent;
    const char* sequence;
  };
  // 1 shows that the empty-cell colour belongs to 0 alone: its green is round(68 + 143 * 0.01) =
  // 69. At 50 the red and green channels land on halves, 35.5 and 139.5, and round up to 36 and
  // 140.
  for (const Case& c : {Case{0, "\x1b[48;2;22;27;34m"}, Case{1, "\x1b[48;2;14;69;41m"},
                        Case{25, "\x1b[48;2;25;104;52m"}, Case{50, "\x1b[48;2;36;140;62m"},
                        Case{75, "\x1b[48;2;46;175;73m"}, Case{100, "\x1b[48;2;57;211;83m"},
                        Case{125, "\x1b[48;2;57;211;83m"}, Case{2400, "\x1b[48;2;57;211;83m"}}) {
    EXPECT_EQ(bgColor(c.percent), c.sequence) << c.percent;
  }
}

// Thirty consecutive UTC midnights in Unix seconds, beginning with first. The difference of two
// CivilSeconds involves no zone, so the list fits only a header built for UTC.
std::vector<int64_t> window(const absl::CivilDay& first) {
  std::vector<int64_t> days;
  for (int i = 0; i < 30; ++i) {
    days.push_back(absl::CivilSecond(first + i) - absl::CivilSecond(1970, 1, 1, 0, 0, 0));
  }
  return days;
}

TEST(BuildHeader, Windows) {
  struct Case {
    absl::CivilDay first;
    std::string months, tens, units;
  };
  // Tens line for a window from 31 January through a 28-day February: one 3, nine 0s, ten 1s, nine
  // 2s and the 0 of 1 March.
  const std::string kDigits31 = "   3 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 0";
  // The blanks between labels follow from the column rule: in the first case 1 March is day 29,
  // column 2 * 29 + 3 = 61, and "   JaFeb" fills 8 columns, which leaves 53.
  for (const Case& c : {
           Case{absl::CivilDay(2026, 1, 31), "   JaFeb" + std::string(53, ' ') + "Mar", kDigits31,
                "   1 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 1"},
           Case{absl::CivilDay(2026, 4, 1), "   Apr",
                "   0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 3",
                "   1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0"},
           Case{absl::CivilDay(2026, 5, 17), "   May" + std::string(27, ' ') + "Jun",
                "   1 1 1 2 2 2 2 2 2 2 2 2 2 3 3 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1",
                "   7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5"},
           Case{absl::CivilDay(2025, 12, 7), "   Dec" + std::string(47, ' ') + "Jan",
                "   0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 3 3 0 0 0 0 0",
                "   7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 1 2 3 4 5"},
           Case{absl::CivilDay(2024, 2, 29), "   FeMar",
                "   2 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2",
                "   9 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9"},
           Case{absl::CivilDay(2025, 12, 31), "   DeJan",
                "   3 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2",
                "   1 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9"},
           Case{absl::CivilDay(2024, 2, 1), "   Feb" + std::string(55, ' ') + "Mar",
                "   0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 0",
                "   1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 1"},
       }) {
    EXPECT_EQ(buildHeader(window(c.first), absl::UTCTimeZone()),
              c.months + "\n" + c.tens + "\n" + c.units)
        << absl::CivilSecond(c.first);
  }
}

// With no days each line is all blanks, so find_last_not_of gives npos, npos + 1 wraps to 0 and
// the whole line is erased; the two joining line feeds remain.
TEST(BuildHeader, NoDaysGiveThreeEmptyLines) {
  EXPECT_EQ(buildHeader({}, absl::UTCTimeZone()), "\n\n");
}

TEST(BuildHeader, DatesFollowTheZone) {
  absl::TimeZone tokyo;
  ASSERT_TRUE(absl::LoadTimeZone("Asia/Tokyo", &tokyo));
  // 2026-03-31 15:00 UTC is midnight of 2026-04-01 in Tokyo.
  std::vector<int64_t> days = {1774969200};
  // In UTC the same instant is still 31 March, so a header that ignored the zone would read "Mar",
  // 3 and 1.
  EXPECT_EQ(buildHeader(days, tokyo), "   Apr\n   0\n   1");
}

// Samoa skipped 2011-12-30: its column keeps its label, though its midnight is the 31st's,
// where the date lies inside the window and where the window begins on it, whose first
// midnight is then the second day's too.
TEST(BuildHeader, ASkippedDateKeepsItsLabel) {
  absl::TimeZone apia;
  ASSERT_TRUE(absl::LoadTimeZone("Pacific/Apia", &apia));
  struct Case {
    int64_t now;
    int skipped;  // the day-list entry of 2011-12-30
    const char* header;
  };
  // The first window runs from 2011-12-03, so 30 December is entry 27; the second ends on
  // 2012-01-28, 29 days after 30 December, which makes that date entry 0.
  for (const Case& c : {
           Case{1325368800,  // 2012-01-01 12:00 local
                27,
                "   Dec                                                       Jan\n"
                "   0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 3 3 0\n"
                "   3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 1"},
           Case{1327701600,  // 2012-01-28 12:00 local
                0,
                "   Dec Jan\n"
                "   3 3 0 0 0 0 0 0 0 0 0 1 1 1 1 1 1 1 1 1 1 2 2 2 2 2 2 2 2 2\n"
                "   0 1 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8"},
       }) {
    const std::vector<int64_t> days = dayList(c.now, apia);
    // Confirms the premise before the header is compared: without a shared midnight in the list,
    // the case would not exercise a skipped date.
    ASSERT_EQ(days[c.skipped], days[c.skipped + 1]) << c.now;
    EXPECT_EQ(buildHeader(days, apia), c.header) << c.now;
  }
}

TEST(HourRow, EmptyAndShadedCells) {
  const std::string empty = "\x1b[48;2;22;27;34m  \x1b[0m";
  Grid grid(30);
  for (auto& day : grid) day.fill(0.0);
  std::string row = hourRow(grid, 0);
  // An empty cell takes 22 bytes: 16 of colour, 2 blanks and 4 of reset. With "00 " and the line
  // feed that is 3 + 30 * 22 + 1 = 664.
  EXPECT_EQ(row.size(), 664u);
  std::string expected = "00 ";
  for (int d = 0; d < 30; ++d) expected += empty;
  EXPECT_EQ(row, expected + "\n");

  // 1800 s make 2 steps, 50 percent. Only the last day's hour 14 is set, so a row that mixed up
  // days or hours would misplace the shade or lose it.
  grid[29][14] = 1800;
  expected = "14 ";
  for (int d = 0; d < 29; ++d) expected += empty;
  expected += "\x1b[48;2;36;140;62m  \x1b[0m\n";
  EXPECT_EQ(hourRow(grid, 14), expected);
  EXPECT_EQ(hourRow(grid, 23).substr(0, 3), "23 ");
}

}  // namespace
