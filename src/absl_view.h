#pragma once

// Abseil's string_view is std::string_view only where Abseil was built as C++17 or later
// (Homebrew's is); Debian's is a type of its own, which std::string_view does not convert to.

#include <absl/strings/string_view.h>

#include <string_view>

/// text as the string_view that Abseil's functions take, whichever type that is.
inline absl::string_view abslView(std::string_view text) {
  return {text.data(), text.size()};
}
