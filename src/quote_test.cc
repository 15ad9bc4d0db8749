#include "quote.h"

#include <gtest/gtest.h>

namespace {

TEST(Quote, Escapes) {
  struct Case {
    std::string text, quoted;
  };
  for (const Case& c : {
           Case{"", R"("")"},
           Case{"ZSTARTDATE", R"("ZSTARTDATE")"},
           Case{"a\"b\\c", R"("a\"b\\c")"},
           Case{"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
           Case{std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
           Case{"h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                "\"h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
           Case{"\xff\xc3", R"("\xff\xc3")"},                  // invalid byte, truncated sequence
           Case{"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong
           Case{"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
           Case{"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
           // Overlong three and four bytes, and each length cut short at the end.
           Case{"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},
           Case{"\xf0\x80\x80\xaf", R"("\xf0\x80\x80\xaf")"},
           Case{"a\xc3", R"("a\xc3")"},
           Case{"a\xe2\x82", R"("a\xe2\x82")"},
           Case{"a\xf0\x9f\x98", R"("a\xf0\x9f\x98")"},
           // A continuation byte above BF, second, third or fourth.
           Case{"\xc3\xc0", R"("\xc3\xc0")"},
           Case{"\xe2\x82\xc0", R"("\xe2\x82\xc0")"},
           Case{"\xf0\x9f\x98\xc0", R"("\xf0\x9f\x98\xc0")"},
           // A continuation byte that is none, one alone, and a lead byte above F4.
           Case{"\xe2\x28\xa1", R"("\xe2(\xa1")"},
           Case{"\x80", R"("\x80")"},
           Case{"\xf5\x80\x80\x80", R"("\xf5\x80\x80\x80")"},
           // The first and last code points of each length, and those beside the surrogates,
           // are kept as they are.
           Case{"\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf",
                "\"\xc2\x80 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf\""},
           Case{"\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", "\"\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf\""},
       }) {
    EXPECT_EQ(quote(c.text), c.quoted);
  }
}

}  // namespace
