/*
 * Fills a list far past its first block and reads the rows back by index.
 */
#include "intervals.h"

#include <gtest/gtest.h>

namespace {

TEST(RowList, KeepsEveryRowInOrderAcrossGrowth) {
  RowList rows;
  EXPECT_EQ(rows.size(), 0u);
  EXPECT_TRUE(rows.rows().empty());
  const std::size_t count = 100000;  // several doublings past the first block
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_TRUE(rows.push_back({static_cast<double>(i), static_cast<double>(i) + 0.5}));
  }
  ASSERT_EQ(rows.size(), count);
  ASSERT_EQ(rows.rows().size(), count);
  // Read back only after the fifth doubling (4096 to 131072), so a row lost in any move shows.
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(rows[i].Start, static_cast<double>(i));
    ASSERT_EQ(rows[i].End, static_cast<double>(i) + 0.5);
  }
}

}  // namespace
