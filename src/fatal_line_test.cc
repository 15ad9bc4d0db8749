/*
 * Checks the fatal line byte for byte, with a fixed civil time whose one-digit fields show the
 * zero padding.
 */
#include "fatal_line.h"

#include <gtest/gtest.h>

namespace {

TEST(FatalLine, StampAndLineFeed) {
  absl::CivilSecond at(2026, 3, 1, 9, 5, 7);
  EXPECT_EQ(fatalLine(at, "$HOME is not defined"), "2026/03/01 09:05:07 $HOME is not defined\n");
  EXPECT_EQ(fatalLine(at, "ends with one\n"), "2026/03/01 09:05:07 ends with one\n");
  // An empty message still keeps the space after the stamp.
  EXPECT_EQ(fatalLine(at, ""), "2026/03/01 09:05:07 \n");
  EXPECT_EQ(fatalLine(at, "two\n\n"), "2026/03/01 09:05:07 two\\n\n");
  EXPECT_EQ(fatalLine(at, "conflicting vfs query parameters: [a\r\nb c]"),
            "2026/03/01 09:05:07 conflicting vfs query parameters: [a\\r\\nb c]\n");
}

}  // namespace
