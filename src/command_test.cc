/*
 * Pins the exact text that the default store path and the fatal line must have. Home directories
 * and times are passed in as literals, so no test here depends on the environment or the clock.
 * The path cases share one table, and a mismatch prints the home value behind it.
 */
#include "command.h"

#include <gtest/gtest.h>

namespace {

TEST(DefaultStorePath, NormalisedByText) {
  const std::string tail = "Library/Application Support/Knowledge/knowledgeC.db";
  struct Case {
    const char* home;
    std::string expected;
  };
  // In "/a/b/../../.." the first two ".." remove b and a, and the third meets the root and
  // vanishes.
  for (const Case& c : {
           Case{"/Users/me", "/Users/me/" + tail},
           Case{"/Users/me/", "/Users/me/" + tail},
           Case{"/", "/" + tail},
           Case{"//Users//me/./", "/Users/me/" + tail},
           Case{"/Users/me/../you", "/Users/you/" + tail},
           Case{"/..", "/" + tail},
           Case{"/a/b/../../..", "/" + tail},
           Case{"me", "me/" + tail},
           Case{"../me", "../me/" + tail},
           Case{"../../me/..", "../../" + tail},
           Case{".", tail},
           Case{"~", "~/" + tail},
           Case{"/Users/a?b", "/Users/a?b/" + tail},
       }) {
    EXPECT_EQ(defaultStorePath(c.home), c.expected) << c.home;
  }
}

TEST(DefaultStorePath, HomeOfAMegabyte) {
  std::string home = "/" + std::string(1 << 20, '\xff');
  EXPECT_EQ(defaultStorePath(home), home + "/Library/Application Support/Knowledge/knowledgeC.db");
}

TEST(FatalLine, StampAndLineFeed) {
  absl::CivilSecond at(2026, 3, 1, 9, 5, 7);
  EXPECT_EQ(fatalLine(at, "$HOME is not defined"), "2026/03/01 09:05:07 $HOME is not defined\n");
  EXPECT_EQ(fatalLine(at, "ends with one\n"), "2026/03/01 09:05:07 ends with one\n");
  EXPECT_EQ(fatalLine(at, ""), "2026/03/01 09:05:07 \n");
  // Only the last line feed ends the line; the one before it is written as backslash and n.
  EXPECT_EQ(fatalLine(at, "two\n\n"), "2026/03/01 09:05:07 two\\n\n");
  EXPECT_EQ(fatalLine(at, "conflicting vfs query parameters: [a\r\nb c]"),
            "2026/03/01 09:05:07 conflicting vfs query parameters: [a\\r\\nb c]\n");
}

}  // namespace
