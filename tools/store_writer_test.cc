#include "store_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures.h"
#include "store.h"

namespace {

KnowledgeRow rowOf(std::string_view stream, double start, double end) {
  KnowledgeRow row;
  row.stream = stream;
  row.value = 1;
  row.start = start;
  row.end = end;
  row.created = end + 1;
  return row;
}

class Writer : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    path_ = dir_ + "/knowledgeC.db";
  }

  /// The lit intervals that the tool's reader finds in the store, from the reference date on.
  std::vector<Row> litRows() {
    Store store = openStore(path_);
    RowList rows;
    auto read = readIntervals(store, kReferenceDateOffset, rows);
    EXPECT_TRUE(read.has_value()) << read.error();
    (void)closeStore(store);
    return {rows.rows().begin(), rows.rows().end()};
  }

  std::string path_;
};

TEST_F(Writer, WritesRowsTheReaderFinds) {
  auto writer = createStore(path_);
  ASSERT_TRUE(writer.has_value()) << writer.error();
  ASSERT_TRUE(appendRow(*writer, rowOf("/display/isBacklit", 100, 160.5)).has_value());
  KnowledgeRow whole = rowOf("/display/isBacklit", 200.75, 260.25);
  whole.text = "t";
  whole.wholeSeconds = true;
  whole.secondsFromGmt = 3600;
  ASSERT_TRUE(appendRow(*writer, whole).has_value());
  ASSERT_TRUE(appendRow(*writer, rowOf("/app/inFocus", 1, 2)).has_value());
  ASSERT_TRUE(finishStore(*writer).has_value());
  std::vector<Row> rows = litRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].End, 160.5);
  EXPECT_EQ(rows[1].Start, 200) << "whole seconds, stored as INTEGER";
  EXPECT_EQ(rows[1].End, 260);
}

// An old store in use, whose newest rows are in its -wal file, and a journal beside it: the new
// store holds its own rows alone, and nothing of the old one stays beside it.
TEST_F(Writer, ReplacesAnOldStoreAndItsFiles) {
  makeWalCopy(dir_, {litRow(978307200 + 1000, 978307200 + 2000)},
              {litRow(978307200 + 3000, 978307200 + 4000)});
  ASSERT_TRUE(std::filesystem::exists(path_ + "-wal"));
  std::ofstream(path_ + "-journal") << "an old journal";
  auto writer = createStore(path_);
  ASSERT_TRUE(writer.has_value()) << writer.error();
  ASSERT_TRUE(appendRow(*writer, rowOf("/display/isBacklit", 100, 160)).has_value());
  ASSERT_TRUE(finishStore(*writer).has_value());
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(std::filesystem::exists(path_ + suffix)) << suffix;
  }
  std::vector<Row> rows = litRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Start, 100);
}

// The files of a live store, copied while it is open: the rows before foldRows are in the store
// file, those after it, once committed, in the -wal file alone, which the copy needs to show
// them.
TEST_F(Writer, KeepsTheRowsAfterAFoldInTheWal) {
  auto writer = createStore(path_);
  ASSERT_TRUE(writer.has_value()) << writer.error();
  ASSERT_TRUE(appendRow(*writer, rowOf("/display/isBacklit", 100, 160)).has_value());
  ASSERT_TRUE(foldRows(*writer).has_value());
  ASSERT_TRUE(appendRow(*writer, rowOf("/display/isBacklit", 200, 260)).has_value());
  ASSERT_TRUE(commitRows(*writer).has_value());
  const std::string copy = dir_ + "/copy";
  std::filesystem::create_directory(copy);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::copy_file(path_ + suffix, copy + "/knowledgeC.db" + suffix);
  }
  ASSERT_TRUE(finishStore(*writer).has_value());
  const std::string alone = dir_ + "/alone";
  std::filesystem::create_directory(alone);
  std::filesystem::copy_file(copy + "/knowledgeC.db", alone + "/knowledgeC.db");
  for (const auto& [folder, count] : {std::pair{alone, 1u}, std::pair{copy, 2u}}) {
    path_ = folder + "/knowledgeC.db";
    EXPECT_EQ(litRows().size(), count) << folder;
  }
}

TEST_F(Writer, FailsWithSqlitesText) {
  auto writer = createStore(dir_ + "/missing/knowledgeC.db");
  ASSERT_FALSE(writer.has_value());
  EXPECT_EQ(writer.error(), dir_ + "/missing/knowledgeC.db: unable to open database file");
}

}  // namespace
