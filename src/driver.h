#pragma once

// The pure pieces of the command driver; main.cc runs the sequence.

#include <cctz/civil_time.h>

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

/// The fatal line: "YYYY/MM/DD HH:MM:SS " + message, and a line feed unless message has one.
std::string fatalLine(const cctz::civil_second& at, std::string_view message);
