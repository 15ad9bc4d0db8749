#include "number.h"

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "absl_view.h"

namespace {

bool isDecimal(char c) {
  return c >= '0' && c <= '9';
}

bool isHex(char c) {
  return isDecimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) {
  return absl::ascii_tolower(static_cast<unsigned char>(c));
}

/// A left-to-right reader that copies what it accepts, underscores dropped, into `clean`.
struct Scanner {
  std::string_view text;
  size_t pos = 0;
  size_t prefixEnd = 0;  // position just after "0x", where an underscore may follow
  std::string clean;

  bool atEnd() const { return pos == text.size(); }
  char peek() const { return atEnd() ? '\0' : text[pos]; }

  /// Consumes a run of digits and separating underscores; returns the number of digits, or -1
  /// for an underscore that does not stand between two digits (or the prefix and a digit).
  int digits(bool (*isDigit)(char)) {
    int count = 0;
    while (!atEnd()) {
      char c = text[pos];
      if (isDigit(c)) {
        clean.push_back(c);
        ++count;
        ++pos;
      } else if (c == '_') {
        bool afterDigit = pos > 0 && (isDigit(text[pos - 1]) || pos == prefixEnd);
        bool beforeDigit = pos + 1 < text.size() && isDigit(text[pos + 1]);
        if (!afterDigit || !beforeDigit) return -1;
        ++pos;
      } else {
        break;
      }
    }
    return count;
  }

  /// Consumes digits, an optional point and more digits; false unless at least one digit.
  bool mantissa(bool (*isDigit)(char)) {
    int before = digits(isDigit);
    if (before < 0) return false;
    int after = 0;
    if (peek() == '.') {
      clean.push_back('.');
      ++pos;
      after = digits(isDigit);
      if (after < 0) return false;
    }
    return before + after > 0;
  }

  /// Consumes an exponent's optional sign and its decimal digits; false unless one digit.
  bool exponent() {
    clean.push_back(text[pos++]);
    if (peek() == '+' || peek() == '-') clean.push_back(text[pos++]);
    return digits(isDecimal) > 0;
  }
};

}  // namespace

std::string_view reasonText(NumberError error) {
  return error == NumberError::Range ? "value out of range" : "invalid syntax";
}

std::expected<double, NumberError> parseNumber(std::string_view text) {
  const auto syntax = std::unexpected(NumberError::Syntax);
  if (absl::EqualsIgnoreCase(abslView(text), "nan"))
    return std::numeric_limits<double>::quiet_NaN();

  Scanner s;
  s.text = text;
  bool negative = false;
  if (s.peek() == '+' || s.peek() == '-') {
    negative = s.peek() == '-';
    s.clean.push_back(text[s.pos++]);
  }
  std::string_view rest = text.substr(s.pos);
  if (absl::EqualsIgnoreCase(abslView(rest), "inf") ||
      absl::EqualsIgnoreCase(abslView(rest), "infinity")) {
    double inf = std::numeric_limits<double>::infinity();
    return negative ? -inf : inf;
  }

  if (rest.size() > 2 && rest[0] == '0' && lower(rest[1]) == 'x') {
    s.clean.append("0x");
    s.pos += 2;
    s.prefixEnd = s.pos;
    if (!s.mantissa(isHex)) return syntax;
    if (lower(s.peek()) != 'p' || !s.exponent()) return syntax;
  } else {
    if (!s.mantissa(isDecimal)) return syntax;
    if (lower(s.peek()) == 'e' && !s.exponent()) return syntax;
  }
  if (!s.atEnd()) return syntax;

  // The grammar above is a subset of strtod's in the C locale, which this program never
  // leaves. strtod rounds correctly; its ERANGE is ignored because underflow (a subnormal
  // or zero result) is no fault here, while overflow shows itself as an infinite result.
  errno = 0;
  double value = std::strtod(s.clean.c_str(), nullptr);
  if (std::isinf(value)) return std::unexpected(NumberError::Range);
  return value;
}
