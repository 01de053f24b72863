#include "platform/key_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::CharacterKey;
using platform::DecodeKey;
using platform::DecodeStatus;
using platform::ExtendedKey;
using platform::Key;
using platform::KeyKind;

std::string Describe(const platform::DecodedKey& d) {
  const char* status = d.status == DecodeStatus::kKey       ? "key"
                       : d.status == DecodeStatus::kDropped ? "dropped"
                                                            : "need more";
  return std::string(status) + " kind " + std::to_string(static_cast<int>(d.key.kind)) +
         " code " + std::to_string(d.key.code) + " length " + std::to_string(d.length);
}

struct Case {
  const char* name;
  std::string bytes;
  DecodeStatus status;
  Key key;
  std::size_t length;
};

void Check(const Case& c, bool utf8, bool final) {
  const auto decoded = DecodeKey(c.bytes, utf8, final);
  EXPECT_EQ(decoded.status, c.status) << c.name << ": " << Describe(decoded);
  if (c.status == DecodeStatus::kKey) {
    EXPECT_EQ(decoded.key, c.key) << c.name << ": " << Describe(decoded);
  }
  if (c.status != DecodeStatus::kNeedMore) {
    EXPECT_EQ(decoded.length, c.length) << c.name << ": " << Describe(decoded);
  }
}

constexpr auto kKey = DecodeStatus::kKey;
constexpr auto kDropped = DecodeStatus::kDropped;
constexpr auto kNeedMore = DecodeStatus::kNeedMore;

// Complete sequences: the same with or without more bytes to come.
TEST(KeyTable, Sequences) {
  const Case cases[] = {
      {"letter", "a", kKey, CharacterKey('a'), 1},
      {"Enter", "\r", kKey, CharacterKey(13), 1},
      {"Tab", "\t", kKey, CharacterKey(9), 1},
      {"Ctrl-C", "\x03", kKey, CharacterKey(3), 1},
      {"Ctrl-Z", "\x1a", kKey, CharacterKey(26), 1},
      {"DEL is Backspace", "\x7f", kKey, CharacterKey(8), 1},
      {"Ctrl-H is Backspace", "\b", kKey, CharacterKey(8), 1},
      {"Ctrl-@", std::string(1, '\0'), kKey, ExtendedKey(0x03), 1},
      {"only the first key", "ab", kKey, CharacterKey('a'), 1},
      {"Up", "\x1b[A", kKey, ExtendedKey(0x48), 3},
      {"Down", "\x1b[B", kKey, ExtendedKey(0x50), 3},
      {"Right", "\x1b[C", kKey, ExtendedKey(0x4D), 3},
      {"Left", "\x1b[D", kKey, ExtendedKey(0x4B), 3},
      {"Home xterm", "\x1b[H", kKey, ExtendedKey(0x47), 3},
      {"End xterm", "\x1b[F", kKey, ExtendedKey(0x4F), 3},
      {"Up application mode", "\x1bOA", kKey, ExtendedKey(0x48), 3},
      {"Home application mode", "\x1bOH", kKey, ExtendedKey(0x47), 3},
      {"Home VT220", "\x1b[1~", kKey, ExtendedKey(0x47), 4},
      {"Ins", "\x1b[2~", kKey, ExtendedKey(0x52), 4},
      {"Del", "\x1b[3~", kKey, ExtendedKey(0x53), 4},
      {"End VT220", "\x1b[4~", kKey, ExtendedKey(0x4F), 4},
      {"PgUp", "\x1b[5~", kKey, ExtendedKey(0x49), 4},
      {"PgDn", "\x1b[6~", kKey, ExtendedKey(0x51), 4},
      {"Home rxvt", "\x1b[7~", kKey, ExtendedKey(0x47), 4},
      {"End rxvt", "\x1b[8~", kKey, ExtendedKey(0x4F), 4},
      {"F1 xterm", "\x1bOP", kKey, ExtendedKey(59), 3},
      {"F4 xterm", "\x1bOS", kKey, ExtendedKey(62), 3},
      {"F1 VT220", "\x1b[11~", kKey, ExtendedKey(59), 5},
      {"F1 Linux console", "\x1b[[A", kKey, ExtendedKey(59), 4},
      {"F5 Linux console", "\x1b[[E", kKey, ExtendedKey(63), 4},
      {"F5", "\x1b[15~", kKey, ExtendedKey(63), 5},
      {"F6", "\x1b[17~", kKey, ExtendedKey(64), 5},
      {"F10", "\x1b[21~", kKey, ExtendedKey(68), 5},
      {"F11", "\x1b[23~", kKey, ExtendedKey(0x85), 5},
      {"F12", "\x1b[24~", kKey, ExtendedKey(0x86), 5},
      {"Shift-F1 xterm", "\x1b[1;2P", kKey, ExtendedKey(0x54), 6},
      {"Ctrl-F5", "\x1b[15;5~", kKey, ExtendedKey(0x62), 7},
      {"Alt-F12", "\x1b[24;3~", kKey, ExtendedKey(0x8C), 7},
      {"Ctrl-Left", "\x1b[1;5D", kKey, ExtendedKey(0x73), 6},
      {"Ctrl-Right", "\x1b[1;5C", kKey, ExtendedKey(0x74), 6},
      {"Ctrl-End", "\x1b[1;5F", kKey, ExtendedKey(0x75), 6},
      {"Ctrl-Del", "\x1b[3;5~", kKey, ExtendedKey(0x93), 6},
      {"Alt-Up", "\x1b[1;3A", kKey, ExtendedKey(0x98), 6},
      {"Shift-Up is Up", "\x1b[1;2A", kKey, ExtendedKey(0x48), 6},
      {"Ctrl-Shift-Left is Ctrl-Left", "\x1b[1;6D", kKey, ExtendedKey(0x73), 6},
      {"modifier digit after SS3", "\x1bO5D", kKey, ExtendedKey(0x73), 4},
      {"Shift-Tab", "\x1b[Z", kKey, ExtendedKey(0x0F), 3},
      {"Alt-A", "\x1b" "a", kKey, ExtendedKey(30), 2},
      {"Alt-Shift-Z", "\x1bZ", kKey, ExtendedKey(0x2C), 2},
      {"Alt-1", "\x1b" "1", kKey, ExtendedKey(0x78), 2},
      {"Alt-0", "\x1b" "0", kKey, ExtendedKey(0x81), 2},
      {"Alt-=", "\x1b=", kKey, ExtendedKey(0x83), 2},
      {"Esc before another key", "\x1b ", kKey, CharacterKey(27), 1},
      {"Esc Esc before a letter", "\x1b\x1b" "a", kKey, CharacterKey(27), 1},
      {"unknown CSI key", "\x1b[99~", kDropped, {}, 5},
      {"unknown final", "\x1b[1;5X", kDropped, {}, 6},
      {"private parameters", "\x1b[?1;2c", kDropped, {}, 7},
      {"too many parameters", "\x1b[1;2;3A", kDropped, {}, 8},
      {"intermediate byte", "\x1b[1 q", kDropped, {}, 5},
      {"broken off by a control", "\x1b[1\r", kDropped, {}, 3},
      {"unknown SS3", "\x1bOZ", kDropped, {}, 3},
      {"~ without a number", "\x1b[~", kDropped, {}, 3},
      {"a late cursor-position answer", "\x1b[24;1R", kDropped, {}, 7},
      {"F3 xterm with a modifier", "\x1b[1;5R", kKey, ExtendedKey(0x60), 6},
  };
  for (const auto& c : cases) {
    Check(c, true, false);
    Check(c, true, true);
    Check(c, false, true);
  }
}

// What rxvt and rxvt-unicode send with Shift, Ctrl and Alt, and the application keypad.
TEST(KeyTable, RxvtAndTheKeypad) {
  const Case cases[] = {
      {"rxvt Ctrl-Up", "\x1bOa", kKey, ExtendedKey(0x8D), 3},
      {"rxvt Ctrl-Down", "\x1bOb", kKey, ExtendedKey(0x91), 3},
      {"rxvt Ctrl-Right", "\x1bOc", kKey, ExtendedKey(0x74), 3},
      {"rxvt Ctrl-Left", "\x1bOd", kKey, ExtendedKey(0x73), 3},
      {"rxvt Shift-Up is Up", "\x1b[a", kKey, ExtendedKey(0x48), 3},
      {"rxvt Shift-Left is Left", "\x1b[d", kKey, ExtendedKey(0x4B), 3},
      {"rxvt Shift-Ins", "\x1b[2$", kKey, ExtendedKey(0x52), 4},
      {"rxvt Shift-End is End", "\x1b[8$", kKey, ExtendedKey(0x4F), 4},
      {"rxvt Ctrl-End", "\x1b[8^", kKey, ExtendedKey(0x75), 4},
      {"rxvt Ctrl-Home", "\x1b[7^", kKey, ExtendedKey(0x77), 4},
      {"rxvt Ctrl-Del", "\x1b[3^", kKey, ExtendedKey(0x93), 4},
      {"rxvt Ctrl-PgUp", "\x1b[5^", kKey, ExtendedKey(0x84), 4},
      {"rxvt Ctrl-Shift-End is Ctrl-End", "\x1b[8@", kKey, ExtendedKey(0x75), 4},
      {"rxvt Ctrl-F1", "\x1b[11^", kKey, ExtendedKey(0x5E), 5},
      {"rxvt Shift-F11", "\x1b[23$", kKey, ExtendedKey(0x87), 5},
      {"rxvt Shift-F3", "\x1b[25~", kKey, ExtendedKey(0x56), 5},
      {"rxvt Shift-F10", "\x1b[34~", kKey, ExtendedKey(0x5D), 5},
      {"rxvt Ctrl-Shift-F3 is Ctrl-F3", "\x1b[25^", kKey, ExtendedKey(0x60), 5},
      {"rxvt Alt-Up", "\x1b\x1b[A", kKey, ExtendedKey(0x98), 4},
      {"rxvt Alt-Ctrl-Left is Ctrl-Left", "\x1b\x1bOd", kKey, ExtendedKey(0x73), 4},
      {"rxvt Alt-F1", "\x1b\x1b[11~", kKey, ExtendedKey(0x68), 6},
      {"Esc before an unknown sequence", "\x1b\x1b[99~", kKey, CharacterKey(27), 1},
      {"keypad Enter", "\x1bOM", kKey, CharacterKey(13), 3},
      {"keypad *", "\x1bOj", kKey, CharacterKey('*'), 3},
      {"keypad +", "\x1bOk", kKey, CharacterKey('+'), 3},
      {"keypad ,", "\x1bOl", kKey, CharacterKey(','), 3},
      {"keypad -", "\x1bOm", kKey, CharacterKey('-'), 3},
      {"keypad .", "\x1bOn", kKey, CharacterKey('.'), 3},
      {"keypad /", "\x1bOo", kKey, CharacterKey('/'), 3},
      {"keypad 0", "\x1bOp", kKey, CharacterKey('0'), 3},
      {"keypad 5", "\x1bOu", kKey, CharacterKey('5'), 3},
      {"keypad 9", "\x1bOy", kKey, CharacterKey('9'), 3},
      {"keypad =", "\x1bOX", kKey, CharacterKey('='), 3},
      {"keypad 5 without NumLock, xterm", "\x1b[E", kKey, ExtendedKey(0x4C), 3},
      {"keypad 5 without NumLock, Linux console", "\x1b[G", kKey, ExtendedKey(0x4C), 3},
      {"Ctrl with keypad 5", "\x1b[1;5E", kKey, ExtendedKey(0x8F), 6},
      {"a modifier and a keypad key", "\x1bO5M", kKey, CharacterKey(13), 4},
      {"$ without a number", "\x1b[$", kDropped, {}, 3},
      {"$ after an unknown number", "\x1b[9$", kDropped, {}, 4},
  };
  for (const auto& c : cases) {
    Check(c, true, false);
    Check(c, true, true);
  }
}

// A terminal's own sequences come first; the built-in table stands behind them.
TEST(KeyTable, TheTerminalsOwnRows) {
  const std::vector<platform::KeyRow> rows = {
      {"\x1b\t", ExtendedKey(0x0F)},      // the Linux console's Shift-Tab
      {"\x1b[1;5D", ExtendedKey(0x4B)},    // a row that contradicts the built-in table
      {"\x1b[1;5DX", CharacterKey('x')},  // and a longer one behind it
  };
  struct RowCase {
    const char* name;
    std::string bytes;
    bool final;
    Case expected;
  };
  const RowCase cases[] = {
      {"a row", "\x1b\t", false, {"", "", kKey, ExtendedKey(0x0F), 2}},
      {"the row wins", "\x1b[1;5Dz", false, {"", "", kKey, ExtendedKey(0x4B), 6}},
      {"the longest row wins", "\x1b[1;5DX", false, {"", "", kKey, CharacterKey('x'), 7}},
      {"the start of a longer row waits", "\x1b[1;5D", false, {"", "", kNeedMore, {}, 0}},
      {"...unless nothing more comes", "\x1b[1;5D", true, {"", "", kKey, ExtendedKey(0x4B), 6}},
      {"the built-in table behind", "\x1b[A", false, {"", "", kKey, ExtendedKey(0x48), 3}},
      {"Alt with a row", "\x1b\x1b[1;5D", true, {"", "", kKey, ExtendedKey(0x9B), 7}},
  };
  for (const auto& c : cases) {
    Case expected = c.expected;
    expected.name = c.name;
    expected.bytes = c.bytes;
    const auto decoded = DecodeKey(c.bytes, true, c.final, rows);
    EXPECT_EQ(decoded.status, expected.status) << c.name << ": " << Describe(decoded);
    if (expected.status == kKey) {
      EXPECT_EQ(decoded.key, expected.key) << c.name << ": " << Describe(decoded);
      EXPECT_EQ(decoded.length, expected.length) << c.name << ": " << Describe(decoded);
    }
  }
}

// Cut-short sequences wait for more, and once nothing more is coming they are decoded
// as far as they go.
TEST(KeyTable, CutShort) {
  struct Cut {
    const char* name;
    std::string bytes;
    Case whenFinal;
  };
  const Cut cases[] = {
      {"lone Esc", "\x1b", {"", "", kKey, CharacterKey(27), 1}},
      {"ESC [", "\x1b[", {"", "", kKey, CharacterKey(27), 1}},
      {"ESC O is Alt-O", "\x1bO", {"", "", kKey, ExtendedKey(0x18), 2}},
      {"parameters without a final", "\x1b[1;5", {"", "", kDropped, {}, 5}},
      {"Linux console prefix", "\x1b[[", {"", "", kDropped, {}, 3}},
      {"SS3 modifier without a final", "\x1bO5", {"", "", kDropped, {}, 3}},
      {"Esc Esc", "\x1b\x1b", {"", "", kKey, CharacterKey(27), 1}},
      {"Esc before a cut-short sequence", "\x1b\x1b[1", {"", "", kKey, CharacterKey(27), 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeKey(c.bytes, true, false).status, kNeedMore) << c.name;
    Case whenFinal = c.whenFinal;
    whenFinal.name = c.name;
    whenFinal.bytes = c.bytes;
    Check(whenFinal, true, true);
  }
}

TEST(KeyTable, Utf8) {
  struct Utf8Case {
    const char* name;
    std::string bytes;
    bool utf8;
    bool final;
    Case expected;
  };
  const Key noGlyph{KeyKind::kNoGlyph, 0};
  const Utf8Case cases[] = {
      {"e acute", "\xC3\xA9", true, false, {"", "", kKey, CharacterKey(0x82), 2}},
      {"box line", "\xE2\x94\x80", true, false, {"", "", kKey, CharacterKey(0xC4), 3}},
      {"no-break space", "\xC2\xA0", true, false, {"", "", kKey, CharacterKey(0xFF), 2}},
      {"euro sign has no glyph", "\xE2\x82\xAC", true, false, {"", "", kKey, noGlyph, 3}},
      {"emoji has no glyph", "\xF0\x9F\x98\x80", true, false, {"", "", kKey, noGlyph, 4}},
      {"C1 control has no glyph", "\xC2\x9B", true, false, {"", "", kKey, noGlyph, 2}},
      {"stray continuation", "\xA9x", true, false, {"", "", kKey, noGlyph, 1}},
      {"broken sequence", "\xC3x", true, false, {"", "", kKey, noGlyph, 1}},
      {"cut short waits", "\xE2\x94", true, false, {"", "", kNeedMore, {}, 0}},
      {"cut short, final", "\xE2\x94", true, true, {"", "", kKey, noGlyph, 2}},
      {"8-bit terminal: the byte", "\xC3", false, false, {"", "", kKey, CharacterKey(0xC3), 1}},
  };
  for (const auto& c : cases) {
    Case expected = c.expected;
    expected.name = c.name;
    expected.bytes = c.bytes;
    Check(expected, c.utf8, c.final);
  }
}

// Whatever the bytes, a final decode takes at least one of them.
TEST(KeyTable, FinalDecodeAlwaysMovesOn) {
  for (int a = 0; a < 256; ++a) {
    for (const char* tail : {"", "[", "O", "[1;", "[[", "\xC3", "O9"}) {
      const std::string bytes = std::string(1, static_cast<char>(a)) + tail;
      const auto decoded = DecodeKey(bytes, true, true);
      EXPECT_NE(decoded.status, kNeedMore) << a << tail;
      EXPECT_GE(decoded.length, 1u) << a << tail;
      EXPECT_LE(decoded.length, bytes.size()) << a << tail;
    }
  }
}

}  // namespace
