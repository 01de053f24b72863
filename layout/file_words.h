// The 16-bit words label files of both formats are made of: two's complement, least
// significant byte first, whatever the host's own order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// The word whose two bytes lie at bytes[offset] and bytes[offset + 1].
inline std::int16_t WordAt(const char* bytes, std::size_t offset) {
  const auto low = static_cast<unsigned char>(bytes[offset]);
  const auto high = static_cast<unsigned char>(bytes[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

/// Appends the word's two bytes to out.
inline void AppendWord(std::string& out, std::int16_t word) {
  const auto w = static_cast<std::uint16_t>(word);
  out += static_cast<char>(w & 0xFF);
  out += static_cast<char>(w >> 8);
}
