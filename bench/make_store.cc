// lithours-bench-store PATH LIT NOISE: a Knowledge store of any size for the benchmarks.
//
// LIT lit /display/isBacklit rows fill the last 29 days up to now, evenly, each followed by
// its unlit neighbour, whole seconds where the spacing allows; NOISE rows of other streams
// (/app/inFocus, /app/usage) are spread over the same time. Schema, indexes and WAL mode are
// those of a macOS store.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "intervals.h"
#include "platform.h"
#include "store_writer.h"
#include "usage.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: lithours-bench-store PATH LIT NOISE\n");
    return 2;
  }
  const long lit = std::atol(argv[2]);
  const long noise = std::atol(argv[3]);
  auto store = createStore(argv[1]);
  if (!store) {
    std::fprintf(stderr, "lithours-bench-store: %s\n", store.error().c_str());
    return 1;
  }
  std::expected<void, std::string> written;
  auto row = [&](const char* stream, int value, double start, double end) {
    if (!written) return;
    KnowledgeRow row;
    row.stream = stream;
    row.value = value;
    row.start = start - kReferenceDateOffset;
    row.end = end - kReferenceDateOffset;
    row.created = row.end + 0.5;
    written = appendRow(*store, row);
  };

  const int64_t now = platform::nowSeconds();
  const int64_t from = dayList(now, platform::localZone()).front();
  const double span = static_cast<double>(now - from);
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
  if (written) written = finishStore(*store);
  if (!written) {
    std::fprintf(stderr, "lithours-bench-store: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
