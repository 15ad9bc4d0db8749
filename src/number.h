#pragma once

#include <expected>
#include <string_view>

/// Why a text is not a number.
enum class NumberError {
  Syntax,  ///< not exactly one number
  Range,   ///< a number beyond the largest finite double in magnitude
};

/// "invalid syntax" or "value out of range".
std::string_view reasonText(NumberError error);

/// Reads text as exactly one number, nothing around it, and returns the nearest double.
///
/// The grammar, after an optional "+" or "-":
///   decimal  digits with an optional point and fraction, at least one digit on either side
///            of the point, then an optional exponent: e or E, an optional sign, digits.
///   hex      0x or 0X, hex digits with an optional point (again at least one digit), then
///            a mandatory binary exponent: p or P, an optional sign, decimal digits.
///   special  inf or infinity (signed or not) and nan (never signed), in any letter case.
/// An underscore must stand between two digits, or between the 0x prefix and a digit.
///
///   "700000000.5" -> 700000000.5    "0x1.8p1" -> 3.0        "1_000" -> 1000
///   ".5", "5."    -> 0.5, 5.0       "0x_1p0"  -> 1.0        "1e1_0" -> 1e10
///   "1e-400"      -> 0.0            "4.9e-324" -> the smallest subnormal (underflow is no fault)
///   "1e400"       -> Range          "-NaN", " 1", "", ".", "1__0", "0x1p", "0x.p0" -> Syntax
std::expected<double, NumberError> parseNumber(std::string_view text);
