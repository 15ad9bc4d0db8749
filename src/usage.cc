#include "usage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

/// A stretch of the window in which the local date and wall-clock hour do not change.
struct Span {
  double start;  // Unix seconds, whole; the span ends where the next one starts
  int day;       // index into the day list, or -1 when the date is not in it
  int hour;
};

/// floor(a / b) for b > 0.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - (a % b < 0 ? 1 : 0);
}

/// The spans that tile [windowStart, windowEnd), in order, plus one closing entry that starts
/// at windowEnd. Between two changes of the zone's UTC offset the wall clock runs in step with
/// Unix time, so its hours are found by arithmetic; the zone is asked once per change of
/// offset and once per new date. The walk in computeGrid then asks it nothing.
std::vector<Span> spansOfWindow(std::span<const int64_t> days, int64_t windowStart,
                                int64_t windowEnd, const absl::TimeZone& zone) {
  // The day list rises, a date's midnight found by binary search, or not there. It rises
  // strictly but where the zone skips a whole date (Pacific/Apia, 2011-12-30): that date's
  // dayStart is the next date's, and no instant has it for its date, so the midnight belongs to
  // the later of the two entries and the skipped date's column stays empty.
  auto indexOf = [days](int64_t midnight) {
    auto after = std::ranges::upper_bound(days, midnight);
    return after != days.begin() && *(after - 1) == midnight
               ? static_cast<int>(after - days.begin()) - 1
               : -1;
  };

  std::vector<Span> spans;
  spans.reserve(days.size() * 24 + 8);
  int64_t offset = 0;
  int64_t offsetUntil = windowStart;  // the instant at which offset stops being valid
  int64_t lastWallDay = std::numeric_limits<int64_t>::min();  // no date looked up yet
  int lastDay = -1;
  for (int64_t t = windowStart; t < windowEnd;) {
    if (t >= offsetUntil) {
      const absl::Time instant = absl::FromUnixSeconds(t);
      offset = zone.At(instant).offset;
      offsetUntil = windowEnd;
      absl::TimeZone::CivilTransition shift;
      if (zone.NextTransition(instant, &shift)) {
        int64_t at = absl::ToUnixSeconds(zone.At(shift.to).trans);
        if (at > t) offsetUntil = std::min(offsetUntil, at);
      }
    }
    const int64_t wall = t + offset;  // wall-clock seconds since 1970-01-01 00:00:00
    const int64_t wallDay = floorDiv(wall, 86400);
    if (wallDay != lastWallDay) {
      absl::CivilDay date = absl::CivilDay(1970, 1, 1) + wallDay;
      lastDay = indexOf(dayStart(date, zone));
      lastWallDay = wallDay;
    }
    const int64_t secondOfDay = wall - wallDay * 86400;
    spans.push_back({static_cast<double>(t), lastDay, static_cast<int>(secondOfDay / 3600)});
    // The span ends at the next full hour of the wall clock, or where the offset changes.
    t = std::min(t + (3600 - secondOfDay % 3600), offsetUntil);
  }
  spans.push_back({static_cast<double>(windowEnd), -1, 0});
  return spans;
}

}  // namespace

int64_t dayStart(const absl::CivilDay& day, const absl::TimeZone& zone) {
  const absl::TimeZone::TimeInfo found = zone.At(absl::CivilSecond(day));
  // SKIPPED: midnight falls in a gap, so the day begins where the gap ends. REPEATED: the
  // first of the two midnights. UNIQUE: pre is the instant.
  if (found.kind == absl::TimeZone::TimeInfo::SKIPPED) return absl::ToUnixSeconds(found.trans);
  return absl::ToUnixSeconds(found.pre);
}

int64_t localMidnight(int n, int64_t now, const absl::TimeZone& zone) {
  const absl::CivilDay today(zone.At(absl::FromUnixSeconds(now)).cs);
  return dayStart(today - n, zone);
}

std::vector<int64_t> dayList(int64_t now, const absl::TimeZone& zone) {
  std::vector<int64_t> days(kDays);
  for (int i = 0; i < kDays; ++i) days[i] = localMidnight(kDays - 1 - i, now, zone);
  return days;
}

Grid computeGrid(std::span<const Row> rows, std::span<const int64_t> days,
                 const absl::TimeZone& zone) {
  Grid grid(days.size());
  for (auto& day : grid) day.fill(0.0);

  const int64_t windowStartUnix = days.front();
  const int64_t windowEndUnix = days.back() + 86400;
  const double windowStart = static_cast<double>(windowStartUnix);
  const double windowEnd = static_cast<double>(windowEndUnix);
  const std::vector<Span> spans = spansOfWindow(days, windowStartUnix, windowEndUnix, zone);
  const double offset = static_cast<double>(kReferenceDateOffset);

  size_t last = 0;  // the span that held the previous row's start
  for (const Row& row : rows) {
    double position = row.Start + offset;
    double end = row.End + offset;
    if (std::isnan(position) || std::isnan(end)) continue;
    position = std::max(position, windowStart);
    end = std::min(end, windowEnd);
    if (!(position < end)) continue;

    // A start's date and hour are those of the start truncated to whole seconds. Span
    // boundaries are whole seconds, so the span that holds position also holds its truncation. Rows
    // come sorted by start, so the previous row's span nearly always holds this one's start too.
    size_t k = last;
    if (!(spans[k].start <= position && position < spans[k + 1].start)) {
      auto after = std::upper_bound(spans.begin(), spans.end(), position,
                                    [](double p, const Span& s) { return p < s.start; });
      k = static_cast<size_t>(after - spans.begin()) - 1;
    }
    last = k;
    while (position < end) {
      const Span& span = spans[k];
      double segmentEnd = std::min(end, spans[++k].start);
      if (span.day >= 0) grid[span.day][span.hour] += segmentEnd - position;
      position = segmentEnd;
    }
  }
  return grid;
}
