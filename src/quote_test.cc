/*
 * Feeds quote() texts of several byte classes, namely plain, quoted, control, valid UTF-8 and
 * malformed UTF-8, and compares each result with the exact literal.
 */
#include "quote.h"

#include <gtest/gtest.h>

namespace {

TEST(Quote, Escapes) {
  struct Case {
    std::string text, quoted;
  };
  // The control-byte case gives its length, 4, since the text starts with a NUL: built from the
  // plain literal it would be empty.
  for (const Case& c : {
           Case{"", R"("")"}, Case{"ZSTARTDATE", R"("ZSTARTDATE")"},
           Case{"a\"b\\c", R"("a\"b\\c")"}, Case{"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
           Case{std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
           Case{"h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                "\"h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
           Case{"\xff\xc3", R"("\xff\xc3")"},                  // invalid byte, truncated sequence
           Case{"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong
           Case{"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
           Case{"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
       }) {
    EXPECT_EQ(quote(c.text), c.quoted);
  }
}

}  // namespace
