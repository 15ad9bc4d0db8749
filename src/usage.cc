#include "usage.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

using Seconds = cctz::time_point<cctz::seconds>;

Seconds toTimePoint(int64_t unix) {
  return Seconds(cctz::seconds(unix));
}

int64_t toUnix(const Seconds& tp) {
  return tp.time_since_epoch().count();
}

/// The first instant after t at which the wall clock shows civil time cs, or at which the
/// clocks jump over it.
int64_t firstInstantAfter(const cctz::civil_second& cs, int64_t t, const cctz::time_zone& zone) {
  cctz::time_zone::civil_lookup found = zone.lookup(cs);
  switch (found.kind) {
    case cctz::time_zone::civil_lookup::SKIPPED:
      return toUnix(found.trans);
    case cctz::time_zone::civil_lookup::REPEATED:
      return toUnix(found.pre) > t ? toUnix(found.pre) : toUnix(found.post);
    case cctz::time_zone::civil_lookup::UNIQUE:
      break;
  }
  return toUnix(found.pre);
}

/// A stretch of the window in which the local date and wall-clock hour do not change.
struct Span {
  int64_t start;  // Unix seconds; the span ends where the next one starts
  int day;        // index into the day list, or -1 when the date is not in it
  int hour;
};

/// The spans that tile [windowStart, windowEnd), in order, plus one closing entry that starts
/// at windowEnd. Built with a few zone lookups per hour of the window; the walk in computeGrid
/// then needs no zone lookup at all.
std::vector<Span> spansOfWindow(std::span<const int64_t> days, int64_t windowStart,
                                int64_t windowEnd, const cctz::time_zone& zone) {
  std::unordered_map<int64_t, int> dayIndex;
  dayIndex.reserve(days.size());
  for (size_t i = 0; i < days.size(); ++i) dayIndex.emplace(days[i], static_cast<int>(i));

  std::vector<Span> spans;
  spans.reserve(days.size() * 25);
  int64_t t = windowStart;
  cctz::civil_day lastDate;
  int lastDay = -1;
  bool haveDate = false;
  while (t < windowEnd) {
    cctz::civil_second wall = zone.lookup(toTimePoint(t)).cs;
    cctz::civil_day date(wall);
    if (!haveDate || date != lastDate) {
      auto found = dayIndex.find(dayStart(date, zone));
      lastDay = found == dayIndex.end() ? -1 : found->second;
      lastDate = date;
      haveDate = true;
    }
    spans.push_back({t, lastDay, wall.hour()});

    // The span ends at the next full hour on the wall clock or the next offset change,
    // whichever comes first.
    int64_t next = firstInstantAfter(cctz::civil_hour(wall) + 1, t, zone);
    cctz::time_zone::civil_transition shift;
    if (zone.next_transition(toTimePoint(t), &shift)) {
      next = std::min(next, toUnix(zone.lookup(shift.to).trans));
    }
    // Zone data always moves forward; should it not, one hour keeps the walk going.
    t = next > t ? next : t + 3600;
  }
  spans.push_back({windowEnd, -1, 0});
  return spans;
}

}  // namespace

int64_t dayStart(const cctz::civil_day& day, const cctz::time_zone& zone) {
  cctz::time_zone::civil_lookup found = zone.lookup(cctz::civil_second(day));
  // SKIPPED: midnight falls in a gap, so the day begins where the gap ends. REPEATED: the
  // first of the two midnights. UNIQUE: pre is the instant.
  if (found.kind == cctz::time_zone::civil_lookup::SKIPPED) return toUnix(found.trans);
  return toUnix(found.pre);
}

int64_t localMidnight(int n, int64_t now, const cctz::time_zone& zone) {
  cctz::civil_day today(zone.lookup(toTimePoint(now)).cs);
  return dayStart(today - n, zone);
}

std::vector<int64_t> dayList(int64_t now, const cctz::time_zone& zone) {
  std::vector<int64_t> days(kDays);
  for (int i = 0; i < kDays; ++i) days[i] = localMidnight(kDays - 1 - i, now, zone);
  return days;
}

Grid computeGrid(std::span<const Row> rows, std::span<const int64_t> days,
                 const cctz::time_zone& zone) {
  Grid grid(days.size());
  for (auto& day : grid) day.fill(0.0);

  const int64_t windowStartUnix = days.front();
  const int64_t windowEndUnix = days.back() + 86400;
  const double windowStart = static_cast<double>(windowStartUnix);
  const double windowEnd = static_cast<double>(windowEndUnix);
  const std::vector<Span> spans = spansOfWindow(days, windowStartUnix, windowEndUnix, zone);
  const double offset = static_cast<double>(kReferenceDateOffset);

  for (const Row& row : rows) {
    double position = row.Start + offset;
    double end = row.End + offset;
    if (std::isnan(position) || std::isnan(end)) continue;
    position = std::max(position, windowStart);
    end = std::min(end, windowEnd);
    if (!(position < end)) continue;

    // Span boundaries are whole seconds, so the span that holds position also holds its
    // truncation: the cell of the truncated start, as the rule asks.
    auto next = std::upper_bound(spans.begin(), spans.end(), position,
                                 [](double p, const Span& s) { return p < s.start; });
    auto span = next - 1;
    while (position < end) {
      double segmentEnd = std::min(end, static_cast<double>(next->start));
      if (span->day >= 0) grid[span->day][span->hour] += segmentEnd - position;
      position = segmentEnd;
      span = next++;
    }
  }
  return grid;
}
