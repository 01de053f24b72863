#include "platform/key_table.h"

#include <array>
#include <optional>

#include "platform/code_page.h"

namespace platform {
namespace {

constexpr unsigned char kEsc = 0x1B;

// The keys that terminals send as escape sequences.
enum Named : unsigned char {
  kUp, kDown, kRight, kLeft, kHome, kEnd, kInsert, kDelete, kPageUp, kPageDown, kCentre,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kNamedCount
};

struct ScanRow {
  unsigned char plain, shift, ctrl, alt;
};

// PC scan codes of each named key, alone and with Shift, Ctrl and Alt. Shift does not
// change the cursor and editing keys on a PC.
constexpr std::array<ScanRow, kNamedCount> kScanCodes = {{
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x4C, 0x4C, 0x8F, 0x4C},  // the keypad's 5 without NumLock; Alt has no code of its own
    {0x3B, 0x54, 0x5E, 0x68},  // F1
    {0x3C, 0x55, 0x5F, 0x69},  // F2
    {0x3D, 0x56, 0x60, 0x6A},  // F3
    {0x3E, 0x57, 0x61, 0x6B},  // F4
    {0x3F, 0x58, 0x62, 0x6C},  // F5
    {0x40, 0x59, 0x63, 0x6D},  // F6
    {0x41, 0x5A, 0x64, 0x6E},  // F7
    {0x42, 0x5B, 0x65, 0x6F},  // F8
    {0x43, 0x5C, 0x66, 0x70},  // F9
    {0x44, 0x5D, 0x67, 0x71},  // F10
    {0x85, 0x87, 0x89, 0x8B},  // F11
    {0x86, 0x88, 0x8A, 0x8C},  // F12
}};

// Modifier bits, as in xterm's modifier parameter (which is 1 + these bits).
constexpr unsigned char kShift = 1, kAlt = 2, kCtrl = 4;

struct FinalRow {
  char final;
  Named key;
  unsigned char modifiers;
};

// Sequences told by their last byte: ESC [ A (xterm, VT100), ESC O A (application
// cursor mode, and xterm's F1 to F4 as ESC O P to ESC O S), ESC [ 1 ; 5 A (xterm with
// a modifier).
constexpr FinalRow kByFinal[] = {
    {'A', kUp, 0},    {'B', kDown, 0},  {'C', kRight, 0}, {'D', kLeft, 0},
    {'H', kHome, 0},  {'F', kEnd, 0},
    {'P', kF1, 0},    {'Q', kF2, 0},    {'R', kF3, 0},    {'S', kF4, 0},
    {'E', kCentre, 0},  // xterm: ESC [ E, ESC O E
    {'G', kCentre, 0},  // the Linux console: ESC [ G
};

// rxvt's arrows with a modifier: ESC [ a (Shift-Up) and ESC O a (Ctrl-Up).
constexpr FinalRow kRxvtArrows[] = {
    {'a', kUp, 0}, {'b', kDown, 0}, {'c', kRight, 0}, {'d', kLeft, 0},
};

struct NumberRow {
  int number;
  Named key;
  unsigned char modifiers;
};

// ESC [ n ~ (VT220, rxvt, the Linux console, tmux), with xterm's modifier as ESC [ n ; m ~.
constexpr NumberRow kByNumber[] = {
    {1, kHome, 0},    {2, kInsert, 0}, {3, kDelete, 0}, {4, kEnd, 0},
    {5, kPageUp, 0},  {6, kPageDown, 0},
    {7, kHome, 0},    {8, kEnd, 0},                                      // rxvt
    {11, kF1, 0},     {12, kF2, 0},    {13, kF3, 0},    {14, kF4, 0},    // VT220, rxvt
    {15, kF5, 0},     {17, kF6, 0},    {18, kF7, 0},    {19, kF8, 0},
    {20, kF9, 0},     {21, kF10, 0},   {23, kF11, 0},   {24, kF12, 0},
    // rxvt and the Linux console count ten function keys and give Shift-F3 to Shift-F10
    // the numbers after F12 (Shift-F1 and Shift-F2 share F11's and F12's).
    {25, kF3, kShift}, {26, kF4, kShift}, {28, kF5, kShift}, {29, kF6, kShift},
    {31, kF7, kShift}, {32, kF8, kShift}, {33, kF9, kShift}, {34, kF10, kShift},
};

struct EndingRow {
  char ending;
  unsigned char modifiers;
};

// How ESC [ n ends: ~ alone or with xterm's modifier; rxvt ends it with $ for Shift,
// ^ for Ctrl and @ for Ctrl-Shift.
constexpr EndingRow kEndings[] = {
    {'~', 0}, {'$', kShift}, {'^', kCtrl}, {'@', kCtrl | kShift},
};

// The application keypad, ESC O j to ESC O y: the characters on its keys.
constexpr char kKeypadCharacters[] = "*+,-./0123456789";
constexpr char kKeypadEnter = 'M';  // ESC O M
constexpr char kKeypadEquals = 'X';  // ESC O X, xterm's keypad "="

// Alt with a letter: the scan code of the letter's key, A to Z.
constexpr std::array<unsigned char, 26> kAltLetter = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
};

// Alt with a digit, 0 to 9.
constexpr std::array<unsigned char, 10> kAltDigit = {
    0x81, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0x80,
};

constexpr unsigned char kShiftTabScan = 0x0F;  // ESC [ Z
constexpr unsigned char kAltMinusScan = 0x82;
constexpr unsigned char kAltEqualsScan = 0x83;
constexpr unsigned char kCtrlAtScan = 0x03;  // byte 0: Ctrl-@, which is Ctrl-2 on a PC

// A sequence this long without its final byte is noise, not a key.
constexpr std::size_t kLongestSequence = 32;

// The key capabilities of a terminfo entry that name one key each.
struct CapabilityRow {
  const char* name;
  Named key;
};
constexpr CapabilityRow kPlainCapabilities[] = {
    {"kcuu1", kUp},     {"kcud1", kDown},   {"kcuf1", kRight},  {"kcub1", kLeft},
    {"khome", kHome},   {"kend", kEnd},     {"kich1", kInsert}, {"kdch1", kDelete},
    {"kpp", kPageUp},   {"knp", kPageDown},
    {"kf1", kF1},       {"kf2", kF2},       {"kf3", kF3},       {"kf4", kF4},
    {"kf5", kF5},       {"kf6", kF6},       {"kf7", kF7},       {"kf8", kF8},
    {"kf9", kF9},       {"kf10", kF10},     {"kf11", kF11},     {"kf12", kF12},
};

// Modified keys: a stem and a suffix for the modifiers ("kLFT5" is Ctrl-Left). The stems
// alone (kLFT) are the shifted keys.
constexpr CapabilityRow kModifiedStems[] = {
    {"kUP", kUp},    {"kDN", kDown},  {"kRIT", kRight}, {"kLFT", kLeft},
    {"kHOM", kHome}, {"kEND", kEnd},  {"kIC", kInsert}, {"kDC", kDelete},
    {"kPRV", kPageUp}, {"kNXT", kPageDown},
};
struct SuffixRow {
  const char* suffix;
  unsigned char modifiers;
};
constexpr SuffixRow kModifierSuffixes[] = {
    {"", kShift},        {"3", kAlt},  {"4", kAlt | kShift},
    {"5", kCtrl},        {"6", kCtrl | kShift}, {"7", kCtrl | kAlt},
};

struct CharacterCapability {
  const char* name;
  Key key;
};
constexpr CharacterCapability kOtherCapabilities[] = {
    {"kent", CharacterKey(13)},             // keypad Enter
    {"kbs", CharacterKey(8)},               // Backspace
    {"kcbt", ExtendedKey(kShiftTabScan)},   // Shift-Tab
};

DecodedKey Found(Key key, std::size_t length) { return {DecodeStatus::kKey, key, length}; }
DecodedKey Dropped(std::size_t length) { return {DecodeStatus::kDropped, {}, length}; }
DecodedKey NeedMore() { return {DecodeStatus::kNeedMore, {}, 0}; }
DecodedKey NoGlyph(std::size_t length) { return Found({KeyKind::kNoGlyph, 0}, length); }

// A PC key has one code per modifier: Ctrl wins over Alt, Alt over Shift.
constexpr unsigned char ScanWithModifiers(Named key, unsigned modifiers) {
  const ScanRow& row = kScanCodes[key];
  if (modifiers & kCtrl) return row.ctrl;
  if (modifiers & kAlt) return row.alt;
  if (modifiers & kShift) return row.shift;
  return row.plain;
}

DecodedKey FoundNamed(Named key, unsigned modifiers, std::size_t length) {
  return Found(ExtendedKey(ScanWithModifiers(key, modifiers)), length);
}

// The xterm modifier parameter as bits: 1 + (Shift 1, Alt 2, Ctrl 4).
unsigned ModifierBits(int parameter) {
  return parameter > 1 ? static_cast<unsigned>(parameter - 1) : 0;
}

// The same key with Alt held, when the PC has an Alt form of it.
unsigned char WithAlt(unsigned char scanCode) {
  for (const auto& row : kScanCodes) {
    if (row.plain == scanCode || row.shift == scanCode) return row.alt;
  }
  return scanCode;
}

std::optional<FinalRow> ByFinal(std::span<const FinalRow> rows, char final) {
  for (const auto& row : rows) {
    if (row.final == final) return row;
  }
  return std::nullopt;
}

std::optional<NumberRow> ByNumber(int number) {
  for (const auto& row : kByNumber) {
    if (row.number == number) return row;
  }
  return std::nullopt;
}

std::optional<EndingRow> ByEnding(char ending) {
  for (const auto& row : kEndings) {
    if (row.ending == ending) return row;
  }
  return std::nullopt;
}

// The terminal's own rows: the longest one the bytes start with. While the bytes are
// the start of a longer row, more may come.
std::optional<DecodedKey> FromRows(std::string_view bytes, bool final,
                                   std::span<const KeyRow> rows) {
  const KeyRow* best = nullptr;
  bool longer = false;
  for (const auto& row : rows) {
    if (bytes.starts_with(row.sequence)) {
      if (!best || row.sequence.size() > best->sequence.size()) best = &row;
    } else if (std::string_view(row.sequence).starts_with(bytes)) {
      longer = true;
    }
  }
  if (longer && !final) return NeedMore();
  if (best) return Found(best->key, best->sequence.size());
  return std::nullopt;
}

// Parameters of a CSI sequence: up to two numbers separated by ";". Anything else
// (private markers such as "?", more numbers) is a sequence the table does not know.
bool ParseParameters(std::string_view text, int& first, int& second, bool& hasFirst) {
  first = 1, second = 1, hasFirst = false;
  int* target = &first;
  bool started = false;
  int count = 1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!started) *target = 0, started = true;
      if (*target > 1000) return false;
      *target = *target * 10 + (c - '0');
      if (target == &first) hasFirst = true;
    } else if (c == ';') {
      if (++count > 2) return false;
      target = &second;
      started = false;
    } else {
      return false;
    }
  }
  return true;
}

DecodedKey DecodeCsi(std::string_view bytes, bool final) {
  // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() == 3) return final ? Dropped(3) : NeedMore();
    const char c = bytes[3];
    if (c >= 'A' && c <= 'E') return FoundNamed(static_cast<Named>(kF1 + (c - 'A')), 0, 4);
    return Dropped(4);
  }
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;  // parameters
  const std::size_t parametersEnd = i;
  // rxvt ends its Shift forms with "$", which elsewhere is an intermediate byte.
  const bool dollar = i < bytes.size() && bytes[i] == '$';
  if (!dollar) {
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;  // intermediates
  }
  if (i == bytes.size()) {
    if (!final && bytes.size() < kLongestSequence) return NeedMore();
    // ESC [ alone was Esc followed by "[".
    if (bytes.size() == 2) return Found(CharacterKey(kEsc), 1);
    return Dropped(bytes.size());
  }
  const char last = bytes[i];
  if (!dollar && (last < 0x40 || last > 0x7E)) return Dropped(i);  // broken off by another byte
  const std::size_t length = i + 1;
  if (parametersEnd != i) return Dropped(length);  // intermediates: not a key
  int first, second;
  bool hasFirst;
  if (!ParseParameters(bytes.substr(2, parametersEnd - 2), first, second, hasFirst)) {
    return Dropped(length);
  }
  if (last == 'Z') return Found(ExtendedKey(kShiftTabScan), length);
  const unsigned modifiers = ModifierBits(second);
  if (const auto ending = ByEnding(last)) {
    const auto row = hasFirst ? ByNumber(first) : std::nullopt;
    if (!row) return Dropped(length);
    return FoundNamed(row->key, modifiers | row->modifiers | ending->modifiers, length);
  }
  if (!hasFirst) {
    if (const auto arrow = ByFinal(kRxvtArrows, last)) return FoundNamed(arrow->key, kShift, length);
  }
  // Keys told by the last byte carry 1 as their first number, if any. Anything else is
  // no key: a cursor-position answer that came too late (ESC [ 24 ; 1 R) looks like F3
  // otherwise.
  if (hasFirst && first != 1) return Dropped(length);
  const auto row = ByFinal(kByFinal, last);
  if (!row) return Dropped(length);
  return FoundNamed(row->key, modifiers | row->modifiers, length);
}

DecodedKey DecodeSs3(std::string_view bytes, bool final) {
  if (bytes.size() == 2) {
    return final ? Found(ExtendedKey(kAltLetter['O' - 'A']), 2) : NeedMore();
  }
  // Some terminals put a modifier digit in: ESC O 5 A.
  int modifier = 1;
  std::size_t at = 2;
  if (bytes[2] >= '1' && bytes[2] <= '9') {
    if (bytes.size() == 3) return final ? Dropped(3) : NeedMore();
    modifier = bytes[2] - '0';
    at = 3;
  }
  const char c = bytes[at];
  const std::size_t length = at + 1;
  if (c == kKeypadEnter) return Found(CharacterKey(13), length);
  if (c == kKeypadEquals) return Found(CharacterKey('='), length);
  if (c >= 'j' && c <= 'y') {
    return Found(CharacterKey(static_cast<unsigned char>(kKeypadCharacters[c - 'j'])), length);
  }
  if (const auto arrow = ByFinal(kRxvtArrows, c)) return FoundNamed(arrow->key, kCtrl, length);
  const auto row = ByFinal(kByFinal, c);
  if (!row) return Dropped(length);
  return FoundNamed(row->key, ModifierBits(modifier) | row->modifiers, length);
}

DecodedKey DecodeEscape(std::string_view bytes, bool utf8, bool final,
                        std::span<const KeyRow> rows) {
  if (bytes.size() == 1) return final ? Found(CharacterKey(kEsc), 1) : NeedMore();
  const char next = bytes[1];
  if (next == '[') return DecodeCsi(bytes, final);
  if (next == 'O') return DecodeSs3(bytes, final);
  if (next == static_cast<char>(kEsc)) {
    // rxvt sends Alt with a cursor or function key as Esc in front of the key's sequence.
    if (bytes.size() == 2) return final ? Found(CharacterKey(kEsc), 1) : NeedMore();
    if (bytes[2] == '[' || bytes[2] == 'O') {
      const DecodedKey key = DecodeKey(bytes.substr(1), utf8, final, rows);
      if (key.status == DecodeStatus::kNeedMore) return key;
      if (key.status == DecodeStatus::kKey && key.key.kind == KeyKind::kExtended &&
          key.length >= 3) {
        return Found(ExtendedKey(WithAlt(key.key.code)), key.length + 1);
      }
    }
    return Found(CharacterKey(kEsc), 1);
  }
  if (next >= 'a' && next <= 'z') return Found(ExtendedKey(kAltLetter[next - 'a']), 2);
  if (next >= 'A' && next <= 'Z') return Found(ExtendedKey(kAltLetter[next - 'A']), 2);
  if (next >= '0' && next <= '9') return Found(ExtendedKey(kAltDigit[next - '0']), 2);
  if (next == '-') return Found(ExtendedKey(kAltMinusScan), 2);
  if (next == '=') return Found(ExtendedKey(kAltEqualsScan), 2);
  // Esc typed before another key: the next byte is a key of its own.
  return Found(CharacterKey(kEsc), 1);
}

DecodedKey DecodeUtf8(std::string_view bytes, bool final) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  if (lead >= 0xC0 && lead < 0xE0) {
    length = 2;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
  } else if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
  } else {
    return NoGlyph(1);  // a stray continuation byte, or no UTF-8 lead at all
  }
  for (std::size_t k = 1; k < length && k < bytes.size(); ++k) {
    if ((static_cast<unsigned char>(bytes[k]) & 0xC0) != 0x80) return NoGlyph(k);
  }
  if (bytes.size() < length) return final ? NoGlyph(bytes.size()) : NeedMore();
  const auto character = Utf8ToCp437(bytes.substr(0, length));
  if (!character) return NoGlyph(length);
  return Found(CharacterKey(static_cast<unsigned char>((*character)[0])), length);
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, bool utf8, bool final,
                     std::span<const KeyRow> rows) {
  if (bytes.empty()) return NeedMore();
  if (const auto own = FromRows(bytes, final, rows)) return *own;
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == kEsc) return DecodeEscape(bytes, utf8, final, rows);
  if (first == 0x7F) return Found(CharacterKey(8), 1);  // DEL is the Backspace key
  if (first == 0) return Found(ExtendedKey(kCtrlAtScan), 1);
  if (first < 0x80 || !utf8) return Found(CharacterKey(first), 1);
  return DecodeUtf8(bytes, final);
}

std::vector<KeyRow> KeyRowsFromEntry(const std::function<std::string(const char*)>& sequence) {
  std::vector<KeyRow> rows;
  const auto add = [&](const std::string& name, Key key) {
    std::string bytes = sequence(name.c_str());
    // A key that sends a printable character would take that character from typing.
    if (bytes.empty()) return;
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead >= 0x20 && lead != 0x7F) return;
    rows.push_back({std::move(bytes), key});
  };
  for (const auto& row : kPlainCapabilities) {
    add(row.name, ExtendedKey(ScanWithModifiers(row.key, 0)));
  }
  for (const auto& stem : kModifiedStems) {
    for (const auto& suffix : kModifierSuffixes) {
      add(std::string(stem.name) + suffix.suffix,
          ExtendedKey(ScanWithModifiers(stem.key, suffix.modifiers)));
    }
  }
  for (const auto& row : kOtherCapabilities) add(row.name, row.key);
  return rows;
}

}  // namespace platform
