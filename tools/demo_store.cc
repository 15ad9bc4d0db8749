// lithours-demo-store PATH: writes a small Knowledge store with 40 days of plausible use.
// lithours-demo-store --example FOLDER: makes FOLDER the examiners' guide's example copy.
//
// The file has the ZOBJECT table and indexes of a macOS Knowledge store, in WAL mode. Lit and
// unlit /display/isBacklit rows tile the timeline in whole seconds, as macOS writes them:
// a workday rhythm (mornings and afternoons at the desk with short breaks, some evenings, quiet
// weekends), and /app/inFocus and /app/usage rows as noise. The days are relative to now, so
// the report always has something to show.
//
// The example copy is that of a Mac on US Pacific time, taken while the Mac wrote to its store:
// the store file with its older rows, the -wal file with its newest, on 8 May 2019, and the
// -shm file, each row carrying the Mac's UTC offset, some held twice or contradicting others.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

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

/// A row of the example copy: its local start on the Mac's clock, its length in seconds and
/// the Mac's UTC offset then.
struct ExampleRow {
  const char* stream;
  int value;
  absl::CivilSecond start;
  int seconds, offset;
};

constexpr int kPst = -8 * 3600, kPdt = -7 * 3600;
constexpr const char* kLit = "/display/isBacklit";

/// Those folded into the store file.
const ExampleRow kInStore[] = {
    {kLit, 1, absl::CivilSecond(2018, 12, 1, 21, 40, 0), 3300, kPst},
    {kLit, 0, absl::CivilSecond(2018, 12, 1, 22, 35, 0), 30000, kPst},
    {"/app/inFocus", 1, absl::CivilSecond(2018, 12, 1, 21, 41, 0), 600, kPst},
    {kLit, 1, absl::CivilSecond(2019, 3, 9, 8, 0, 0), 3000, kPst},
    {kLit, 1, absl::CivilSecond(2019, 3, 11, 19, 5, 0), 2400, kPdt},
    // Counted again by the map: an hour held twice, ten minutes inside it, and half an hour
    // that overlaps it in part.
    {kLit, 1, absl::CivilSecond(2019, 5, 7, 8, 0, 0), 3600, kPdt},
    {kLit, 1, absl::CivilSecond(2019, 5, 7, 8, 0, 0), 3600, kPdt},
    {kLit, 1, absl::CivilSecond(2019, 5, 7, 8, 10, 0), 600, kPdt},
    {kLit, 1, absl::CivilSecond(2019, 5, 7, 8, 50, 0), 1800, kPdt},
    {kLit, 1, absl::CivilSecond(2019, 5, 8, 9, 10, 0), 2550, kPdt},
};

/// Those in the -wal file alone: the newest, and rows that contradict others, a dark row with
/// the ends of a lit one and one held twice.
const ExampleRow kInWal[] = {
    {kLit, 1, absl::CivilSecond(2019, 5, 8, 20, 30, 0), 2700, kPdt},
    {kLit, 0, absl::CivilSecond(2019, 5, 8, 21, 15, 0), 600, kPdt},
    {kLit, 0, absl::CivilSecond(2019, 5, 8, 9, 10, 0), 2550, kPdt},
    {kLit, 0, absl::CivilSecond(2019, 5, 8, 21, 15, 0), 600, kPdt},
};

std::expected<void, std::string> appendExample(StoreWriter& store, const ExampleRow& example) {
  const int64_t start =
      absl::ToUnixSeconds(absl::FromCivil(example.start, absl::UTCTimeZone())) - example.offset;
  KnowledgeRow row;
  row.stream = example.stream;
  row.value = example.value;
  row.start = static_cast<double>(start - kReferenceDateOffset);
  row.end = row.start + example.seconds;
  row.created = row.end + 0.25;
  row.secondsFromGmt = example.offset;
  return appendRow(store, row);
}

/// Makes folder, which must not be there, the example copy: the files of a live store, copied
/// while it is open, the store with kInStore folded in, its -wal file with kInWal.
std::expected<void, std::string> writeExample(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::create_directory(folder, error)) {
    return std::unexpected(folder + ": " + (error ? error.message() : "already there"));
  }
  const std::string live = folder + "/.live";
  if (!fs::create_directory(live, error)) return std::unexpected(live + ": " + error.message());
  auto store = createStore(live + "/knowledgeC.db");
  if (!store) return std::unexpected(store.error());
  std::expected<void, std::string> written;
  for (const ExampleRow& row : kInStore) {
    if (written) written = appendExample(*store, row);
  }
  if (written) written = foldRows(*store);
  for (const ExampleRow& row : kInWal) {
    if (written) written = appendExample(*store, row);
  }
  if (written) written = commitRows(*store);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (written && !fs::copy_file(live + "/knowledgeC.db" + suffix,
                                  folder + "/knowledgeC.db" + suffix, error)) {
      written = std::unexpected(live + "/knowledgeC.db" + suffix + ": " + error.message());
    }
  }
  if (store->db != nullptr) {
    auto finished = finishStore(*store);
    if (written) written = finished;
  }
  fs::remove_all(live, error);
  if (written && error) written = std::unexpected(live + ": " + error.message());
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--example") {
    auto written = writeExample(argv[2]);
    if (!written) {
      std::fprintf(stderr, "lithours-demo-store: %s\n", written.error().c_str());
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: lithours-demo-store PATH | --example FOLDER\n");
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
