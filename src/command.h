#pragma once

// The pure pieces of the command line: the default store path and the fatal line; main.cc
// runs the sequence.

#include <absl/time/civil_time.h>

#include <string>
#include <string_view>

/// The store under the home directory, joined with one "/" and normalised by text alone:
///   "/Users/me/"       -> "/Users/me/Library/Application Support/Knowledge/knowledgeC.db"
///   "//Users//me/./"   -> the same
///   "/Users/me/../you" -> "/Users/you/Library/..."     "/.." -> "/Library/..."
///   "../me"            -> "../me/Library/..."          "."   -> "Library/..."
std::string defaultStorePath(std::string_view home);

/// Removes doubled slashes, "." elements and each ".." with the name before it, by text only;
/// ".." right after a leading "/" goes alone; leading ".." of a relative path stay.
std::string normalisePath(std::string_view path);

/// The fatal line: "YYYY/MM/DD HH:MM:SS " + message + a line feed, which a message that ends
/// with one already brings; inside the message, line feeds and carriage returns are written
/// as "\n" and "\r", so that the line is always one line.
std::string fatalLine(const absl::CivilSecond& at, std::string_view message);
