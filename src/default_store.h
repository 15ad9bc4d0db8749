#pragma once

// The store that is read when no argument names one.

#include <string>
#include <string_view>

/// The store under the home directory, joined with one "/" and normalised by text alone:
///   "/Users/me/"       -> "/Users/me/Library/Application Support/Knowledge/knowledgeC.db"
///   "//Users//me/./"   -> the same
///   "/Users/me/../you" -> "/Users/you/Library/..."     "/.." -> "/Library/..."
///   "../me"            -> "../me/Library/..."          "."   -> "Library/..."
std::string defaultStorePath(std::string_view home);
