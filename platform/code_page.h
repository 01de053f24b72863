// The program's 8-bit texts are code page 437. Where the host speaks UTF-8 (names on
// disk, glyphs on the terminal) they cross over converted; elsewhere bytes pass unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// True when the locale's character encoding (LC_CTYPE from the environment) is UTF-8.
/// Decided once, at the first call.
bool HostUsesUtf8();

/// The Unicode code point of a code page 437 character. Bytes 0 to 127 are ASCII.
char32_t Cp437ToUnicode(unsigned char c);

/// The code page 437 character for a code point, if the code page has one.
std::optional<unsigned char> UnicodeToCp437(char32_t code);

/// A code page 437 text as UTF-8.
std::string Cp437ToUtf8(std::string_view text);

/// A UTF-8 text as code page 437; nothing when it is not valid UTF-8 or holds a
/// character the code page lacks.
std::optional<std::string> Utf8ToCp437(std::string_view text);

/// The host's spelling of a program text: UTF-8 where the host uses it, else unchanged.
std::string ToHost(std::string_view text);

/// The program's spelling of a host text; nothing when it has none.
std::optional<std::string> FromHost(std::string_view text);

}  // namespace platform
