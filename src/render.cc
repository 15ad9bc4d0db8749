#include "render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kMonthLabels[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kEmptyCell = "\x1b[48;2;22;27;34m";
constexpr std::string_view kReset = "\x1b[0m";

int channel(double base, double span, double t) {
  return static_cast<int>(std::round(base + span * t));
}

}  // namespace

std::int64_t cellPercentage(double seconds) {
  double level = std::round(seconds / 3600 * 4);
  return static_cast<std::int64_t>(std::round(level * 25));
}

std::string bgColor(std::int64_t percent) {
  if (percent == 0) return std::string(kEmptyCell);
  double t = std::min(static_cast<double>(percent), 100.0) / 100;
  char sequence[48];
  std::snprintf(sequence, sizeof sequence, "\x1b[48;2;%d;%d;%dm", channel(14, 43, t),
                channel(68, 143, t), channel(41, 42, t));
  return sequence;
}

std::string buildHeader(std::span<const std::int64_t> days, const absl::TimeZone& zone) {
  const size_t width = 2 * days.size() + 13;
  std::string lines[3] = {std::string(width, ' '), std::string(width, ' '),
                          std::string(width, ' ')};
  // The dates run back from the last day's, one a column: a date that the zone skips has no
  // midnight of its own (its day list entry is the next date's), yet a column and its label.
  const absl::CivilDay last = days.empty()
                                  ? absl::CivilDay()
                                  : absl::CivilDay(zone.At(absl::FromUnixSeconds(days.back())).cs);
  int previousMonth = 0;
  for (size_t j = 0; j < days.size(); ++j) {
    const absl::CivilDay date = last - static_cast<absl::civil_diff_t>(days.size() - 1 - j);
    const size_t column = 2 * j + 3;
    if (date.month() != previousMonth) {
      lines[0].replace(column, 3, kMonthLabels[date.month() - 1]);
      previousMonth = date.month();
    }
    lines[1][column] = static_cast<char>('0' + date.day() / 10);
    lines[2][column] = static_cast<char>('0' + date.day() % 10);
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines[0] + "\n" + lines[1] + "\n" + lines[2];
}

std::string hourRow(const Grid& grid, int hour) {
  // A cell's percentage is a multiple of 25, and every one from 100 up shares the colour of
  // 100: five cells, each its sequence, two blanks and the reset, serve every day.
  auto cell = [](std::int64_t percent) { return bgColor(percent) + "  " + std::string(kReset); };
  static const std::string kCells[5] = {cell(0), cell(25), cell(50), cell(75), cell(100)};
  std::string line;
  line.reserve(3 + grid.size() * kCells[1].size() + 1);
  line += static_cast<char>('0' + hour / 10);
  line += static_cast<char>('0' + hour % 10);
  line += ' ';
  for (const auto& day : grid) {
    line += kCells[std::min<std::int64_t>(cellPercentage(day[hour]), 100) / 25];
  }
  line.push_back('\n');
  return line;
}
