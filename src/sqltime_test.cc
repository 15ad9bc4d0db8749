#include "sqltime.h"

#include <gtest/gtest.h>

namespace {

/// Unix seconds, floored, and the nanoseconds within that second.
struct Parts {
  int64_t seconds;
  int32_t nanos;
};
Parts partsOf(absl::Time t) {
  // ToUnixSeconds rounds down, so the remainder is not negative even before 1970.
  const int64_t seconds = absl::ToUnixSeconds(t);
  return {seconds,
          static_cast<int32_t>((t - absl::FromUnixSeconds(seconds)) / absl::Nanoseconds(1))};
}
absl::Time instant(int64_t seconds, int32_t nanos) {
  return absl::FromUnixSeconds(seconds) + absl::Nanoseconds(nanos);
}

TEST(ParseSqliteTime, Accepted) {
  struct Case {
    const char* text;
    int64_t seconds;
    int32_t nanos;
  };
  for (const Case& c : {
           Case{"2024-01-02", 1704153600, 0},
           Case{"2024-01-02 03:04", 1704164640, 0},
           Case{"2024-01-02T03:04:05", 1704164645, 0},
           Case{"2024-01-02 03:04:05.25", 1704164645, 250000000},
           Case{"2024-01-02T03:04:05.25+02:00", 1704157445, 250000000},
           Case{"2024-01-02 03:04:05Z", 1704164645, 0},
           Case{"2024-01-02 03:04-01:30", 1704170040, 0},
           Case{"2024-01-02 03:04:05+23:59", 1704078305, 0},  // the widest offset there is
           Case{"2024-02-29 00:00:00.1234567891", 1709164800, 123456789},
       }) {
    auto parsed = parseSqliteTime(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(partsOf(*parsed).seconds, c.seconds) << c.text;
    EXPECT_EQ(partsOf(*parsed).nanos, c.nanos) << c.text;
  }
}

TEST(ParseSqliteTime, Refused) {
  for (const char* text :
       {"", "2024", "2024-1-02", "2024-02-30", "2023-02-29", "2024-13-01", "2024-01-02 3:04",
        "2024-01-02 24:00", "2024-01-02 03:60", "2024-01-02 03:04:05.", "2024-01-02 03:04+2",
        "2024-01-02x", "2024-01-02 03:04:05 ", "700000000",
        // Each part cut short or of a wrong length, out of its range, or with a wrong separator.
        "2024-01-02T", "2024-01-02 03", "2024-01-02 03:", "2024-01-02 03:04:5",
        "2024-01-02 03:04:05.x", "2024-01-02 03:04:05+02", "2024-01-02 03:04:05+2:00",
        "2024-01-02 03:04:05+02:0", "2024-01-02 03:04:05+0200", "2024-01-02 03:04:05Zx",
        "2024-00-01", "2024-01-00", "2024-01-32", "2024/01/02", "20240-01-02", "2024-01-02  03:04",
        "2024-01-02 03:04:60", "2024-01-02 03:04:05-", "x2024-01-02",
        "2024-01-02 03:04:05.25Z+01:00", "2024-01-02 03:04:05+24:00", "2024-01-02 03:04:05-24:00",
        "2024-01-02 03:04:05+02:60"}) {
    EXPECT_FALSE(parseSqliteTime(text).has_value()) << text;
  }
}

TEST(FormatInstant, GoesLikeThis) {
  auto utc = absl::UTCTimeZone();
  EXPECT_EQ(formatInstant(instant(1704164645, 0), utc), "2024-01-02 03:04:05 +0000 UTC");
  EXPECT_EQ(formatInstant(instant(1704164645, 250000000), utc), "2024-01-02 03:04:05.25 +0000 UTC");
  absl::TimeZone kolkata;
  ASSERT_TRUE(absl::LoadTimeZone("Asia/Kolkata", &kolkata));
  EXPECT_EQ(formatInstant(instant(1704164645, 0), kolkata), "2024-01-02 08:34:05 +0530 IST");
}

TEST(InstantFromInteger, Units) {
  EXPECT_EQ(partsOf(instantFromInteger(1500, IntegerTimeUnit::Milliseconds)).seconds, 1);
  EXPECT_EQ(partsOf(instantFromInteger(1500, IntegerTimeUnit::Milliseconds)).nanos, 500000000);
  // One nanosecond before the epoch lies in second -1; rounding towards zero would give second 0
  // instead.
  EXPECT_EQ(partsOf(instantFromInteger(-1, IntegerTimeUnit::Nanoseconds)).seconds, -1);
  EXPECT_EQ(partsOf(instantFromInteger(-1, IntegerTimeUnit::Nanoseconds)).nanos, 999999999);
  EXPECT_EQ(partsOf(instantFromInteger(7, IntegerTimeUnit::Seconds)).seconds, 7);
}

}  // namespace
