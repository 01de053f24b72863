/*
 * Drives the line editor with key sequences and checks the text, cursor, mode, beeps and redraw
 * hints that come out. ApplyEditKey changes an EditLine by one key and reports through an
 * EditEffect, which describes that key alone; Feed runs a whole sequence from an empty line and
 * sums up the beeps. The small helpers below build the sequences, so that a case reads like what a
 * user types. The last test gives up exact results for limits that must hold after any key.
 */
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using platform::Key;
namespace scan = platform::scan;

std::vector<Key> T(std::string_view characters) {
  std::vector<Key> keys;
  // The cast keeps characters above 127 from turning negative where char is signed.
  for (char c : characters) keys.push_back(platform::CharacterKey(static_cast<unsigned char>(c)));
  return keys;
}
std::vector<Key> X(unsigned char scanCode) { return {platform::ExtendedKey(scanCode)}; }
// Joins key sequences, so that a case can be written as T("abc") + kHome + T("X"). The left side
// is taken by value, which leaves the shared constants below unchanged.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Cursor keys are extended keys with a scan code, while Backspace, Tab and Esc arrive as ordinary
// control characters.
const std::vector<Key> kHome = X(scan::kHome), kEnd = X(scan::kEnd), kLeft = X(scan::kLeft),
                       kRight = X(scan::kRight), kDel = X(scan::kDelete),
                       kIns = X(scan::kInsert), kBs = T("\b"), kTab = T("\t"),
                       kEsc = T("\x1b");

struct Edited {
  EditLine line;
  int beeps = 0;
  // The effect of the last key only; beeps counts over the whole sequence.
  EditEffect last;
};

// Starts with an empty line in overwrite mode.
Edited Feed(const std::vector<Key>& keys, int limit = kEditLimit) {
  Edited run;
  for (const Key& key : keys) {
    // The same effect is passed for key after key, so ApplyEditKey has to set it anew each time; a
    // beep left over from an earlier key would be counted twice.
    ApplyEditKey(run.line, key, run.last, limit);
    if (run.last.beep) ++run.beeps;
  }
  return run;
}

TEST(LineEditor, Keys) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string text;
    int cursor;
    bool insert;
    int beeps;
    // Last, with a default, so that just the case with a smaller limit has to name it.
    int limit = kEditLimit;
  };
  const std::string full(255, 'x');
  // Tab goes to the next multiple of 8: from 3 to 8, from 8 to 16. In overwrite mode it blanks the
  // cells it passes. From 240 it reaches 248, but from 250 the stop would be 256, beyond the limit
  // of 255, so nothing is entered and it beeps. A full line still accepts keys that do not
  // lengthen it. Word moves in "one two  three" stop at the word starts 0, 4 and 9.
  const Case cases[] = {
      {"typing", T("abc"), "abc", 3, false, 0},
      {"overwrite replaces", T("abc") + kHome + T("XY"), "XYc", 2, false, 0},
      {"overwrite extends at the end", T("ab") + kLeft + T("XYZ"), "aXYZ", 4, false, 0},
      {"insert mode inserts", T("abc") + kHome + kIns + T("XY"), "XYabc", 2, true, 0},
      {"Ins switches back", T("ab") + kIns + kIns + kHome + T("X"), "Xb", 1, false, 0},
      {"Backspace deletes left", T("abcd") + kLeft + kLeft + kBs, "acd", 1, false, 0},
      {"Backspace at the start", T("ab") + kHome + kBs, "ab", 0, false, 0},
      {"Del deletes under", T("abcd") + kHome + kDel, "bcd", 0, false, 0},
      {"Del at the end", T("ab") + kDel, "ab", 2, false, 0},
      {"Left at the start", T("a") + kHome + kLeft, "a", 0, false, 0},
      {"Right moves", T("abc") + kHome + kRight, "abc", 1, false, 0},
      {"Right at the end enters a blank", T("ab") + kRight + kRight, "ab  ", 4, false, 0},
      {"End", T("abc") + kHome + kEnd, "abc", 3, false, 0},
      {"Esc empties, mode stays", T("abc") + kIns + kEsc, "", 0, true, 0},
      {"Tab from 0", kTab, std::string(8, ' '), 8, false, 0},
      {"Tab to the next multiple of 8", T("abc") + kTab, "abc     ", 8, false, 0},
      {"Tab from a multiple of 8", T("abcdefgh") + kTab, "abcdefgh        ", 16, false, 0},
      {"Tab overwrites", T("abcdefghij") + kHome + kTab, "        ij", 8, false, 0},
      {"Tab inserts", T("ab") + kHome + kIns + kTab, "        ab", 8, true, 0},
      {"word left", T("one two  three") + X(scan::kCtrlLeft), "one two  three", 9, false, 0},
      {"word left twice", T("one two  three") + X(scan::kCtrlLeft) + X(scan::kCtrlLeft),
       "one two  three", 4, false, 0},
      {"word right", T("one two  three") + kHome + X(scan::kCtrlRight), "one two  three", 4,
       false, 0},
      {"word right to the end", T("ab  ") + kHome + X(scan::kCtrlRight), "ab  ", 4, false, 0},
      {"delete to the end", T("abcdef") + kHome + kRight + kRight + X(scan::kCtrlEnd), "ab", 2,
       false, 0},
      {"keys without a meaning beep",
       X(scan::kF1) + X(scan::kUp) + X(scan::kPageDown) + T("\x01\n\x1f"), "", 0, false, 6},
      {"a character without a glyph beeps", {Key{platform::KeyKind::kNoGlyph, 0}}, "", 0,
       false, 1},
      {"code page characters are typed", T("\x80\xE1\xFF"), "\x80\xE1\xFF", 3, false, 0},
      {"the 256th character beeps", T(full) + T("y"), full, 255, false, 1},
      {"full line, insert beeps", T(full) + kHome + kIns + T("y"), full, 0, true, 1},
      {"full line, overwrite replaces", T(full) + kHome + T("y"), "y" + full.substr(1), 1,
       false, 0},
      {"full line, Right at the end beeps", T(full) + kRight, full, 255, false, 1},
      {"a Tab past the limit is refused whole", T(std::string(250, 'x')) + kTab,
       std::string(250, 'x'), 250, false, 1},
      {"the last Tab stop that fits", T(std::string(240, 'x')) + kTab,
       std::string(240, 'x') + std::string(8, ' '), 248, false, 0},
      {"a Tab over old text needs no room", T(std::string(255, 'x')) + kHome + kTab,
       std::string(8, ' ') + std::string(247, 'x'), 8, false, 0},
      {"a smaller limit", T("abcd"), "abc", 3, false, 1, 3},
  };
  for (const auto& c : cases) {
    const Edited run = Feed(c.keys, c.limit);
    EXPECT_EQ(run.line.Text(), c.text) << c.name;
    EXPECT_EQ(run.line.cursorIndex, c.cursor) << c.name;
    EXPECT_EQ(run.line.insertMode, c.insert) << c.name;
    EXPECT_EQ(run.beeps, c.beeps) << c.name;
    // None of these keys ends the input, not even Esc or one that beeps.
    EXPECT_EQ(run.last.action, EditAction::kEditing) << c.name;
  }
}

TEST(LineEditor, EndingKeys) {
  struct Case {
    const char* name;
    Key key;
    EditAction action;
  };
  // Enter and Ctrl-C come as characters 13 and 3, while Ctrl-Break has a key kind of its own and
  // its character does not matter.
  const Case cases[] = {
      {"Enter accepts", platform::CharacterKey(13), EditAction::kAccepted},
      {"Ctrl-C breaks", platform::CharacterKey(3), EditAction::kBroken},
      {"Ctrl-Break breaks", Key{platform::KeyKind::kBreak, 0}, EditAction::kBroken},
  };
  for (const auto& c : cases) {
    Edited run = Feed(T("ab"));
    ApplyEditKey(run.line, c.key, run.last);
    EXPECT_EQ(run.last.action, c.action) << c.name;
    // The text survives a break as well; the caller tells the endings apart by the action alone.
    EXPECT_EQ(run.line.Text(), "ab") << c.name;
    EXPECT_FALSE(run.last.beep) << c.name;
  }
}

// What the caller redraws: from the first changed cell to the longer of the old and the
// new line.
TEST(LineEditor, RedrawRange) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    // -1 when the last key changed no cell.
    int redrawFrom;
    // The length before the last key; a caller needs it to blank cells that a shorter line no
    // longer covers.
    int oldLength;
  };
  // After "abc" the last key put c in cell 2 of a line that was 2 long, hence 2 and 2. Esc on
  // "abcd" gives 0 and 4: the new line is empty, and the old length says that four cells must be
  // cleared.
  const Case cases[] = {
      {"typed at the end", T("abc"), 2, 2},
      {"overwritten in the middle", T("abc") + kHome + kRight + T("X"), 1, 3},
      {"inserted in the middle", T("abc") + kHome + kRight + kIns + T("X"), 1, 3},
      {"deleted in the middle", T("abcd") + kHome + kRight + kDel, 1, 4},
      {"Backspace", T("abcd") + kBs, 3, 4},
      {"Esc", T("abcd") + kEsc, 0, 4},
      {"Tab", T("ab") + kTab, 2, 2},
      {"a move changes nothing", T("ab") + kLeft, -1, 2},
      {"a beep changes nothing", T("ab") + X(scan::kF1), -1, 2},
  };
  for (const auto& c : cases) {
    const Edited run = Feed(c.keys);
    EXPECT_EQ(run.last.redrawFrom, c.redrawFrom) << c.name;
    EXPECT_EQ(run.last.oldLength, c.oldLength) << c.name;
  }
}

// Any key stream keeps the line whole: lengths and indexes in range.
TEST(LineEditor, ArbitraryKeysKeepTheLineWhole) {
  // A fixed seed gives the same keys on every run, so a failure can be repeated.
  std::mt19937 random(4);
  EditLine line;
  EditEffect effect;
  for (int i = 0; i < 20000; ++i) {
    const auto kind = static_cast<platform::KeyKind>(random() % 4);
    const Key key{kind, static_cast<unsigned char>(random() % 256)};
    // Limits from -20 to 279 include negative ones, some shorter than the line already is and some
    // above kEditLimit. The cast comes before the subtraction, which would wrap around in unsigned
    // arithmetic.
    ApplyEditKey(line, key, effect, static_cast<int>(random() % 300) - 20);
    ASSERT_GE(line.editLength, 0);
    ASSERT_LE(line.editLength, kEditLimit);
    ASSERT_GE(line.cursorIndex, 0);
    ASSERT_LE(line.cursorIndex, line.editLength);
    if (effect.redrawFrom >= 0) {
      // Equal when the key added to the end of the line: the first changed cell is then just
      // behind the old text.
      ASSERT_LE(effect.redrawFrom, effect.oldLength);
    }
    // Enter starts a fresh line. After a break the old line goes on, so later keys also meet long
    // lines.
    if (effect.action == EditAction::kAccepted) line = EditLine{};
  }
}

}  // namespace
