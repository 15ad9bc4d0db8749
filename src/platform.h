#pragma once

// The process's surroundings: descriptors, signals, the clock, the local time zone, the
// environment and the exit. The other modules take these as arguments, but for two things
// they reach themselves: the store file, which store opens through SQLite, and the zone file
// of a _timezone store parameter, which store_params loads by its name as it parses it.

#include <absl/time/time.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace platform {

/// Connects descriptors 0, 1 and 2 to /dev/null where closed, and gives SIGPIPE back its
/// default disposition, unblocked; call first, before anything opens a file.
void initProcess();

/// The current Unix time in whole seconds, the fraction dropped.
int64_t nowSeconds();

/// The local zone: TZ when set ("" or "UTC": UTC; ":name", "name" and "/file" forms),
/// else /etc/localtime; a zone that cannot be loaded is UTC. Loaded once, silently.
const absl::TimeZone& localZone();

/// The value of the environment variable name, or nullptr when it is unset.
const char* env(const char* name);

/// Writes all of text to descriptor fd, waiting while a non-blocking fd is full; a failure is
/// "write error: " and the system's text ("write error: No space left on device"), and a pipe
/// whose reader has gone ends the process by SIGPIPE instead.
std::expected<void, std::string> writeAll(int fd, std::string_view text);

/// Writes the fatal line for message to standard error and ends the process with status 1,
/// running nothing else (no destructors, no store close).
[[noreturn]] void fatal(std::string_view message);

}  // namespace platform
