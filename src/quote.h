#pragma once

#include <string>
#include <string_view>

/// Returns text in double quotes, escaped so that every byte can be read back.
///
/// A backslash goes before '"' and '\\'; the bytes 0x07 to 0x0D become \a \b \t \n \v \f \r;
/// other bytes below 0x20, 0x7F and every byte that is not part of valid UTF-8 become \xNN
/// (lower-case hex). Valid UTF-8 characters, multi-byte ones included, stay as they are:
///   quote("a\"b")      -> "\"a\\\"b\""
///   quote("\x01\xff")  -> "\"\\x01\\xff\""
///   quote("h\xc3\xa9") -> "\"h\xc3\xa9\""   (é kept)
std::string quote(std::string_view text);
