// The queries that ship in queries/, run as the examiners' guide runs them, with the SQLite
// shell on stores made here, and held to the tool: cells.sql to the seconds that the tool adds
// up for every cell, merged or not, and to the colour it prints, across zones and days of the
// zone database; overlaps.sql and silences.sql to what they list, with rows on both sides of
// each bound, in zones far from UTC; and the three to one window.

#include <absl/strings/str_split.h>
#include <absl/time/civil_time.h>
#include <absl/time/clock.h>
#include <absl/time/time.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fixtures.h"
#include "render.h"
#include "store.h"
#include "usage.h"

namespace {

/// The local day of a case: the window's 30 dates end on it, and the clock is at its noon.
struct Day {
  std::string zone;
  absl::CivilDay day;
};

absl::TimeZone loadZone(const std::string& name) {
  absl::TimeZone zone;
  EXPECT_TRUE(absl::LoadTimeZone(name, &zone)) << name;
  return zone;
}

/// "YYYYMMDD", as @day takes it.
std::string compact(absl::CivilDay day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", static_cast<int>(day.year()), day.month(),
                day.day());
  return text;
}

class Queries : public ScratchTest {
 protected:
  /// Runs queries/file with the SQLite shell on store, as the guide shows it: in zone, with
  /// @day set when day is given, and the shell's clock pinned by libfaketime when now is.
  RunResult query(const std::string& file, const std::string& store, const std::string& zone,
                  const std::string& day = "", std::optional<int64_t> now = std::nullopt) {
    RunSpec spec;
    spec.program = "/bin/sh";
    const std::string parameter = day.empty() ? "" : "-cmd '.parameter set @day " + day + "' ";
    spec.args = {"-c", "sqlite3 -readonly -header " + parameter + "\"$1\" < \"$2\"", "sh", store,
                 LITHOURS_SOURCE_DIR "/queries/" + file};
    // HOME, the shell's, holds no .sqliterc.
    spec.env =
        now ? pinnedEnv(*now, zone, dir_) : std::vector<std::string>{"TZ=" + zone, "HOME=" + dir_};
    spec.env.push_back("PATH=/usr/bin:/bin");
    RunResult r = runProgram(spec);
    EXPECT_EQ(r.err, "") << file;
    EXPECT_EQ(r.exitStatus, 0) << file;
    return r;
  }

  std::string store() const { return dir_ + "/knowledgeC.db"; }
};

/// Lit and dark rows spread over the window [start, end) and past both of its ends: lengths
/// and starts with fractions, intervals held twice, intervals inside others and overlapping
/// them in part, intervals of no length, rows across midnight, and another stream's rows.
std::vector<std::string> scatteredRows(double start, double end) {
  std::vector<std::string> rows;
  int i = 0;
  for (double at = start - 3000.5; at < end + 3000; at += 24317.5, ++i) {
    const double length = (i * 1373) % 5400 + 0.25;
    rows.push_back(litRow(at, at + length));
    if (i % 5 == 0) rows.push_back(litRow(at, at + length));
    if (i % 7 == 0) rows.push_back(litRow(at + 60, at + 60 + length / 3));
    if (i % 4 == 1) rows.push_back(litRow(at + length / 2, at + length * 1.5));
    if (i % 11 == 0) rows.push_back(litRow(at + 17, at + 17));
    if (i % 3 == 0) rows.push_back(streamRow("/display/isBacklit", 0, at + length, at + 9000));
    if (i % 2 == 0) rows.push_back(streamRow("/app/inFocus", 1, at, at + 4000));
  }
  // In one quarter hour of the fourth day, two pieces inside an earlier one, the second
  // beginning after the first of them ends: merged, the three are the first alone.
  const double quarter = start + 3 * 86400 + 8 * 3600;
  rows.push_back(litRow(quarter, quarter + 900));
  rows.push_back(litRow(quarter + 60, quarter + 120));
  rows.push_back(litRow(quarter + 300, quarter + 360));
  rows.push_back(litRow(start - 1, start + 1));  // across the window's start
  rows.push_back(litRow(end - 1, end + 1));      // across its end
  return rows;
}

/// The time in which at least one of rows was on, as rows that do not overlap.
std::vector<Row> unionOf(std::span<const Row> rows) {
  std::vector<Row> sorted(rows.begin(), rows.end());
  std::ranges::sort(sorted, {}, &Row::Start);
  std::vector<Row> merged;
  for (const Row& row : sorted) {
    if (!(row.Start < row.End)) continue;
    if (!merged.empty() && row.Start <= merged.back().End) {
      merged.back().End = std::max(merged.back().End, row.End);
    } else {
      merged.push_back(row);
    }
  }
  return merged;
}

// Every cell of cells.sql, for stores whose rows cover the window whole (every hour's count
// shows how the zone's clock runs that day) and are scattered over it, in zones with whole,
// half and quarter hours, clocks that move by an hour or by half of one, at midnight, and a
// date skipped whole, inside the window, as its oldest date and as its newest: its counted
// minutes are the seconds computeGrid adds up, its shade the colour that the tool prints, and
// its lit minutes the seconds that computeGrid adds up of the rows' union, merged here.
TEST_F(Queries, CellsAgreeWithTheMapOnEveryCell) {
  const std::vector<Day> days = {
      {"UTC", absl::CivilDay(2026, 6, 2)},
      {"Europe/Berlin", absl::CivilDay(2025, 4, 10)},   // forward on 2025-03-30
      {"Europe/Berlin", absl::CivilDay(2025, 11, 5)},   // back on 2025-10-26
      {"Europe/Berlin", absl::CivilDay(2025, 3, 30)},   // today has 23 hours
      {"Europe/Berlin", absl::CivilDay(2025, 10, 26)},  // today has 25 hours
      {"America/New_York", absl::CivilDay(2025, 11, 20)},
      {"America/Havana", absl::CivilDay(2024, 3, 20)},  // 2024-03-10 begins at 01:00
      {"Asia/Kolkata", absl::CivilDay(2026, 6, 2)},
      {"Asia/Kathmandu", absl::CivilDay(2026, 6, 2)},
      {"Australia/Lord_Howe", absl::CivilDay(2025, 10, 20)},  // forward by half an hour
      {"Australia/Lord_Howe", absl::CivilDay(2026, 4, 20)},   // back by half an hour
      {"Pacific/Chatham", absl::CivilDay(2026, 4, 20)},       // +13:45 to +12:45
      {"Pacific/Apia", absl::CivilDay(2012, 1, 1)},           // skipped 2011-12-30
      {"Pacific/Apia", absl::CivilDay(2012, 1, 28)},          // the oldest date skipped
      {"Pacific/Apia", absl::CivilDay(2011, 12, 30)},         // the newest date skipped
  };
  for (const Day& c : days) {
    const absl::TimeZone zone = loadZone(c.zone);
    // The day list of the window that ends on c.day, as dayList gives it where c.day has a
    // midnight of its own; a skipped date is never the tool's today, but may be @day.
    std::vector<int64_t> list;
    for (int n = 29; n >= 0; --n) list.push_back(dayStart(c.day - n, zone));
    const bool today = absl::CivilDay(zone.At(absl::FromUnixSeconds(list.back())).cs) == c.day;
    const int64_t now = list.back() + 12 * 3600;
    if (today) {
      ASSERT_EQ(list, dayList(now, zone));
    }
    const double start = static_cast<double>(list.front());
    const double end = static_cast<double>(list.back() + 86400);
    for (bool covering : {true, false}) {
      SCOPED_TRACE(c.zone + " " + absl::FormatCivilTime(c.day) +
                   (covering ? ", the window covered" : ", rows scattered"));
      std::remove(store().c_str());
      makeStore(store(), covering ? std::vector<std::string>{litRow(start - 5000, end + 5000)}
                                  : scatteredRows(start, end));
      Store reader = openStore(store());
      RowList rows;
      ASSERT_TRUE(readIntervals(reader, list.front(), rows));
      (void)closeStore(reader);
      const Grid grid = computeGrid(rows.rows(), list, zone);
      const Grid merged = computeGrid(unionOf(rows.rows()), list, zone);

      RunResult map;
      if (today) {
        RunSpec tool;
        tool.args = {store()};
        tool.env = pinnedEnv(now, c.zone);
        map = runProgram(tool);
        ASSERT_EQ(map.exitStatus, 0) << map.err;
      }

      const RunResult cells = query("cells.sql", store(), c.zone, compact(c.day));
      const std::vector<std::string> lines = absl::StrSplit(cells.out, '\n');
      ASSERT_EQ(lines.size(), 1u + 30 * 24 + 1) << cells.out;
      EXPECT_EQ(lines[0], "date|hour|counted|lit|shade|seconds");
      for (int d = 0; d < 30; ++d) {
        for (int h = 0; h < 24; ++h) {
          const std::vector<std::string> fields = absl::StrSplit(lines[1 + d * 24 + h], '|');
          ASSERT_EQ(fields.size(), 6u) << lines[1 + d * 24 + h];
          const std::string where = fields[0] + " " + fields[1];
          EXPECT_EQ(fields[0], absl::FormatCivilTime(c.day - (29 - d)));
          EXPECT_EQ(fields[1], std::to_string(h));
          const double counted = std::stod(fields[2]), lit = std::stod(fields[3]);
          // A skipped newest date's midnight is the next date's, which computeGrid, given
          // such a list, credits to its column; the query keeps the column empty, as the map
          // keeps a skipped date's.
          const bool skippedNewest = !today && d == 29;
          const double seconds = skippedNewest ? 0 : grid[d][h];
          // One decimal of a minute: within 3 s, and a hair for the float.
          EXPECT_NEAR(counted * 60, seconds, 3.001) << where;
          // Unrounded: the sums of the same differences, in another order.
          EXPECT_NEAR(std::stod(fields[5]), seconds, 1e-6) << where;
          EXPECT_NEAR(lit * 60, skippedNewest ? 0 : merged[d][h], 3.001) << where;
          const int shade = std::stoi(fields[4]);
          EXPECT_EQ(shade, std::min<int64_t>(cellPercentage(seconds), 100) / 25) << where;
          if (today) {
            EXPECT_EQ("\x1b[48;2;" + cellOf(map.out, d, h) + "m", bgColor(shade * 25)) << where;
          }
        }
      }
    }
  }
}

// The day of the window: @day given as YYYYMMDD, or today when unset.
TEST_F(Queries, TheWindowEndsOnTheDayGivenOrToday) {
  makeStore(store());
  auto firstAndLast = [](const std::string& out) {
    const std::vector<std::string> lines = absl::StrSplit(out, '\n');
    return lines.size() > 2 ? lines[1].substr(0, 10) + " " + lines[lines.size() - 2].substr(0, 10)
                            : out;
  };
  EXPECT_EQ(firstAndLast(query("cells.sql", store(), "UTC", "20190508").out),
            "2019-04-09 2019-05-08");
  const absl::CivilDay today(absl::UTCTimeZone().At(absl::Now()).cs);
  const std::string window = firstAndLast(query("cells.sql", store(), "UTC").out);
  // The date may move between the two readings of the clock.
  EXPECT_TRUE(window == absl::FormatCivilTime(today - 29) + " " + absl::FormatCivilTime(today) ||
              window == absl::FormatCivilTime(today - 28) + " " + absl::FormatCivilTime(today + 1))
      << window;
}

// Pairs that share time, in the window of 2026-06-02 in UTC: an interval held twice, one
// inside it, one overlapping it in part, one of no length inside it, a lit one inside a dark
// one, and pairs on both sides of the window's bounds.
TEST_F(Queries, OverlapsListsEveryPairThatSharesTime) {
  const double today = kPinnedToday;  // 2026-06-02 00:00 UTC; the window is [05-04, 06-03)
  const double first = kPinnedFirstDay, tomorrow = kPinnedTomorrow, hour = 3600;
  makeStore(store(), {
                         litRow(today + 8 * hour, today + 9 * hour),                // 1
                         litRow(today + 8 * hour, today + 9 * hour),                // 2: 1 twice
                         litRow(today + 8 * hour + 600, today + 8 * hour + 1200),   // 3: inside
                         litRow(today + 8 * hour + 3000, today + 9 * hour + 1200),  // 4: in part
                         litRow(today + 8 * hour + 1800, today + 8 * hour + 1800),  // no length
                         streamRow("/display/isBacklit", 0, today + 10 * hour, today + 12 * hour),
                         litRow(today + 10 * hour + 600, today + 10 * hour + 1200),  // in dark
                         // Across the window's start, sharing 10 minutes before it, 5 in it.
                         litRow(first - 600, first + 300),      // 8
                         litRow(first - 600, first + 300),      // 9
                         litRow(first - 3600, first - 1),       // 10: before
                         litRow(first - 3600, first - 1),       // 11
                         litRow(tomorrow - 1, tomorrow + 600),  // 12
                         litRow(tomorrow - 1, tomorrow + 600),  // 13: 1 s in
                         litRow(tomorrow, tomorrow + 600),      // after
                         litRow(tomorrow, tomorrow + 600),
                     });
  EXPECT_EQ(query("overlaps.sql", store(), "UTC", "20260602").out,
            "first|first_minutes|second|second_minutes|twice\n"
            "2026-06-02 23:59:59|10.0|2026-06-02 23:59:59|10.0|0.0\n"
            "2026-06-02 08:00:00|60.0|2026-06-02 08:50:00|30.0|10.0\n"
            "2026-06-02 08:00:00|60.0|2026-06-02 08:50:00|30.0|10.0\n"
            "2026-06-02 08:00:00|60.0|2026-06-02 08:10:00|10.0|10.0\n"
            "2026-06-02 08:00:00|60.0|2026-06-02 08:10:00|10.0|10.0\n"
            "2026-06-02 08:00:00|60.0|2026-06-02 08:00:00|60.0|60.0\n"
            "2026-05-03 23:50:00|15.0|2026-05-03 23:50:00|15.0|5.0\n");
}

// The window in a zone far from UTC, Pacific/Kiritimati (+14), whose local dates begin ten
// hours before UTC's: pairs across each local bound are listed, kept to the window, and pairs
// just outside it are not, though UTC's dates would hold them; a lit interval shares time with
// a row of another stream and one of the dark value, which are no pairs.
TEST_F(Queries, OverlapsKeepsToTheLocalWindowAndTheLitStream) {
  const double first = kPinnedFirstDay - 14 * 3600;     // 2026-05-04 00:00 +14
  const double tomorrow = kPinnedTomorrow - 14 * 3600;  // 2026-06-03 00:00 +14, the window's end
  const double noon = kPinnedToday;                     // 2026-06-02 14:00 +14
  makeStore(store(), {
                         litRow(first - 600, first + 300),
                         litRow(first - 600, first + 300),
                         litRow(first - 3600, first - 1),  // before
                         litRow(first - 3600, first - 1),
                         litRow(tomorrow - 60, tomorrow + 600),
                         litRow(tomorrow - 60, tomorrow + 600),
                         litRow(tomorrow, tomorrow + 600),  // after
                         litRow(tomorrow, tomorrow + 600),
                         litRow(noon, noon + 1200),
                         streamRow("/app/inFocus", 1, noon, noon + 1200),
                         streamRow("/display/isBacklit", 0, noon + 600, noon + 1800),
                     });
  EXPECT_EQ(query("overlaps.sql", store(), "Pacific/Kiritimati", "20260602").out,
            "first|first_minutes|second|second_minutes|twice\n"
            "2026-06-02 23:59:00|11.0|2026-06-02 23:59:00|11.0|1.0\n"
            "2026-05-03 23:50:00|15.0|2026-05-03 23:50:00|15.0|5.0\n");
}

// The silent stretches of the window of 2026-06-02 in UTC, an old day whose window has ended:
// from the window's start to the first row, between rows of either value (a stretch of exactly
// an hour is not listed, one a second longer is), and from the newest row to the window's end,
// while another stream goes on writing; rows before and after the window bound nothing.
TEST_F(Queries, SilencesListsEveryStretchOfMoreThanAnHour) {
  const double today = kPinnedToday, first = kPinnedFirstDay, tomorrow = kPinnedTomorrow,
               hour = 3600;
  makeStore(store(), {
                         litRow(first - 7200, first - 3600),  // before the window
                         litRow(first + 2 * hour, first + 3 * hour),
                         streamRow("/display/isBacklit", 0, first + 4 * hour, first + 5 * hour),
                         litRow(first + 6 * hour + 1, first + 7 * hour),
                         // A row inside a longer one: the silence after them begins where
                         // the longer ends.
                         litRow(today + 1 * hour, today + 6 * hour),
                         litRow(today + 1 * hour + 600, today + 1 * hour + 1200),
                         litRow(today + 8 * hour, today + 9 * hour),
                         streamRow("/display/isBacklit", 0, today + 10 * hour, today + 11 * hour),
                         streamRow("/app/inFocus", 1, today + 12 * hour, today + 23 * hour),
                         litRow(tomorrow + hour, tomorrow + 2 * hour),  // after the window
                         litRow(tomorrow + 5 * hour, tomorrow + 6 * hour),
                         litRow(first - 6 * hour, first - 5 * hour),  // before it, again
                     });
  EXPECT_EQ(query("silences.sql", store(), "UTC", "20260602").out,
            "silent_from|silent_until|hours\n"
            "2026-06-02 11:00:00|2026-06-03 00:00:00|13.0\n"
            "2026-06-02 06:00:00|2026-06-02 08:00:00|2.0\n"
            "2026-05-04 07:00:00|2026-06-02 01:00:00|690.0\n"
            "2026-05-04 05:00:00|2026-05-04 06:00:01|1.0\n"
            "2026-05-04 00:00:00|2026-05-04 02:00:00|2.0\n");
}

// A row whose end comes before its start, as a damaged or altered store may hold, is the
// stretch between its two times: the rows inside it are no silence's bounds, and no two
// stretches overlap.
TEST_F(Queries, SilencesTakeAReversedRowAsTheStretchBetweenItsTimes) {
  const double first = kPinnedFirstDay, hour = 3600;
  makeStore(store(), {
                         litRow(first + 2 * hour, first + 3 * hour),
                         streamRow("/display/isBacklit", 0, first + 10 * hour, first + 6 * hour),
                         litRow(first + 8 * hour, first + 9 * hour),
                         litRow(first + 20 * hour, first + 21 * hour),
                         // Reversed across the window's start: from before it to inside it.
                         streamRow("/display/isBacklit", 0, first + 30 * hour, first - hour),
                     });
  EXPECT_EQ(query("silences.sql", store(), "UTC", "20260602").out,
            "silent_from|silent_until|hours\n"
            "2026-05-05 06:00:00|2026-06-03 00:00:00|690.0\n");
  const std::string inside = dir_ + "/inside.db";
  makeStore(inside, {
                        litRow(first + 2 * hour, first + 3 * hour),
                        streamRow("/display/isBacklit", 0, first + 10 * hour, first + 6 * hour),
                        litRow(first + 8 * hour, first + 9 * hour),
                        litRow(first + 20 * hour, first + 21 * hour),
                    });
  EXPECT_EQ(query("silences.sql", inside, "UTC", "20260602").out,
            "silent_from|silent_until|hours\n"
            "2026-05-04 21:00:00|2026-06-03 00:00:00|699.0\n"
            "2026-05-04 10:00:00|2026-05-04 20:00:00|10.0\n"
            "2026-05-04 03:00:00|2026-05-04 06:00:00|3.0\n"
            "2026-05-04 00:00:00|2026-05-04 02:00:00|2.0\n");
}

// Today's window, with the shell's clock pinned inside it, in a zone far from UTC
// (Pacific/Pago_Pago, -11): the stretch after the newest row ends now, not at the window's
// end, and a row after now, as the store of a Mac whose clock ran ahead may hold, or after the
// window bounds nothing.
TEST_F(Queries, SilencesEndNow) {
  const double hour = 3600;
  const int64_t now = kPinnedToday + 23 * 3600;    // 2026-06-02 12:00 -11
  const double end = kPinnedTomorrow + 11 * 3600;  // 2026-06-03 00:00 -11
  makeStore(store(), {
                         litRow(now - 6 * hour, now - 5 * hour),
                         litRow(now - 3 * hour, now - 3 * hour + 600),
                         litRow(now + hour, now + hour + 600),
                         litRow(end + hour, end + 2 * hour),
                     });
  EXPECT_EQ(query("silences.sql", store(), "Pacific/Pago_Pago", "", now).out,
            "silent_from|silent_until|hours\n"
            "2026-06-02 09:10:00|2026-06-02 12:00:00|2.8\n"
            "2026-06-02 07:00:00|2026-06-02 09:00:00|2.0\n"
            "2026-05-04 00:00:00|2026-06-02 06:00:00|702.0\n");
}

// A store in a zone far from UTC (Pacific/Kiritimati, +14) whose rows contradict each other,
// with rows on both sides of each bound: of the window, of a lit row's place inside a dark
// one, and of two rows' ends being the same, to the second and to half of one; and two cells that
// round to the same minutes but not to the same shade, 1349 s and 1350 s, which the seconds tell
// apart, as the map's colours do.
TEST_F(Queries, ContradictionsListsTheRowsThatDisagree) {
  const double first = kPinnedFirstDay - 14 * 3600;     // 2026-05-04 00:00 +14
  const double tomorrow = kPinnedTomorrow - 14 * 3600;  // 2026-06-03 00:00 +14, the window's end
  const double noon = kPinnedToday;                     // 2026-06-02 14:00 +14
  const std::string dark = "/display/isBacklit";
  makeStore(store(), {
                         streamRow(dark, 0, noon, noon + 3600),  // 1
                         litRow(noon, noon + 600),               // 2: inside 1, from its start
                         litRow(noon + 3000, noon + 3600),       // 3: inside 1, to its end
                         litRow(noon - 1, noon + 600),           // a second before 1
                         litRow(noon + 3000, noon + 3601),       // a second after 1
                         litRow(noon, noon + 3600),              // 6: 1's ends
                         streamRow(dark, 0, noon + 7200, noon + 9000),  // 7
                         streamRow(dark, 0, noon + 7200, noon + 9000),  // 8: 7 twice
                         streamRow(dark, 0, noon + 7200, noon + 9001),  // a second longer
                         streamRow(dark, 0, first - 600, first - 1),    // before the window
                         streamRow(dark, 0, first - 600, first - 1),
                         streamRow(dark, 0, first - 600, first),  // 12: to its first instant
                         streamRow(dark, 0, first - 600, first),  // 13
                         streamRow(dark, 0, tomorrow - 1, tomorrow + 600),  // 14: its last second
                         streamRow(dark, 0, tomorrow - 1, tomorrow + 600),  // 15
                         streamRow(dark, 0, tomorrow, tomorrow + 600),      // after it
                         streamRow(dark, 0, tomorrow, tomorrow + 600),
                         streamRow("/app/inFocus", 1, noon + 600, noon + 1200),  // another stream
                         litRow(first + 2 * 3600, first + 2 * 3600 + 1349),
                         litRow(first + 3 * 3600, first + 3 * 3600 + 1350),
                         // The ends compared to the fraction of a second: half a second after
                         // 1's start is inside it, not its ends; 7 half a second longer is
                         // another row, not 7 twice.
                         litRow(noon + 0.5, noon + 3600),                 // 21: inside 1
                         streamRow(dark, 0, noon + 7200, noon + 9000.5),  // not 7
                     });
  EXPECT_EQ(
      query("contradictions.sql", store(), "Pacific/Kiritimati", "20260602").out,
      "contradiction|row|row_start|row_end|other|other_start|other_end\n"
      "dark held twice|14|2026-06-02 23:59:59|2026-06-03 00:10:00|15|2026-06-02 23:59:59|"
      "2026-06-03 00:10:00\n"
      "dark held twice|7|2026-06-02 16:00:00|2026-06-02 16:30:00|8|2026-06-02 16:00:00|"
      "2026-06-02 16:30:00\n"
      "lit inside dark|3|2026-06-02 14:50:00|2026-06-02 15:00:00|1|2026-06-02 14:00:00|"
      "2026-06-02 15:00:00\n"
      "lit inside dark|21|2026-06-02 14:00:00|2026-06-02 15:00:00|1|2026-06-02 14:00:00|"
      "2026-06-02 15:00:00\n"
      "lit inside dark|2|2026-06-02 14:00:00|2026-06-02 14:10:00|1|2026-06-02 14:00:00|"
      "2026-06-02 15:00:00\n"
      "lit and dark, same ends|6|2026-06-02 14:00:00|2026-06-02 15:00:00|1|2026-06-02 14:00:00|"
      "2026-06-02 15:00:00\n"
      "dark held twice|12|2026-05-03 23:50:00|2026-05-04 00:00:00|13|2026-05-03 23:50:00|"
      "2026-05-04 00:00:00\n");

  const std::vector<std::string> cells =
      absl::StrSplit(query("cells.sql", store(), "Pacific/Kiritimati", "20260602").out, '\n');
  ASSERT_EQ(cells.size(), 1u + 30 * 24 + 1);
  EXPECT_EQ(cells[1 + 2], "2026-05-04|2|22.5|22.5|1|1349");
  EXPECT_EQ(cells[1 + 3], "2026-05-04|3|22.5|22.5|2|1350");
  RunSpec tool;
  tool.args = {store()};
  tool.env = pinnedEnv(static_cast<int64_t>(noon), "Pacific/Kiritimati");
  const RunResult map = runProgram(tool);
  ASSERT_EQ(map.exitStatus, 0) << map.err;
  EXPECT_EQ("\x1b[48;2;" + cellOf(map.out, 0, 2) + "m", bgColor(25));
  EXPECT_EQ("\x1b[48;2;" + cellOf(map.out, 0, 3) + "m", bgColor(50));
}

// The window's definition, the same in the four queries: their dates, the quarter hours of
// local time and the window itself, byte for byte, so that a change to one is made to all.
TEST(QueryFiles, ShareOneWindow) {
  auto window = [](const std::string& file) {
    const std::string text = readFile(LITHOURS_SOURCE_DIR "/queries/" + file);
    const size_t from = text.find("  -- The newest date of the window");
    const size_t window = text.find("  window(start, end) AS (", from);
    const size_t end = text.find("\n  ),\n", window);
    if (from == std::string::npos || window == std::string::npos || end == std::string::npos) {
      return "no window in " + file;
    }
    return text.substr(from, end - from);
  };
  const std::string cells = window("cells.sql");
  ASSERT_FALSE(cells.starts_with("no window")) << cells;
  EXPECT_EQ(window("contradictions.sql"), cells);
  EXPECT_EQ(window("overlaps.sql"), cells);
  EXPECT_EQ(window("silences.sql"), cells);
}

}  // namespace
