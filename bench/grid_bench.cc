// computeGrid alone, on a million intervals in the window: in UTC, and in Europe/Berlin over
// a window that holds a clock change.

#include <benchmark/benchmark.h>

#include "intervals.h"
#include "usage.h"

namespace {

void gridOf(benchmark::State& state, const char* zoneName, int64_t now) {
  absl::TimeZone zone;
  absl::LoadTimeZone(zoneName, &zone);
  const std::vector<int64_t> days = dayList(now, zone);
  const int64_t count = state.range(0);
  const double from = static_cast<double>(days.front()) - kReferenceDateOffset;
  const double slot = static_cast<double>(days.back() + 86400 - days.front()) / count;
  std::vector<Row> rows;
  rows.reserve(count);
  for (int64_t i = 0; i < count; ++i) {
    double start = from + slot * i;
    rows.push_back({start, start + slot * 0.6});
  }
  // About 1.5 s each, so nearly every row is one segment: this measures the cost per row.
  for (auto _ : state) benchmark::DoNotOptimize(computeGrid(rows, days, zone));
  state.counters["per_interval"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_GridUtc(benchmark::State& state) {
  gridOf(state, "UTC", 1780398000);
}
void BM_GridBerlinClockChange(benchmark::State& state) {
  gridOf(state, "Europe/Berlin", 1761912000);  // 2025-10-31: the window holds 2025-10-26
}

/// Hour-long rows: one segment per hour of the window.
void BM_GridHourlySegments(benchmark::State& state) {
  absl::TimeZone zone;
  absl::LoadTimeZone("Europe/Berlin", &zone);
  const std::vector<int64_t> days = dayList(1761912000, zone);
  std::vector<Row> rows(static_cast<size_t>(state.range(0)),
                        Row{static_cast<double>(days.front()) - kReferenceDateOffset - 1,
                            static_cast<double>(days.back()) - kReferenceDateOffset + 86400});
  for (auto _ : state) benchmark::DoNotOptimize(computeGrid(rows, days, zone));
  // One segment per hour of the window: 30 days of 24, and the repeated hour of 2025-10-26.
  const int64_t segments = state.range(0) * (30 * 24 + 1);
  state.counters["per_segment"] = benchmark::Counter(
      static_cast<double>(segments),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_GridUtc)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridBerlinClockChange)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridHourlySegments)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
