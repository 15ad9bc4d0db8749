// The number grammar, against a plain reading of it as regular expressions, and its values
// against std::from_chars where both read the text and the standard library has it for floats.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "number.h"

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

/// The grammar, written out: D and H are digit runs with single underscores between digits.
bool referenceAccepts(std::string_view text) {
  static const std::regex number(
      "[+-]?("
      "([0-9](_?[0-9])*(\\.([0-9](_?[0-9])*)?)?|\\.[0-9](_?[0-9])*)([eE][+-]?[0-9](_?[0-9])*)?"
      "|0[xX]((_?[0-9a-fA-F](_?[0-9a-fA-F])*)(\\.([0-9a-fA-F](_?[0-9a-fA-F])*)?)?"
      "|\\.[0-9a-fA-F](_?[0-9a-fA-F])*)[pP][+-]?[0-9](_?[0-9])*"
      ")");
  std::string low = lowered(text);
  if (low == "nan") return true;
  std::string_view unsigned_ = low;
  if (!unsigned_.empty() && (unsigned_[0] == '+' || unsigned_[0] == '-'))
    unsigned_.remove_prefix(1);
  if (unsigned_ == "inf" || unsigned_ == "infinity") return true;
  return std::regex_match(text.begin(), text.end(), number);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64) return 0;  // the regular expressions are slow; the grammar is short
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parseNumber(text);
  bool accepted = parsed.has_value() || parsed.error() == NumberError::Range;
  if (accepted != referenceAccepts(text)) std::abort();
  if (!parsed) return 0;

#if __cpp_lib_to_chars >= 201611L  // libc++ 19, as macOS has it, reads no floats by from_chars
  // Decimal texts without underscores: from_chars reads the same number.
  if (text.find_first_of("_xXiInN") != std::string_view::npos) return 0;
  std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
  double expected = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), expected);
  if (error == std::errc() && end == digits.data() + digits.size()) {
    if (!(*parsed == expected)) std::abort();
  }
#endif
  return 0;
}
