/*
 * Checks parseNumber against two tables, accepted texts with their exact double and refused ones
 * with their error, and then against a text with a zero byte inside. Each assertion prints its
 * text, so a failure names the row.
 */
#include "number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ParseNumber, Numbers) {
  struct Case {
    const char* text;
    double value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Underscores are dropped before conversion, so "0xA_Fp0" is read as 0xAF, 175; "0xa.8p1" is
  // 10.5 times 2, 21.
  for (const Case& c : {
           Case{"700000000.5", 700000000.5},
           Case{"700000000", 700000000},
           Case{"+1", 1},
           Case{"-2.5e3", -2500},
           Case{"1E+2", 100},
           Case{".5", 0.5},
           Case{"5.", 5},
           Case{"1_000", 1000},
           Case{"1e1_0", 1e10},
           Case{"0x1.8p1", 3},
           Case{"0X1P-2", 0.25},
           Case{"0x.8p0", 0.5},
           Case{"0x1.p0", 1},
           Case{"0x_1p0", 1},
           Case{"0xA_Fp0", 175},
           Case{"0xffp0", 255},  // lowercase digits
           Case{"0xa.8p1", 21},
           Case{"1e-400", 0},
           Case{"4.9e-324", std::numeric_limits<double>::denorm_min()},
           Case{"1.7976931348623158e308", std::numeric_limits<double>::max()},
           Case{"inf", inf},
           Case{"-Infinity", -inf},
           Case{"+INF", inf},
           Case{"0.1", 0.1},
           Case{"9007199254740993", 9007199254740992},  // ties to even
       }) {
    // ASSERT ends the test here, since *parsed may not be read without a value; a wrong value lets
    // the loop go on.
    auto parsed = parseNumber(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
  // NaN differs from itself, so it cannot be a row of the table compared with ==.
  auto nan = parseNumber("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(ParseNumber, Faults) {
  struct Case {
    const char* text;
    NumberError error;
  };
  // The Range rows are well formed but round to infinity: 0x1p1024 is the first power of two past
  // the largest double.
  for (const Case& c : {
           Case{"", NumberError::Syntax},        Case{" 1", NumberError::Syntax},
           Case{"1 ", NumberError::Syntax},      Case{"abc", NumberError::Syntax},
           Case{".", NumberError::Syntax},       Case{"+", NumberError::Syntax},
           Case{"1e", NumberError::Syntax},      Case{"1e+", NumberError::Syntax},
           Case{"1__0", NumberError::Syntax},    Case{"_1", NumberError::Syntax},
           Case{"1_", NumberError::Syntax},      Case{"1_.5", NumberError::Syntax},
           Case{"1._5", NumberError::Syntax},    Case{"1e_1", NumberError::Syntax},
           Case{"0x1p", NumberError::Syntax},    Case{"0x.p0", NumberError::Syntax},
           Case{"0x1.8", NumberError::Syntax},   Case{"0x", NumberError::Syntax},
           Case{"0x1p_1", NumberError::Syntax},  Case{"+nan", NumberError::Syntax},
           Case{"-nan", NumberError::Syntax},    Case{"infin", NumberError::Syntax},
           Case{"1e400", NumberError::Range},    Case{"-1e400", NumberError::Range},
           Case{"0x1p1024", NumberError::Range}, Case{"1.7976931348623159e308", NumberError::Range},
       }) {
    auto parsed = parseNumber(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
  EXPECT_EQ(reasonText(NumberError::Syntax), "invalid syntax");
  EXPECT_EQ(reasonText(NumberError::Range), "value out of range");
}

TEST(ParseNumber, StopsAtEmbeddedNul) {
  // The length 3 keeps the bytes after the zero; from a plain C string only "1" would arrive, a
  // valid number. The literal is split because "\02" would be one octal escape.
  EXPECT_FALSE(parseNumber(std::string_view("1\0"
                                            "2",
                                            3))
                   .has_value());
}

}  // namespace
