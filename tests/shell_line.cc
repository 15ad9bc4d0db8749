/*
 * Turns a pasted line into a direct run of its program, and leaves to sh what it cannot read.
 * pasted gives the line and the run's environment to simpleCommand, which scans the characters
 * once, dropping quotes and filling in variables through valueIn, then parts the leading
 * assignments from the words. A nullopt gives up the whole line, so no half-read command runs.
 * Otherwise pasted changes the environment first and searches PATH in the result.
 */
#include "shell_line.h"

#include <absl/strings/str_split.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

std::string valueIn(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& variable : env) {
    // The '=' must follow at once, so TZ does not match TZDIR=/z; the size test keeps that index
    // in range.
    if (variable.size() > name.size() && variable.starts_with(name) &&
        variable[name.size()] == '=') {
      return variable.substr(name.size() + 1);
    }
  }
  return "";
}

std::optional<SimpleCommand> simpleCommand(std::string_view line,
                                           const std::vector<std::string>& env) {
  const auto isNameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  std::vector<std::string> words;
  std::string word;
  // Tells an empty quoted word from no word: '' still gives an empty argument, while repeated
  // blanks give none.
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(line.substr(i + 1, close - i - 1));
      i = close;
      inWord = true;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '`') return std::nullopt;
        if (line[i] == '\\' && i + 1 < line.size() && std::strchr("$`\"\\", line[i + 1])) {
          word.push_back(line[++i]);
        } else if (line[i] == '$') {
          const bool braced = i + 1 < line.size() && line[i + 1] == '{';
          size_t begin = i + 1 + braced, end = begin;
          while (end < line.size() && isNameChar(line[end])) ++end;
          if (end == begin || (braced && (end >= line.size() || line[end] != '}'))) {
            return std::nullopt;
          }
          word += valueIn(env, line.substr(begin, end - begin));
          // The loop's ++i then lands just past the variable: unbraced, i stops on the name's last
          // character; braced, on the '}'.
          i = end - !braced;
        } else {
          word.push_back(line[i]);
        }
      }
      if (i >= line.size()) return std::nullopt;
      inWord = true;
    } else if (std::strchr("|&;<>()$`\\*?[]#~{}!", c) != nullptr) {
      return std::nullopt;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  SimpleCommand command;
  size_t first = 0;
  for (; first < words.size(); ++first) {
    const std::string& w = words[first];
    const size_t equals = w.find('=');
    if (equals == std::string::npos || equals == 0 ||
        !std::all_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(equals), isNameChar) ||
        std::isdigit(static_cast<unsigned char>(w[0]))) {
      break;
    }
    command.assignments.push_back(w);
  }
  command.words.assign(words.begin() + static_cast<std::ptrdiff_t>(first), words.end());
  // Assignments alone, as in x=1, name no program to start.
  if (command.words.empty()) return std::nullopt;
  return command;
}

RunSpec pasted(RunSpec spec, const std::string& line) {
  // Variables expand from the environment before the line's own assignments, as in sh: HOME=/x ls
  // "$HOME" lists the old HOME.
  std::optional<SimpleCommand> command = simpleCommand(line, spec.env);
  if (!command) {
    spec.program = "/bin/sh";
    spec.args = {"-c", line};
    return spec;
  }
  for (const std::string& assignment : command->assignments) {
    // The name keeps its '=', so that TZ=UTC replaces TZ but leaves TZDIR alone.
    const std::string name = assignment.substr(0, assignment.find('=') + 1);
    std::erase_if(spec.env, [&](const std::string& v) { return v.starts_with(name); });
    spec.env.push_back(assignment);
  }
  spec.program = command->words[0];
  if (spec.program.find('/') == std::string::npos) {
    // A PATH assigned on the line is already in force here. The first executable match wins; with
    // none, the bare name stays.
    for (const auto& folder : absl::StrSplit(valueIn(spec.env, "PATH"), ':')) {
      const std::string candidate = std::string(folder.data(), folder.size()) + "/" + spec.program;
      if (access(candidate.c_str(), X_OK) == 0) {
        spec.program = candidate;
        break;
      }
    }
  }
  spec.args.assign(command->words.begin() + 1, command->words.end());
  return spec;
}
