#include "fatal_line.h"

#include <absl/strings/str_replace.h>

#include <cstdio>

std::string fatalLine(const absl::CivilSecond& at, std::string_view message) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d ",
                static_cast<long long>(at.year()), at.month(), at.day(), at.hour(), at.minute(),
                at.second());
  std::string line = stamp;
  // The line stays one line: a line feed or carriage return inside the message (it can come
  // from a store path, a zone name or a damaged store's schema) is written as \n or \r.
  // A line feed that ends the message ends the line.
  if (message.ends_with('\n')) message.remove_suffix(1);
  line += absl::StrReplaceAll(absl::string_view(message.data(), message.size()),
                              {{"\n", "\\n"}, {"\r", "\\r"}});
  line.push_back('\n');
  return line;
}
