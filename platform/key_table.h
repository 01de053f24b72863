// From the bytes a terminal sends for a key to the key a PC keyboard reports.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

/// A sequence that a particular terminal sends for a key, as its terminfo entry names it.
struct KeyRow {
  std::string sequence;  ///< never empty
  Key key;
};

/// Decodes the key at the start of `bytes` (empty bytes: kNeedMore). `utf8` says whether the
/// terminal sends characters as UTF-8 (else each byte is a code page 437 character).
/// With `final` set no more bytes are coming soon: the result is then never kNeedMore,
/// so a lone Esc is the Esc key. Otherwise an Esc, or a sequence or UTF-8 character
/// that is cut short, asks for more. The length is at least 1 unless the status is
/// kNeedMore.
///
/// `rows` are the terminal's own sequences; they are tried first (the longest that
/// matches wins). Behind them stands the built-in table: the sequences of xterm, VT220,
/// rxvt and rxvt-unicode, the Linux console, tmux and screen, with Shift, Ctrl and Alt
/// in the forms these terminals send (xterm's ESC [ 1 ; 5 D; rxvt's ESC O d, ESC [ d
/// and the endings $ ^ @ of ESC [ n ~; Esc in front of a key for Alt), and the
/// application keypad (ESC O M is Enter, ESC O j to ESC O y the keypad's characters).
DecodedKey DecodeKey(std::string_view bytes, bool utf8, bool final,
                     std::span<const KeyRow> rows = {});

/// The rows for the key capabilities of a terminfo entry. `sequence` gives the string
/// of a capability by its terminfo name ("kcuu1", "kLFT5"), empty when the entry has
/// none. Read: the cursor and editing keys, F1 to F12, their Shift, Alt and Ctrl forms
/// by the extended names (kUP, kLFT3 ... kNXT7), keypad Enter (kent), Shift-Tab (kcbt)
/// and Backspace (kbs). F13 and above are left to the built-in table: entries count
/// them differently (xterm's F13 is Shift-F1, rxvt's and the Linux console's Shift-F3).
std::vector<KeyRow> KeyRowsFromEntry(const std::function<std::string(const char*)>& sequence);

}  // namespace platform
