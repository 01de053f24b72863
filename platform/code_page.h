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

/// A code page 437 text as a display is to show it. Where the display takes UTF-8, every
/// byte becomes its code page glyph in UTF-8, the control characters 0 to 31 and 127
/// included: sent as such they would move the cursor or start an escape sequence.
/// Elsewhere the bytes 32 to 126 and 160 to 255 pass as they are, and the control
/// characters and the bytes 128 to 159, which an 8-bit terminal takes for controls,
/// become "?". No byte of the result is a control character.
std::string Cp437Glyphs(std::string_view text, bool utf8);

/// A UTF-8 text as code page 437; nothing when it is not valid UTF-8 or holds a
/// character the code page lacks.
std::optional<std::string> Utf8ToCp437(std::string_view text);

/// The host's spelling of a program text: UTF-8 where the host uses it, else unchanged.
std::string ToHost(std::string_view text);

/// The program's spelling of a host text; nothing when it has none.
std::optional<std::string> FromHost(std::string_view text);

}  // namespace platform
