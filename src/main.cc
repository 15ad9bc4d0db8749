// lithours: a heat map of the hours in which the display was lit, over the last 30 days.

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "default_store.h"
#include "platform.h"
#include "render.h"
#include "store.h"
#include "usage.h"

int main(int argc, char** argv) {
  platform::initProcess();

  // HOME is required even when a path is given: it is looked up before the arguments.
  const char* home = platform::env("HOME");
  if (home == nullptr || *home == '\0') platform::fatal("$HOME is not defined");
  const std::string defaultPath = defaultStorePath(home);
  const std::string path = argc > 1 ? std::string(argv[1]) : defaultPath;

  const absl::TimeZone& zone = platform::localZone();
  const std::vector<std::int64_t> days = dayList(platform::nowSeconds(), zone);

  Store store = openStore(path);
  RowList rows;
  if (auto read = readIntervals(store, days.front(), rows); !read) platform::fatal(read.error());

  const Grid grid = computeGrid(rows.rows(), days, zone);
  auto writeOut = [](std::string_view text) {
    if (auto written = platform::writeAll(STDOUT_FILENO, text); !written) {
      platform::fatal(written.error());
    }
  };
  writeOut(buildHeader(days, zone) + "\n");
  for (int hour = 0; hour < 24; ++hour) writeOut(hourRow(grid, hour));

  (void)closeStore(store);
  return 0;
}
