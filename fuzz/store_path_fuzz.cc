// Store paths and their parameters: splitting and parsing must end, and what they give back
// must hold together.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  auto target = splitStorePath(path);
  if (!target) {
    if (target.error().empty()) std::abort();  // a fault always says what it is
    return 0;
  }
  // The file name is the path itself or the part before its first "?".
  const std::string& name = target->fileName;
  if (!path.starts_with(name)) std::abort();
  if (name.size() != path.size() && path[name.size()] != '?') std::abort();
  if (name.size() < path.size() && name.find('?') != std::string::npos) std::abort();
  // A plain path that asks for what only a URI does is refused.
  if (!path.starts_with("file:") && !target->params.uriOnlyKey.empty()) std::abort();
  if (!target->params.read && target->params.read.error().empty()) std::abort();
  return 0;
}
