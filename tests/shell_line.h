#pragma once

// A line of a document run as a user pastes it into a shell. A line that is one simple
// command, words and the NAME=value assignments before them, runs as the command itself, its
// words as the shell would make them; only a line that needs the shell's own syntax, a pipe or
// a glob say, runs through sh. So a command that libfaketime must reach runs without a shell
// between, where macOS's System Integrity Protection would strip it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner.h"

/// A line as the shell would run it when it is one simple command: the NAME=value assignments
/// that lead it, then its words.
struct SimpleCommand {
  std::vector<std::string> assignments;
  std::vector<std::string> words;
};

/// The value of name in env ("NAME=value" each), or "".
std::string valueIn(const std::vector<std::string>& env, std::string_view name);

/// line split into words as sh splits it, with $NAME and ${NAME} inside double quotes taken
/// from env; nullopt where only a shell can run it: any character that is the shell's own
/// outside quotes (a pipe, a list, a redirection, a glob, an expansion, a comment, ...), a
/// command substitution, or a quote left open.
///   lithours "$HOME/k.db?_pragma=busy_timeout(5000)"  -> {lithours, /home/me/k.db?_pragma=...}
///   TZ=UTC lithours 'file:k.db?mode=ro'                -> TZ=UTC; {lithours, file:k.db?mode=ro}
///   lithours | head, chmod a-w copy/*                  -> nullopt
std::optional<SimpleCommand> simpleCommand(std::string_view line,
                                           const std::vector<std::string>& env);

/// spec made to run line as pasted: the simple command itself, found in the PATH of spec's
/// environment, with the line's assignments added to it; else sh -c line.
RunSpec pasted(RunSpec spec, const std::string& line);
