// How the line editor's fuzz target reads its input: a few bytes that choose the screen,
// then keys. Shared by the target and the seed generator, so that seeds mean what they
// say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace fuzz {

/// Bytes that start a key other than a plain character; any other byte is the
/// character key of that value.
inline constexpr std::uint8_t kExtendedPrefix = 0xFF;   ///< the next byte is a scan code
inline constexpr std::uint8_t kCharacterPrefix = 0xFE;  ///< the next byte is a character
inline constexpr std::uint8_t kBreakByte = 0xFD;        ///< Ctrl-Break
inline constexpr std::uint8_t kNoGlyphByte = 0xFC;      ///< a character the code page lacks

/// The first bytes of an input.
struct ScriptHeader {
  std::uint8_t mode = 0;    ///< bit 0: redirected (the key bytes are standard input)
  std::uint8_t limit = 0;   ///< the limit handed to the bare editor
  std::uint8_t width = 0;   ///< screen width: 1 + width % 255
  std::uint8_t height = 0;  ///< screen height: 2 + height % 254
  std::uint8_t row = 0;     ///< start row: 1 + row % height
  std::uint8_t column = 0;  ///< start column: 1 + column % width
};
inline constexpr std::size_t kHeaderBytes = 6;

/// The keys of the bytes behind the header. A prefix at the end stands for nothing.
inline std::vector<platform::Key> DecodeKeys(const std::uint8_t* data, std::size_t size) {
  std::vector<platform::Key> keys;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b == kExtendedPrefix || b == kCharacterPrefix) {
      if (++i == size) break;
      keys.push_back(b == kExtendedPrefix ? platform::ExtendedKey(data[i])
                                          : platform::CharacterKey(data[i]));
    } else if (b == kBreakByte) {
      keys.push_back({platform::KeyKind::kBreak, 0});
    } else if (b == kNoGlyphByte) {
      keys.push_back({platform::KeyKind::kNoGlyph, 0});
    } else {
      keys.push_back(platform::CharacterKey(b));
    }
  }
  return keys;
}

/// An input: the header, then the key bytes as given.
inline std::string Script(const ScriptHeader& h, const std::string& keyBytes) {
  std::string bytes{static_cast<char>(h.mode),  static_cast<char>(h.limit),
                    static_cast<char>(h.width), static_cast<char>(h.height),
                    static_cast<char>(h.row),   static_cast<char>(h.column)};
  return bytes + keyBytes;
}

/// The bytes of an extended key.
inline std::string Extended(std::uint8_t scanCode) {
  return std::string{static_cast<char>(kExtendedPrefix), static_cast<char>(scanCode)};
}

}  // namespace fuzz
