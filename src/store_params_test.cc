#include "store_params.h"

#include <gtest/gtest.h>

namespace {

// Folds both outcomes into one string, empty for a query that parses, so one comparison serves
// either case.
std::string failureOf(std::string_view query) {
  auto parsed = parseStoreParams(query);
  return parsed ? "" : parsed.error();
}

TEST(StoreParams, Faults) {
  struct Case {
    std::string query, error;
  };
  for (const Case& c : {
           Case{std::string(10000, '&'), "number of URL query parameters exceeded limit"},
           Case{"a=%zz&b;c", "invalid semicolon separator in query"},
           Case{"a;b&c=%zz", "invalid semicolon separator in query"},
           Case{"_pragma=a%3", "invalid URL escape \"%3\""},
           Case{"x=%", "invalid URL escape \"%\""},
           Case{"a=%4g&b=%zz", "invalid URL escape \"%4g\""},
           // The bytes on either side of the digits and of the letters are no hex digits.
           Case{"a=%/0", "invalid URL escape \"%/0\""},
           Case{"a=%:0", "invalid URL escape \"%:0\""},
           Case{"a=%@0", "invalid URL escape \"%@0\""},
           Case{"a=%G0", "invalid URL escape \"%G0\""},
           Case{"a=%`0", "invalid URL escape \"%`0\""},
           Case{"a=%0/", "invalid URL escape \"%0/\""},
           Case{"%zz=1&a=%yy", "invalid URL escape \"%zz\""},
           Case{"vfs=a&vfs=b", "conflicting vfs query parameters: [a b]"},
           Case{"vfs=a&vfs=a&vfs=", "conflicting vfs query parameters: [a a ]"},
       }) {
    EXPECT_EQ(failureOf(c.query), c.error) << c.query;
  }
  EXPECT_EQ(failureOf(std::string(9999, '&')), "");
}

TEST(StoreParams, Decoding) {
  auto parsed = parseStoreParams(
      "vfs=&vfs=unix&&mode=ro&_pragma=a+b%3Dc&_PRAGMA=x&_txlock=&_txlock=x"
      "&_timezone=Europe%2FBerlin&_inttotime");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->vfs, "unix");
  EXPECT_EQ(parsed->pragmas, std::vector<std::string>{"a b=c"});
  // _txlock's first value is empty: none, so its refused second value is not checked.
  ASSERT_TRUE(parsed->read.has_value()) << parsed->read.error();
  EXPECT_EQ(parsed->read->zone.name(), "Europe/Berlin");
  EXPECT_FALSE(parsed->read->integersAsDates);  // _inttotime without a value: none
}

TEST(StoreParams, PragmaOrder) {
  auto parsed = parseStoreParams(
      "_pragma=user_version&_pragma=+Busy_Timeout(1)&_pragma=Cache_size(1)&_pragma=&"
      "_pragma=busy_timeout(2)&_pragma=Application_id");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->pragmas,
            (std::vector<std::string>{" Busy_Timeout(1)", "busy_timeout(2)", "", "Application_id",
                                      "Cache_size(1)", "user_version"}));
}

TEST(StorePath, Splitting) {
  struct Case {
    std::string path, fileName;
    size_t pragmas;
  };
  for (const Case& c : {
           Case{"/tmp/k.db", "/tmp/k.db", 0},
           Case{"/tmp/k.db?_pragma=busy_timeout(5000)", "/tmp/k.db", 1},
           Case{"?x.db?_pragma=a", "?x.db?_pragma=a", 0},
           Case{"/Users/a?b/knowledgeC.db", "/Users/a", 0},
           Case{"file:/tmp/k.db?mode=ro&_pragma=a", "file:/tmp/k.db?mode=ro&_pragma=a", 1},
           Case{"File:/tmp/k.db?x", "File:/tmp/k.db", 0},
           Case{"", "", 0},
       }) {
    auto split = splitStorePath(c.path);
    ASSERT_TRUE(split.has_value()) << c.path;
    EXPECT_EQ(split->fileName, c.fileName);
    EXPECT_EQ(split->params.pragmas.size(), c.pragmas);
  }
}

TEST(StorePath, UriOnlyKeysNeedAUri) {
  struct Case {
    std::string path, error;
  };
  // The suggested URI repeats the query unchanged, "mode%6Ff" included, while the message names
  // the decoded key. With two such keys the first in the text is named.
  for (const Case& c : {
           Case{"copy/knowledgeC.db?mode=ro",
                "mode takes effect only in a file: URI, such as file:copy/knowledgeC.db?mode=ro"},
           Case{"/k.db?_pragma=x&immutable=1&mode=ro",
                "immutable takes effect only in a file: URI, such as "
                "file:/k.db?_pragma=x&immutable=1&mode=ro"},
           Case{"/a#b%c.db?cache=shared",
                "cache takes effect only in a file: URI, such as file:/a%23b%25c.db?cache=shared"},
           Case{"k.db?mode%6Ff=/x",
                "modeof takes effect only in a file: URI, such as "
                "file:k.db?mode%6Ff=/x"},
           Case{"k.db?nolock", "nolock takes effect only in a file: URI, such as file:k.db?nolock"},
           Case{"k.db?psow=0", "psow takes effect only in a file: URI, such as file:k.db?psow=0"},
           // A fault of the query itself comes first.
           Case{"k.db?mode=ro&x=%zz", "invalid URL escape \"%zz\""},
       }) {
    auto split = splitStorePath(c.path);
    EXPECT_EQ(split ? "" : split.error(), c.error) << c.path;
  }
  // Keys are case-sensitive, as SQLite's are; a URI takes them all.
  for (const std::string path : {"k.db?Mode=ro&modes=1&_mode=2", "file:k.db?mode=ro&nolock=1"}) {
    auto split = splitStorePath(path);
    EXPECT_TRUE(split.has_value()) << path << ": " << split.error();
  }
}

TEST(StoreSettings, Checks) {
  const std::string bools = ", must be 1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False";
  struct Case {
    std::string query, error;
  };
  for (const Case& c : {
           Case{"_time_format=sqlite&_time_integer_format=unix_nano&_timezone=Asia/Tokyo"
                "&_txlock=Immediate&_inttotime=True&_texttotime=0",
                ""},
           // Every value that a key accepts.
           Case{"_time_format=datetime&_time_integer_format=unix&_txlock=deferred", ""},
           Case{"_time_integer_format=unix_micro&_txlock=exclusive", ""},
           Case{"_time_integer_format=unix_milli&_txlock=immediate", ""},
           Case{"_time_format=iso", "unknown _time_format \"iso\""},
           Case{"_time_integer_format=unix_pico&_time_format=iso", "unknown _time_format \"iso\""},
           Case{"_time_integer_format=unix_pico", "unknown _time_integer_format \"unix_pico\""},
           Case{"_timezone=Mars/Olympus",
                "unknown _timezone \"Mars/Olympus\": unknown time zone "
                "Mars/Olympus"},
           Case{"_txlock=bogus", "unknown _txlock \"bogus\""},
           Case{"_inttotime=yes", "unknown _inttotime \"yes\"" + bools},
           Case{"_texttotime=%22", "unknown _texttotime \"\\\"\"" + bools},
       }) {
    auto parsed = parseStoreParams(c.query);
    ASSERT_TRUE(parsed.has_value()) << c.query;
    EXPECT_EQ(parsed->read ? "" : parsed->read.error(), c.error) << c.query;
  }
}

}  // namespace
