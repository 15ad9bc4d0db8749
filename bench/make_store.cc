// lithours-bench-store PATH LIT NOISE: a Knowledge store of any size for the benchmarks.
//
// LIT lit /display/isBacklit rows fill the last 29 days up to now, evenly, each followed by
// its unlit neighbour, whole seconds where the spacing allows; NOISE rows of other streams
// (/app/inFocus, /app/usage) are spread over the same time. Schema, indexes and WAL mode are
// those of a macOS store.

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "knowledge_schema.h"
#include "platform.h"
#include "row.h"
#include "usage.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lithours-bench-store PATH LIT NOISE\n");
    return 2;
  }
  const long lit = std::atol(argv[2]);
  const long noise = std::atol(argv[3]);
  std::remove(argv[1]);
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK ||
      sqlite3_exec(db, kKnowledgeSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "lithours-bench-store: %s: %s\n", argv[1], sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO ZOBJECT (Z_ENT, Z_OPT, ZSTREAMNAME, ZVALUEINTEGER, ZSTARTDATE,"
                     " ZENDDATE, ZCREATIONDATE, ZUUID) VALUES (11, 1, ?, ?, ?, ?, ?, ?)",
                     -1, &insert, nullptr);
  long serial = 0;
  auto row = [&](const char* stream, int value, double start, double end) {
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012ld", ++serial);
    sqlite3_reset(insert);
    sqlite3_bind_text(insert, 1, stream, -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, value);
    sqlite3_bind_double(insert, 3, start - kReferenceDateOffset);
    sqlite3_bind_double(insert, 4, end - kReferenceDateOffset);
    sqlite3_bind_double(insert, 5, end - kReferenceDateOffset + 0.5);
    sqlite3_bind_text(insert, 6, uuid, -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
  };

  const int64_t now = platform::nowSeconds();
  const int64_t from = dayList(now, platform::localZone()).front();
  const double span = static_cast<double>(now - from);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (long i = 0; i < lit; ++i) {
    double slot = span / static_cast<double>(lit);
    double start = static_cast<double>(from) + slot * static_cast<double>(i);
    double next = start + slot;
    if (slot >= 4) {
      start = static_cast<double>(static_cast<int64_t>(start));
      next = static_cast<double>(static_cast<int64_t>(next));
    }
    double end = start + (next - start) * 0.6;
    row("/display/isBacklit", 1, start, end);
    row("/display/isBacklit", 0, end, next);
  }
  const char* streams[] = {"/app/inFocus", "/app/usage"};
  for (long i = 0; i < noise; ++i) {
    double start = static_cast<double>(from) +
                   span * static_cast<double>(i) / static_cast<double>(std::max(noise, 1L));
    row(streams[i % 2], 0, start, start + 1);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return 0;
}
