#include "command.h"

#include <cstdio>
#include <vector>

std::string normalisePath(std::string_view path) {
  bool absolute = path.starts_with('/');
  std::vector<std::string_view> parts;
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;  // "/.." is "/"
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  return out;
}

std::string defaultStorePath(std::string_view home) {
  std::string joined(home);
  joined += "/Library/Application Support/Knowledge/knowledgeC.db";
  return normalisePath(joined);
}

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
  for (char c : message) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line.push_back(c);
    }
  }
  line.push_back('\n');
  return line;
}
