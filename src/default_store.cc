#include "default_store.h"

#include <filesystem>

std::string defaultStorePath(std::string_view home) {
  std::string joined(home);
  joined += "/Library/Application Support/Knowledge/knowledgeC.db";
  // Doubled slashes and "." go, each ".." takes the name before it, ".." right after the root
  // goes alone and the leading ".." of a relative path stay. The path always ends in a file
  // name, so lexically_normal's "." for an empty result and its trailing "/" never arise.
  return std::filesystem::path(joined).lexically_normal().string();
}
