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

/// A name of the host (a path as given on the command line, or a name read from a
/// directory) as the program prints it, on the terminal, in a message or in a CSV field:
/// its bytes as they are, but each control character becomes "?", so that nothing in a
/// name can move the cursor, start an escape sequence or break a line. Control
/// characters are C0 (0 to 31), DEL (127) and C1: U+0080 to U+009F where the text is
/// UTF-8, the bytes 128 to 159 where it is not. Where it is UTF-8, each byte that is not
/// part of a valid UTF-8 sequence becomes "?" too: a terminal may take it for a C1
/// control.
std::string PrintableName(std::string_view name, bool utf8);
/// A name of the host as the program prints it whatever the locale: Linux names are
/// UTF-8 in practice also where no locale is set (cron, a service, env -i), so a name
/// that is valid UTF-8 is printed by the UTF-8 rule above, and any other by the rule of
/// the locale (localeUtf8), as before.
std::string PrintableHostName(std::string_view name, bool localeUtf8);
/// PrintableHostName under the locale's encoding (HostUsesUtf8).
std::string PrintableName(std::string_view name);

/// True when the text is valid UTF-8 (no overlong or cut-short sequence).
bool IsUtf8(std::string_view text);

/// A UTF-8 text as code page 437; nothing when it is not valid UTF-8 or holds a
/// character the code page lacks.
std::optional<std::string> Utf8ToCp437(std::string_view text);

/// The host's spelling of a program text: UTF-8 where the host uses it, else unchanged.
std::string ToHost(std::string_view text);

/// The program's spelling of a host text; nothing when it has none.
std::optional<std::string> FromHost(std::string_view text);

}  // namespace platform
