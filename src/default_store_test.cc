/*
 * Checks that the default store path is worked out from the home text alone, by comparing whole
 * strings.
 */
#include "default_store.h"

#include <gtest/gtest.h>

namespace {

TEST(DefaultStorePath, NormalisedByText) {
  const std::string tail = "Library/Application Support/Knowledge/knowledgeC.db";
  struct Case {
    const char* home;
    std::string expected;
  };
  // In "../../me/.." the last ".." takes "me", while the two leading ones have no name before them
  // and stay. "~" is an ordinary name and is not expanded.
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
  // The byte 0xff never occurs in valid UTF-8, so this also shows that bytes pass through
  // unchanged.
  std::string home = "/" + std::string(1 << 20, '\xff');
  EXPECT_EQ(defaultStorePath(home), home + "/Library/Application Support/Knowledge/knowledgeC.db");
}

}  // namespace
