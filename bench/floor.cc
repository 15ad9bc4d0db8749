// lithours-floor PATH BOUND: the least any run must do. It opens the store with the tool's
// flags, runs the tool's query with the bound given (a store time), and reads both columns of
// every row; nothing else.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "store.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lithours-floor PATH BOUND\n");
    return 2;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(argv[1], &db, kOpenFlags, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, kBacklightQuery.data(), static_cast<int>(kBacklightQuery.size()),
                         &statement, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "lithours-floor: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_bind_int64(statement, 1, std::atoll(argv[2]));
  volatile double sink = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    sink = sink + sqlite3_column_double(statement, 0) + sqlite3_column_double(statement, 1);
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(db);
  return 0;
}
