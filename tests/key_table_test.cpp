/*
 * Checks that DecodeKey turns terminal bytes into the PC's key codes. The first half runs it over
 * hand-written tables: each row gives bytes with the expected status, key and length, and Check
 * compares only the fields that mean something for that status. The second half takes real
 * terminfo entries and reads each one twice, through the program's own reader for the rows passed
 * to DecodeKey and through infocmp for the names and bytes to try. Meaning turns a capability name
 * into the expected key without looking at its bytes, so the two sides stay independent. An entry
 * the machine lacks is skipped, not failed.
 */
#include "platform/key_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/terminal/terminfo_posix.h"

namespace {

using platform::CharacterKey;
using platform::DecodeKey;
using platform::DecodeStatus;
using platform::ExtendedKey;
using platform::Key;
using platform::KeyKind;

// The text added to a failed expectation. The kind is printed as its enum number, so it has to be
// looked up in KeyKind.
std::string Describe(const platform::DecodedKey& d) {
  const char* status = d.status == DecodeStatus::kKey       ? "key"
                       : d.status == DecodeStatus::kDropped ? "dropped"
                                                            : "need more";
  return std::string(status) + " kind " + std::to_string(static_cast<int>(d.key.kind)) +
         " code " + std::to_string(d.key.code) + " length " + std::to_string(d.length);
}

// One row of a table: the bytes and what decoding them must give. The key counts only with kKey
// and the length only with kKey or kDropped, so rows with another status hold fillers there.
struct Case {
  const char* name;
  std::string bytes;
  DecodeStatus status;
  Key key;
  std::size_t length;
};

// Decodes once with the built-in table alone, as no terminal rows are passed. The final flag says
// that no more bytes will come, which decides whether a cut-short sequence waits or is settled.
void Check(const Case& c, bool utf8, bool final) {
  const auto decoded = DecodeKey(c.bytes, utf8, final);
  EXPECT_EQ(decoded.status, c.status) << c.name << ": " << Describe(decoded);
  if (c.status == DecodeStatus::kKey) {
    EXPECT_EQ(decoded.key, c.key) << c.name << ": " << Describe(decoded);
  }
  // Dropped bytes must have the right length too: it tells the caller where the next key starts.
  // When more bytes are needed nothing has been consumed, so there is no length to compare.
  if (c.status != DecodeStatus::kNeedMore) {
    EXPECT_EQ(decoded.length, c.length) << c.name << ": " << Describe(decoded);
  }
}

constexpr auto kKey = DecodeStatus::kKey;
constexpr auto kDropped = DecodeStatus::kDropped;
constexpr auto kNeedMore = DecodeStatus::kNeedMore;

// Complete sequences: the same with or without more bytes to come.
TEST(KeyTable, Sequences) {
  // Literals such as "\x1b" "a" are split because a hex escape takes every hex digit that follows,
  // so "\x1ba" would be one oversized escape. Ctrl-@ is built with std::string(1, '\0') because a
  // string made from a literal ends at its first zero byte. The length is the number of bytes
  // consumed: Ctrl-F5 is ESC [ 1 5 ; 5 ~, seven bytes, while "ESC [ 1 CR" drops three and leaves
  // the CR to be decoded as Enter.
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
  // Complete sequences must not depend on the final flag, and as these bytes are all ASCII they
  // must not depend on the UTF-8 setting either.
  for (const auto& c : cases) {
    Check(c, true, false);
    Check(c, true, true);
    Check(c, false, true);
  }
}

// What rxvt and rxvt-unicode send with Shift, Ctrl and Alt, and the application keypad.
TEST(KeyTable, RxvtAndTheKeypad) {
  // In the numbered rxvt rows the last byte carries the modifier: ~ none, $ Shift, ^ Ctrl, @
  // Ctrl-Shift. So ESC [ 8 ^ is End (8) with Ctrl, 0x75. A second ESC in front means Alt, but only
  // when a known sequence follows: before the unknown ESC [ 99 ~ the first ESC is a key of its own
  // with length 1, and the rest is left for the next decode.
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
  // Each row is tried with more bytes possible and with none to come. A row that passes only in
  // the second run would leave the user waiting after the key press.
  for (const auto& c : cases) {
    Check(c, true, false);
    Check(c, true, true);
  }
}

// A terminal's own sequences come first; the built-in table stands behind them.
TEST(KeyTable, TheTerminalsOwnRows) {
  // The second row is a prefix of the third on purpose. That overlap is what makes the decoder
  // choose between answering at once and waiting for a longer match.
  const std::vector<platform::KeyRow> rows = {
      {"\x1b\t", ExtendedKey(0x0F)},      // the Linux console's Shift-Tab
      {"\x1b[1;5D", ExtendedKey(0x4B)},    // a row that contradicts the built-in table
      {"\x1b[1;5DX", CharacterKey('x')},  // and a longer one behind it
  };
  // The name and bytes stand here, and the loop copies them into the expected Case, so the rows
  // need not give them twice.
  struct RowCase {
    const char* name;
    std::string bytes;
    bool final;
    Case expected;
  };
  // ESC [ 1;5D is Ctrl-Left (0x73) in the built-in table but Left (0x4B) in the rows, so the code
  // returned shows which one answered. Followed by z it can no longer grow into the longer row and
  // decodes at once with length 6. With a further ESC in front, the row's Left becomes Alt-Left,
  // 0x9B, and the length 7 counts that ESC.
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
    // Called directly and not through Check, which has no parameter for the terminal's rows.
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
  // The same bytes are decoded twice: first with more to come, where they must wait, then as
  // final, where they must give whenFinal.
  struct Cut {
    const char* name;
    std::string bytes;
    Case whenFinal;
  };
  // What a final decode makes of a fragment depends on how far it got. ESC [ gives Esc with length
  // 1, so the bracket is decoded next as a character. ESC O is complete as Alt-O and takes both
  // bytes. Once a parameter or a second bracket has been read, the whole fragment is dropped, so
  // its digits don't turn up as typed text.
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
    // Without this step a decoder that answers too early would pass, and a sequence split between
    // two reads would come out as Esc and loose letters.
    EXPECT_EQ(DecodeKey(c.bytes, true, false).status, kNeedMore) << c.name;
    Case whenFinal = c.whenFinal;
    whenFinal.name = c.name;
    whenFinal.bytes = c.bytes;
    Check(whenFinal, true, true);
  }
}

TEST(KeyTable, Utf8) {
  // Unlike the other tables, this one sets the UTF-8 flag per row, as the same byte means
  // different things: C3 starts a sequence in UTF-8 but is a whole character on an 8-bit terminal.
  struct Utf8Case {
    const char* name;
    std::string bytes;
    bool utf8;
    bool final;
    Case expected;
  };
  // The result for input that is consumed but has no character in the PC's set. It is still a key
  // with a length, not a dropped sequence.
  const Key noGlyph{KeyKind::kNoGlyph, 0};
  // Characters are mapped to the PC's code page 437. C3 A9 is U+00E9, which has code 0x82 there;
  // E2 94 80 is U+2500, code 0xC4. A broken sequence takes only its bad first byte: C3 followed by
  // x has length 1, so the x is not lost and decodes next.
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
  // Runs each of the 256 first bytes with tails that leave a sequence open or broken. A caller
  // that removes the returned length and decodes again would loop forever on a length of zero.
  for (int a = 0; a < 256; ++a) {
    for (const char* tail : {"", "[", "O", "[1;", "[[", "\xC3", "O9"}) {
      const std::string bytes = std::string(1, static_cast<char>(a)) + tail;
      const auto decoded = DecodeKey(bytes, true, true);
      EXPECT_NE(decoded.status, kNeedMore) << a << tail;
      EXPECT_GE(decoded.length, 1u) << a << tail;
      // The upper bound matters as much: a length beyond the buffer would make the caller remove
      // bytes it never received.
      EXPECT_LE(decoded.length, bytes.size()) << a << tail;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------
// The keys of real terminfo entries: every key capability an entry names decodes, with
// the rows the program reads from that entry, to the PC key it stands for.

namespace entries {

// A capability's value as infocmp writes it, back to its bytes.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The caret form keeps the low five bits of the next character: ^[ is 0x5B & 0x1F = 0x1B,
    // which is ESC. ^? needs its own case, since the mask would make it 0x1F and not DEL. A caret
    // or backslash at the very end has nothing to escape and is copied as it is.
    if (c == '^' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == '?' ? '\x7f' : static_cast<char>(next & 0x1F);
    } else if (c == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      switch (next) {
        case 'E': case 'e': out += '\x1b'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 's': out += ' '; break;
        case 'l': out += '\n'; break;
        default:
          // Up to three octal digits, the first of them already in next: \033 gives 0, then 3,
          // then 3 * 8 + 3 = 27, ESC.
          if (next >= '0' && next <= '7') {
            int value = 0;
            std::size_t k = i;
            for (; k < text.size() && k < i + 3 && text[k] >= '0' && text[k] <= '7'; ++k) {
              value = value * 8 + (text[k] - '0');
            }
            // The inner loop stops one past the last digit and the outer loop adds one again, so
            // step back to keep the character after the number.
            i = k - 1;
            // Terminfo strings end at a zero byte, so they can't hold one; a written \0 stands for
            // the byte 0x80.
            out += value == 0 ? '\x80' : static_cast<char>(value);
          } else {
            out += next;  // \\ \^ \, \:
          }
      }
    } else {
      out += c;
    }
  }
  return out;
}

// The key capabilities of an entry, by name, as `infocmp` (ncurses) lists them.
std::vector<std::pair<std::string, std::string>> KeyCapabilities(const std::string& entry) {
  std::vector<std::pair<std::string, std::string>> found;
  // With -1 each capability gets a line of its own, which the loop below relies on. With -x the
  // user-defined names are listed too, among them modified cursor keys such as kUP5. Error output
  // is discarded, so a missing tool or entry just yields an empty list.
  const std::string command = "infocmp -x -1 " + entry + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return found;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string_view text(line);
    // Capability lines start with a tab; the heading comment and the line with the terminal's
    // names don't.
    if (text.empty() || text[0] != '\t') continue;
    text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ',')) text.remove_suffix(1);
    // Only string capabilities have an equals sign; flags and numbers are passed over. The first
    // one splits the line, so a value may contain more of them. For example, kcuu1=\EOA gives the
    // name kcuu1 and the bytes ESC O A.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || text[0] != 'k') continue;
    found.emplace_back(std::string(text.substr(0, equals)), Unescape(text.substr(equals + 1)));
  }
  pclose(pipe);
  return found;
}

// The PC's codes of a key, alone and with Shift, Ctrl and Alt.
struct PcKey {
  const char* name;
  // Second bytes of the PC's extended keys, ready for ExtendedKey. Where Shift makes no
  // difference, as with the cursor keys, shift repeats plain.
  unsigned char plain, shift, ctrl, alt;
};
// Indexed by Cursor, so the order here and in that enum must stay the same.
constexpr PcKey kCursorKeys[] = {
    {"Up", 0x48, 0x48, 0x8D, 0x98},   {"Down", 0x50, 0x50, 0x91, 0xA0},
    {"Right", 0x4D, 0x4D, 0x74, 0x9D}, {"Left", 0x4B, 0x4B, 0x73, 0x9B},
    {"Home", 0x47, 0x47, 0x77, 0x97}, {"End", 0x4F, 0x4F, 0x75, 0x9F},
    {"Ins", 0x52, 0x52, 0x92, 0xA2},  {"Del", 0x53, 0x53, 0x93, 0xA3},
    {"PgUp", 0x49, 0x49, 0x84, 0x99}, {"PgDn", 0x51, 0x51, 0x76, 0xA1},
};
// Indexed by the key's number less one. F11 and F12 don't continue the run of F1 to F10 (0x44 is
// followed by 0x85), which is why the codes are listed and not computed.
constexpr PcKey kFunctionKeys[] = {
    {"F1", 0x3B, 0x54, 0x5E, 0x68},  {"F2", 0x3C, 0x55, 0x5F, 0x69},
    {"F3", 0x3D, 0x56, 0x60, 0x6A},  {"F4", 0x3E, 0x57, 0x61, 0x6B},
    {"F5", 0x3F, 0x58, 0x62, 0x6C},  {"F6", 0x40, 0x59, 0x63, 0x6D},
    {"F7", 0x41, 0x5A, 0x64, 0x6E},  {"F8", 0x42, 0x5B, 0x65, 0x6F},
    {"F9", 0x43, 0x5C, 0x66, 0x70},  {"F10", 0x44, 0x5D, 0x67, 0x71},
    {"F11", 0x85, 0x87, 0x89, 0x8B}, {"F12", 0x86, 0x88, 0x8A, 0x8C},
};
// The values are positions in kCursorKeys. A plain enum is used as an index without a cast.
enum Cursor { kUp, kDown, kRight, kLeft, kHome, kEnd, kIns, kDel, kPgUp, kPgDn };

enum class Modifier { kNone, kShift, kCtrl, kAlt };
// The code of a key under one modifier. Combinations such as Ctrl-Shift have no code of their own
// here; the caller first reduces them to one modifier.
Key Pc(const PcKey& key, Modifier modifier) {
  switch (modifier) {
    case Modifier::kShift: return ExtendedKey(key.shift);
    case Modifier::kCtrl: return ExtendedKey(key.ctrl);
    case Modifier::kAlt: return ExtendedKey(key.alt);
    case Modifier::kNone: break;
  }
  return ExtendedKey(key.plain);
}

// How an entry counts function keys beyond F12: xterm's F13 is Shift-F1 (twelve keys a
// modifier); rxvt's and the Linux console's are F11 and up of a ten-key keyboard, where
// Shift-F3 is F13.
enum class Counting { kTwelve, kTen };

struct Entry {
  const char* name;
  Counting counting;
  // Capabilities whose key differs from the usual meaning of their name.
  std::vector<std::pair<std::string, Key>> own;
};

// GoogleTest finds this by argument lookup and prints the entry's name for the parameter, where it
// would otherwise show the raw bytes of the struct.
void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.name; }

constexpr Key kCentre = ExtendedKey(0x4C);  // the keypad's 5 without NumLock

// The key a capability name should stand for, or nothing when the name is unknown, which the test
// reports as a failure. It looks in the entry's own exceptions, then the fixed names, then the
// stems with a modifier digit, then the numbered function keys; the first match wins.
std::optional<Key> Meaning(const std::string& name, const Entry& entry) {
  // Searched first so that an entry can override a fixed name: for linux, kb2 is the keypad's
  // centre key (0x4C), while elsewhere it is the character 5.
  for (const auto& [own, key] : entry.own) {
    if (own == name) return key;
  }
  struct Named {
    const char* name;
    Key key;
  };
  // Names compared whole, including case: kend is plain End, while kEND is left to the stems below
  // and means Shift-End. Several names may lead to one key, as khome and kfnd do.
  const Named plain[] = {
      {"kcuu1", Pc(kCursorKeys[kUp], Modifier::kNone)},
      {"kcud1", Pc(kCursorKeys[kDown], Modifier::kNone)},
      {"kcuf1", Pc(kCursorKeys[kRight], Modifier::kNone)},
      {"kcub1", Pc(kCursorKeys[kLeft], Modifier::kNone)},
      {"khome", Pc(kCursorKeys[kHome], Modifier::kNone)},
      {"kend", Pc(kCursorKeys[kEnd], Modifier::kNone)},
      {"kich1", Pc(kCursorKeys[kIns], Modifier::kNone)},
      {"kdch1", Pc(kCursorKeys[kDel], Modifier::kNone)},
      {"kpp", Pc(kCursorKeys[kPgUp], Modifier::kNone)},
      {"knp", Pc(kCursorKeys[kPgDn], Modifier::kNone)},
      {"kri", Pc(kCursorKeys[kUp], Modifier::kShift)},    // scroll back: Shift-Up
      {"kind", Pc(kCursorKeys[kDown], Modifier::kShift)},  // scroll forward: Shift-Down
      {"kfnd", Pc(kCursorKeys[kHome], Modifier::kNone)},  // Find sits where Home is
      {"kslt", Pc(kCursorKeys[kEnd], Modifier::kNone)},   // Select sits where End is
      {"kFND", Pc(kCursorKeys[kHome], Modifier::kShift)},
      {"kFND5", Pc(kCursorKeys[kHome], Modifier::kCtrl)},
      {"kFND6", Pc(kCursorKeys[kHome], Modifier::kCtrl)},
      {"kel", Pc(kCursorKeys[kEnd], Modifier::kCtrl)},    // rxvt: Ctrl-End clears the line
      {"kent", CharacterKey(13)},
      {"kbs", CharacterKey(8)},
      {"kcbt", ExtendedKey(0x0F)},
      {"kcbt2", ExtendedKey(0x0F)},
      {"kspd", CharacterKey(26)},  // suspend: Ctrl-Z
      {"ka1", CharacterKey('7')}, {"ka2", CharacterKey('8')}, {"ka3", CharacterKey('9')},
      {"kb1", CharacterKey('4')}, {"kb2", CharacterKey('5')}, {"kb3", CharacterKey('6')},
      {"kc1", CharacterKey('1')}, {"kc2", CharacterKey('2')}, {"kc3", CharacterKey('3')},
      {"kpZRO", CharacterKey('0')}, {"kpDOT", CharacterKey('.')}, {"kpCMA", CharacterKey(',')},
      {"kpADD", CharacterKey('+')}, {"kpSUB", CharacterKey('-')}, {"kpMUL", CharacterKey('*')},
      {"kpDIV", CharacterKey('/')},
      {"kp5", kCentre}, {"kbeg", kCentre},
  };
  for (const auto& row : plain) {
    if (name == row.name) return row.key;
  }
  // kUP, kLFT3 ... kNXT7: a stem, and a digit for the modifiers.
  const std::pair<const char*, Cursor> stems[] = {
      {"kUP", kUp},   {"kDN", kDown}, {"kRIT", kRight}, {"kLFT", kLeft}, {"kHOM", kHome},
      {"kEND", kEnd}, {"kIC", kIns},  {"kDC", kDel},    {"kPRV", kPgUp}, {"kNXT", kPgDn},
  };
  // No stem is the beginning of another, so at most one can match. kUP5 splits into kUP and 5,
  // Ctrl, and gives 0x8D. A suffix missing from the list gives no key here and the name ends up
  // unknown.
  for (const auto& [stem, key] : stems) {
    if (!name.starts_with(stem)) continue;
    const std::string suffix = name.substr(std::string_view(stem).size());
    // "" Shift, 3 Alt, 4 Alt-Shift, 5 Ctrl, 6 Ctrl-Shift, 7 Ctrl-Alt; Ctrl wins, then Alt.
    const std::pair<const char*, Modifier> suffixes[] = {
        {"", Modifier::kShift}, {"3", Modifier::kAlt},  {"4", Modifier::kAlt},
        {"5", Modifier::kCtrl}, {"6", Modifier::kCtrl}, {"7", Modifier::kCtrl},
    };
    for (const auto& [text, modifier] : suffixes) {
      if (suffix == text) return Pc(kCursorKeys[key], modifier);
    }
  }
  // The size and digit checks keep std::stoi from throwing: it is called only with at least one
  // character after kf, all of them digits.
  if (name.size() > 2 && name.starts_with("kf") &&
      name.find_first_not_of("0123456789", 2) == std::string::npos) {
    const int n = std::stoi(name.substr(2));
    if (n >= 1 && n <= 12) return Pc(kFunctionKeys[n - 1], Modifier::kNone);
    if (entry.counting == Counting::kTen) {
      // Shifted keys start again at F3 for kf13: index 13 - 11 = 2 is F3, and kf20 gives index 9,
      // F10. Higher numbers have no meaning in this counting.
      if (n >= 13 && n <= 20) return Pc(kFunctionKeys[n - 11], Modifier::kShift);
      return std::nullopt;
    }
    // Twelve a group: Shift, Ctrl, Ctrl-Shift, Alt, Alt-Shift.
    const Modifier groups[] = {Modifier::kShift, Modifier::kCtrl, Modifier::kCtrl,
                               Modifier::kAlt, Modifier::kAlt};
    // kf13 to kf24 are group 0. For kf39, 38 / 12 - 1 = 2 is Ctrl-Shift, taken as Ctrl, and 38 %
    // 12 = 2 is F3, so the key is Ctrl-F3, 0x60. From kf73 on the group is 5 or more, past the end
    // of the array, and the name has no meaning.
    const int group = (n - 1) / 12 - 1;
    if (group < 5) return Pc(kFunctionKeys[(n - 1) % 12], groups[group]);
  }
  return std::nullopt;
}

// Capabilities that are no key: the start of a mouse report.
bool NotAKey(const std::string& name) { return name == "kmous"; }

class TerminfoEntry : public testing::TestWithParam<Entry> {};

// Runs once per entry. Skipping needs a missing entry or an empty infocmp list; an entry that
// infocmp can list but the program reads no keys from is a failure.
TEST_P(TerminfoEntry, EveryKeyItNamesDecodes) {
  const Entry& entry = GetParam();
  const auto capabilities = platform::posix::ReadTerminalCapabilities(entry.name);
  if (!capabilities.fromEntry) GTEST_SKIP() << "no terminfo entry for " << entry.name;
  const auto keys = KeyCapabilities(entry.name);
  if (keys.empty()) GTEST_SKIP() << "infocmp (ncurses-bin) lists nothing for " << entry.name;
  EXPECT_FALSE(capabilities.keys.empty()) << "the program read no keys of " << entry.name;
  int checked = 0;
  for (const auto& [name, bytes] : keys) {
    if (NotAKey(name)) continue;
    const auto expected = Meaning(name, entry);
    // Reports the name and goes on, so one unknown capability doesn't hide the results of the
    // rest. It also guarantees that expected holds a key where it is dereferenced below.
    if (!expected) {
      ADD_FAILURE() << entry.name << ": no meaning known for " << name;
      continue;
    }
    // Decoded as not final, with the program's rows for this entry. A key whose bytes are also the
    // start of a longer row would come back as kNeedMore and fail here, as it would make the user
    // wait.
    const auto decoded = DecodeKey(bytes, true, false, capabilities.keys);
    EXPECT_EQ(decoded.status, kKey) << entry.name << " " << name << ": " << Describe(decoded);
    EXPECT_EQ(decoded.key, *expected) << entry.name << " " << name << ": " << Describe(decoded);
    // The whole value must be consumed; a shorter length would leave its last bytes to be read as
    // typed characters.
    EXPECT_EQ(decoded.length, bytes.size()) << entry.name << " " << name;
    ++checked;
  }
  // Every entry names at least the cursor keys and F1 to F12.
  EXPECT_GE(checked, 16) << entry.name;
}

// The braces at the end of an entry list its exceptions to the usual meanings. The counting must
// match how that terminal numbers keys beyond F12, or its kf13 and up are expected as the wrong
// keys.
INSTANTIATE_TEST_SUITE_P(
    Entries, TerminfoEntry,
    testing::Values(Entry{"xterm", Counting::kTwelve, {}},
                    Entry{"xterm-256color", Counting::kTwelve, {}},
                    Entry{"rxvt-unicode-256color", Counting::kTen, {}},
                    Entry{"screen", Counting::kTwelve, {}},
                    Entry{"tmux-256color", Counting::kTwelve, {}},
                    // The Linux console sends its keypad's 5 as a cursor key, ESC [ G.
                    Entry{"linux", Counting::kTen, {{"kb2", kCentre}}}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test names may hold only letters, digits and underscores, so xterm-256color becomes
      // xterm_256color. The cast is needed because std::isalnum is undefined for negative values,
      // which a plain char can have.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

}  // namespace entries
