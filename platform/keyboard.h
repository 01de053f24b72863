// The PC keyboard as the console layer sees it: keys that are waiting, taken one at a
// time as a character or as a PC scan code.
#pragma once

namespace platform {

enum class KeyKind : unsigned char {
  kCharacter,  ///< a key that produces a character (0 to 255, code page 437)
  kExtended,   ///< a function, cursor or editing key, or an Alt combination: a scan code
  kBreak,      ///< Ctrl-Break
  kNoGlyph,    ///< a typed character that the code page lacks
};

/// One key. `code` is the character for kCharacter and the PC scan code for kExtended;
/// it is 0 for the other kinds.
struct Key {
  KeyKind kind = KeyKind::kCharacter;
  unsigned char code = 0;

  friend bool operator==(const Key&, const Key&) = default;
};

/// Shorthands for building keys.
constexpr Key CharacterKey(unsigned char c) { return {KeyKind::kCharacter, c}; }
constexpr Key ExtendedKey(unsigned char scanCode) { return {KeyKind::kExtended, scanCode}; }

/// PC scan codes of the keys the console layer gives a meaning to.
namespace scan {
constexpr unsigned char kF1 = 0x3B;
constexpr unsigned char kHome = 0x47;
constexpr unsigned char kUp = 0x48;
constexpr unsigned char kPageUp = 0x49;
constexpr unsigned char kLeft = 0x4B;
constexpr unsigned char kRight = 0x4D;
constexpr unsigned char kEnd = 0x4F;
constexpr unsigned char kDown = 0x50;
constexpr unsigned char kPageDown = 0x51;
constexpr unsigned char kInsert = 0x52;
constexpr unsigned char kDelete = 0x53;
constexpr unsigned char kCtrlLeft = 0x73;
constexpr unsigned char kCtrlRight = 0x74;
constexpr unsigned char kCtrlEnd = 0x75;
}  // namespace scan

/// The keyboard of the terminal the program runs in.
class Keyboard {
 public:
  virtual ~Keyboard() = default;

  /// True when a key is waiting. Does not take it and does not wait (beyond telling a
  /// lone Esc from the start of an escape sequence).
  virtual bool KeyWaiting() = 0;
  /// Takes the waiting key. Only after KeyWaiting() returned true.
  virtual Key TakeKey() = 0;
  /// Sleeps until a key may be waiting, the input has ended or the terminal's size has
  /// changed; at once when a key is waiting already.
  virtual void WaitForKey() = 0;
  /// True once no key can come any more (the terminal hung up).
  virtual bool InputEnded() = 0;
  /// Drops every key typed so far.
  virtual void FlushKeys() = 0;
  /// Puts the terminal's input modes back as they were found.
  virtual void Close() = 0;
};

}  // namespace platform
