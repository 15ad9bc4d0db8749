// lithours-demo-store PATH: writes a small Knowledge store with 40 days of plausible use.
//
// The file has the ZOBJECT table and indexes of a macOS Knowledge store, in WAL mode. Lit and
// unlit /display/isBacklit rows tile the timeline in whole seconds, as macOS writes them:
// a workday rhythm (mornings and afternoons at the desk with short breaks, some evenings, quiet
// weekends), and /app/inFocus and /app/usage rows as noise. The days are relative to now, so
// the report always has something to show.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "intervals.h"
#include "platform.h"
#include "store_writer.h"
#include "usage.h"

namespace {

constexpr const char* kApps[] = {"com.apple.Terminal", "com.apple.Safari", "com.apple.mail",
                                 "com.apple.Notes", "com.apple.finder"};

struct Writer {
  StoreWriter store;
  std::mt19937_64 random{20261215};

  /// A row in whole seconds, as macOS writes them, created a quarter second after its end.
  std::expected<void, std::string> row(const char* stream, long long value, const char* text,
                                       int64_t startUnix, int64_t endUnix, int offset) {
    KnowledgeRow row;
    row.stream = stream;
    row.value = value;
    if (text != nullptr) row.text = text;
    row.start = static_cast<double>(startUnix - kReferenceDateOffset);
    row.end = static_cast<double>(endUnix - kReferenceDateOffset);
    row.wholeSeconds = true;
    row.created = row.end + 0.25;
    row.secondsFromGmt = offset;
    return appendRow(store, row);
  }

  int64_t uniform(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(random);
  }
};

/// The sessions of one day as [start, end) offsets in seconds from its local midnight.
std::vector<std::pair<int64_t, int64_t>> sessionsOf(Writer& w, const absl::CivilDay& day) {
  std::vector<std::pair<int64_t, int64_t>> sessions;
  const absl::Weekday weekday = absl::GetWeekday(day);
  bool weekend = weekday == absl::Weekday::saturday || weekday == absl::Weekday::sunday;
  auto add = [&](int64_t from, int64_t to) {
    // A block of use, broken by short pauses every 20 to 70 minutes.
    for (int64_t t = from; t < to;) {
      int64_t end = std::min(to, t + w.uniform(20 * 60, 70 * 60));
      sessions.emplace_back(t, end);
      t = end + w.uniform(2 * 60, 15 * 60);
    }
  };
  if (weekend) {
    if (w.uniform(0, 2) == 0) add(w.uniform(10, 14) * 3600, w.uniform(15, 17) * 3600);
  } else {
    add(w.uniform(8 * 3600, 9 * 3600 + 1800), w.uniform(12 * 3600, 12 * 3600 + 2700));
    add(w.uniform(13 * 3600, 14 * 3600), w.uniform(17 * 3600, 18 * 3600 + 1800));
  }
  if (w.uniform(0, 2) != 0) add(w.uniform(20, 21) * 3600, w.uniform(22 * 3600, 23 * 3600 + 1800));
  return sessions;
}

/// Writes the rows of the 40 days up to now.
std::expected<void, std::string> writeDays(Writer& w) {
  const absl::TimeZone& zone = platform::localZone();
  const int64_t now = platform::nowSeconds();
  const absl::CivilDay today(zone.At(absl::FromUnixSeconds(now)).cs);
  int64_t dark = dayStart(today - 40, zone);  // where the current unlit stretch began
  for (int back = 40; back >= 0; --back) {
    const int64_t midnight = dayStart(today - back, zone);
    const int offset = zone.At(absl::FromUnixSeconds(midnight)).offset;
    for (auto [from, to] : sessionsOf(w, today - back)) {
      int64_t start = midnight + from, end = midnight + to;
      if (start >= now) break;
      end = std::min(end, now);
      if (auto r = w.row("/display/isBacklit", 0, nullptr, dark, start, offset); !r) return r;
      if (auto r = w.row("/display/isBacklit", 1, nullptr, start, end, offset); !r) return r;
      // Apps in focus while the display is lit: the noise a real store is full of.
      for (int64_t t = start; t < end;) {
        int64_t next = std::min(end, t + w.uniform(30, 900));
        if (auto r = w.row("/app/inFocus", 0, kApps[w.uniform(0, 4)], t, next, offset); !r) {
          return r;
        }
        t = next;
      }
      dark = end;
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lithours-demo-store PATH\n");
    return 2;
  }
  auto store = createStore(argv[1]);
  if (!store) {
    std::fprintf(stderr, "lithours-demo-store: %s\n", store.error().c_str());
    return 1;
  }
  Writer w{.store = std::move(*store)};
  auto written = writeDays(w);
  if (written) written = finishStore(w.store);
  if (!written) {
    std::fprintf(stderr, "lithours-demo-store: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
