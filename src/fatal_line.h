#pragma once

// The line that a failed run writes to standard error before it ends.

#include <absl/time/civil_time.h>

#include <string>
#include <string_view>

/// The fatal line: "YYYY/MM/DD HH:MM:SS " + message + a line feed, which a message that ends
/// with one already brings; inside the message, line feeds and carriage returns are written
/// as "\n" and "\r", so that the line is always one line.
std::string fatalLine(const absl::CivilSecond& at, std::string_view message);
