// A library that the end-to-end tests preload into the tool, so that realloc fails, as it does
// where memory runs out, for a request of exactly LITHOURS_REALLOC_FAIL bytes: one size that
// the list of rows grows to and SQLite's allocations, which add a header of their own to each
// size, do not ask for. Any other call, and every call where the variable is unset, goes to
// the realloc it stands in front of.

#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* realloc(void* ptr, std::size_t size) {
  using Realloc = void* (*)(void*, std::size_t);
  static const Realloc next = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
  static const char* const fail = std::getenv("LITHOURS_REALLOC_FAIL");
  if (fail != nullptr && size == std::strtoull(fail, nullptr, 10)) {
    errno = ENOMEM;
    return nullptr;
  }
  return next(ptr, size);
}
