// The whole read on any file: the bytes become a store file, which is read for a fixed
// window; the read must end with rows or with one line of error text.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store.h"
#include "usage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A folder of this process's own, under TMPDIR (the fuzz script gives each run its own).
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lithours-fuzz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    return dir + "/knowledgeC.db";
  }();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);

  static const std::vector<int64_t> days = dayList(1780398000, absl::UTCTimeZone());
  Store store = openStore(path);
  RowList rows;
  auto read = readIntervals(store, days.front(), rows);
  if (!read && read.error().empty()) std::abort();  // a failure always says what failed
  if (read) (void)computeGrid(rows.rows(), days, absl::UTCTimeZone());
  (void)closeStore(store);
  return 0;
}
