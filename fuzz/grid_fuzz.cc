// computeGrid on any rows, in a zone with a clock change inside the window: it ends, every
// cell is finite and not negative, and the cells add up to the clamped lengths of the rows.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "usage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const absl::TimeZone berlin = [] {
    absl::TimeZone zone;
    if (!absl::LoadTimeZone("Europe/Berlin", &zone)) std::abort();
    return zone;
  }();
  // Today 2025-11-05: the window holds 2025-10-26, a 25-hour day, and today has 24 hours,
  // so every instant of the window falls on a date of the list.
  static const std::vector<int64_t> days = dayList(1762344000, berlin);

  std::vector<Row> rows(size / sizeof(Row));
  if (!rows.empty()) std::memcpy(rows.data(), data, rows.size() * sizeof(Row));
  Grid grid = computeGrid(rows, days, berlin);

  const double start = static_cast<double>(days.front());
  const double end = static_cast<double>(days.back() + 86400);
  long double expected = 0;
  for (const Row& row : rows) {
    double from = std::max(row.Start + 978307200.0, start);
    double to = std::min(row.End + 978307200.0, end);
    if (from < to) expected += to - from;
  }
  long double total = 0;
  for (const auto& day : grid) {
    for (double cell : day) {
      if (!std::isfinite(cell) || cell < 0) std::abort();
      total += cell;
    }
  }
  if (std::fabs(static_cast<double>(total - expected)) >
      1e-6 * (1 + static_cast<double>(expected))) {
    std::abort();
  }
  return 0;
}
