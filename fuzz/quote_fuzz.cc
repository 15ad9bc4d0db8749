// Quoting: the result is printable ASCII or valid UTF-8 between double quotes, and reading
// its escapes back gives the input again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quote.h"

namespace {

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  std::abort();
}

std::string unquote(const std::string& quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
  std::string out;
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(quoted[i]);
    if (c < 0x20 || c == 0x7F || c == '"') std::abort();  // must have been escaped
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char e = quoted.at(++i);
    switch (e) {
      case 'a':
        out.push_back('\a');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '"':
        out.push_back('"');
        break;
      case 'x': {
        int hi = hex(quoted.at(i + 1)), lo = hex(quoted.at(i + 2));
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        break;
      }
      default:
        std::abort();
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string quoted = quote(text);
  if (unquote(quoted) != text) std::abort();
  // A quoted text is valid UTF-8 (every invalid byte became \xNN): quoting it again escapes
  // only backslashes and quotes, so it grows by exactly their number.
  size_t special = 0;
  for (char c : quoted) special += c == '\\' || c == '"';
  if (quote(quoted).size() != quoted.size() + 2 + special) std::abort();
  return 0;
}
