// lithours-demo-store PATH: writes a small Knowledge store with 40 days of plausible use.
//
// The file has the ZOBJECT table and indexes of a macOS Knowledge store, in WAL mode. Lit and
// unlit /display/isBacklit rows tile the timeline in whole seconds, as macOS writes them:
// a workday rhythm (mornings and afternoons at the desk with short breaks, some evenings, quiet
// weekends), and /app/inFocus and /app/usage rows as noise. The days are relative to now, so
// the report always has something to show.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "knowledge_schema.h"
#include "platform.h"
#include "row.h"
#include "usage.h"

namespace {

constexpr const char* kInsert =
    "INSERT INTO ZOBJECT (Z_ENT, Z_OPT, ZSTREAMNAME, ZVALUEINTEGER, ZVALUESTRING, ZSTARTDATE,"
    " ZENDDATE, ZCREATIONDATE, ZSECONDSFROMGMT, ZUUID) VALUES (11, 1, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kApps[] = {"com.apple.Terminal", "com.apple.Safari", "com.apple.mail",
                                 "com.apple.Notes", "com.apple.finder"};

struct Writer {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  std::mt19937_64 random{20261215};
  long serial = 0;

  void row(const char* stream, long long value, const char* text, int64_t startUnix,
           int64_t endUnix, int offset) {
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012ld", ++serial);
    sqlite3_reset(insert);
    sqlite3_bind_text(insert, 1, stream, -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 2, value);
    if (text) {
      sqlite3_bind_text(insert, 3, text, -1, SQLITE_STATIC);
    } else {
      sqlite3_bind_null(insert, 3);
    }
    sqlite3_bind_int64(insert, 4, startUnix - kReferenceDateOffset);
    sqlite3_bind_int64(insert, 5, endUnix - kReferenceDateOffset);
    sqlite3_bind_double(insert, 6, static_cast<double>(endUnix - kReferenceDateOffset) + 0.25);
    sqlite3_bind_int(insert, 7, offset);
    sqlite3_bind_text(insert, 8, uuid, -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lithours-demo-store PATH\n");
    return 2;
  }
  std::remove(argv[1]);
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK ||
      sqlite3_exec(db, kKnowledgeSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "lithours-demo-store: %s: %s\n", argv[1], sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
  Writer w;
  w.db = db;
  w.insert = insert;

  const absl::TimeZone& zone = platform::localZone();
  const int64_t now = platform::nowSeconds();
  const absl::CivilDay today(zone.At(absl::FromUnixSeconds(now)).cs);

  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  int64_t dark = dayStart(today - 40, zone);  // where the current unlit stretch began
  for (int back = 40; back >= 0; --back) {
    const int64_t midnight = dayStart(today - back, zone);
    const int offset = zone.At(absl::FromUnixSeconds(midnight)).offset;
    for (auto [from, to] : sessionsOf(w, today - back)) {
      int64_t start = midnight + from, end = midnight + to;
      if (start >= now) break;
      end = std::min(end, now);
      w.row("/display/isBacklit", 0, nullptr, dark, start, offset);
      w.row("/display/isBacklit", 1, nullptr, start, end, offset);
      // Apps in focus while the display is lit: the noise a real store is full of.
      for (int64_t t = start; t < end;) {
        int64_t next = std::min(end, t + w.uniform(30, 900));
        w.row("/app/inFocus", 0, kApps[w.uniform(0, 4)], t, next, offset);
        t = next;
      }
      dark = end;
    }
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return 0;
}
