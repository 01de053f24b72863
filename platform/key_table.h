// From the bytes a terminal sends for a key to the key a PC keyboard reports.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/keyboard.h"

namespace platform {

enum class DecodeStatus : unsigned char {
  kKey,       ///< `key` is the key the first `length` bytes stand for
  kDropped,   ///< the first `length` bytes are a sequence without a PC key: drop them
  kNeedMore,  ///< the bytes may be the start of a longer sequence: wait for more
};

struct DecodedKey {
  DecodeStatus status = DecodeStatus::kDropped;
  Key key;
  std::size_t length = 0;
};

/// Decodes the key at the start of `bytes` (empty bytes: kNeedMore). `utf8` says whether the
/// terminal sends characters as UTF-8 (else each byte is a code page 437 character).
/// With `final` set no more bytes are coming soon: the result is then never kNeedMore,
/// so a lone Esc is the Esc key. Otherwise an Esc, or a sequence or UTF-8 character
/// that is cut short, asks for more. The length is at least 1 unless the status is
/// kNeedMore.
DecodedKey DecodeKey(std::string_view bytes, bool utf8, bool final);

}  // namespace platform
