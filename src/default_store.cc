#include "default_store.h"

#include <filesystem>

std::string defaultStorePath(std::string_view home) {
  std::string joined(home);
  joined += "/Library/Application Support/Knowledge/knowledgeC.db";
  // A home without an empty, "." or ".." element, as "/Users/me", is joined normal already, and
  // skips lexically_normal, which would cost a run some 25,000 instructions. The test is coarse
  // ("/." and a leading "." also catch names that begin with a dot): those go the long way.
  if (home.find("//") == std::string_view::npos && home.find("/.") == std::string_view::npos &&
      !home.starts_with('.') && !home.ends_with('/')) {
    return joined;
  }
  // Doubled slashes and "." go, each ".." takes the name before it, ".." right after the root
  // goes alone and the leading ".." of a relative path stay. The path always ends in a file
  // name, so lexically_normal's "." for an empty result and its trailing "/" never arise.
  return std::filesystem::path(joined).lexically_normal().string();
}
