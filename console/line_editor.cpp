/*
 * Turns one key at a time into changes to a fixed character buffer and a note of what changed.
 * ApplyEditKey resets the effect, brings limit, length and cursor into range, then hands the key
 * on by its kind; the helpers rely on those ranges. Text changes go through PutCharacter, DeleteAt
 * or DeleteFrom, which report to MarkChanged, so the caller learns the leftmost cell to redraw.
 */
#include "console/line_editor.h"

#include <algorithm>

namespace {

constexpr unsigned char kCtrlC = 3;
constexpr unsigned char kBackspace = 8;
constexpr unsigned char kTab = 9;
constexpr unsigned char kEnter = 13;
constexpr unsigned char kEsc = 27;
constexpr int kTabWidth = 8;

// Keeps the lowest index of several changes under one key: a Tab from 3 to 8 marks 3 to 7 and
// leaves 3.
void MarkChanged(EditEffect& effect, int from) {
  effect.redrawFrom = effect.redrawFrom < 0 ? from : std::min(effect.redrawFrom, from);
}

// Puts one character at the cursor; false (and nothing changed) when the line is full.
bool PutCharacter(EditLine& line, char c, int limit, EditEffect& effect) {
  // Overwrite mode still appends at the end of the text, so only a true replacement escapes the
  // limit check.
  const bool replaces = !line.insertMode && line.cursorIndex < line.editLength;
  if (!replaces && line.editLength >= limit) return false;
  char* text = line.editText.data();
  if (!replaces) {
    // The ranges overlap towards the right, so the copy runs from the back. The check above leaves
    // room for one more character.
    std::copy_backward(text + line.cursorIndex, text + line.editLength,
                       text + line.editLength + 1);
    ++line.editLength;
  }
  text[line.cursorIndex] = c;
  MarkChanged(effect, line.cursorIndex);
  ++line.cursorIndex;
  return true;
}

// Needs index below editLength. The old last cell keeps its character, which no longer counts as
// text.
void DeleteAt(EditLine& line, int index, EditEffect& effect) {
  char* text = line.editText.data();
  std::copy(text + index + 1, text + line.editLength, text + index);
  --line.editLength;
  MarkChanged(effect, index);
}

void DeleteFrom(EditLine& line, int index, EditEffect& effect) {
  // At the end of the line nothing is removed, so no redraw is reported.
  if (index >= line.editLength) return;
  line.editLength = index;
  MarkChanged(effect, index);
}

bool IsBlank(const EditLine& line, int index) { return line.editText[index] == ' '; }

// Skips blanks, then the word before them: in "ab cd", 5 gives 3 and 3 gives 0.
int WordLeft(const EditLine& line) {
  int i = line.cursorIndex;
  while (i > 0 && IsBlank(line, i - 1)) --i;
  while (i > 0 && !IsBlank(line, i - 1)) --i;
  return i;
}

int WordRight(const EditLine& line) {
  int i = line.cursorIndex;
  while (i < line.editLength && !IsBlank(line, i)) ++i;
  while (i < line.editLength && IsBlank(line, i)) ++i;
  return i;
}

void ApplyCharacterKey(EditLine& line, unsigned char c, int limit, EditEffect& effect) {
  switch (c) {
    case kEnter:
      effect.action = EditAction::kAccepted;
      return;
    case kCtrlC:
      effect.action = EditAction::kBroken;
      return;
    case kBackspace:
      if (line.cursorIndex > 0) {
        --line.cursorIndex;
        DeleteAt(line, line.cursorIndex, effect);
      }
      return;
    case kTab: {
      // Index 3 gives stop 8; index 8 gives 16, so a Tab moves at least one cell.
      const int stop = (line.cursorIndex / kTabWidth + 1) * kTabWidth;
      const int blanks = stop - line.cursorIndex;
      // In overwrite mode only cells past the end add length: cursor 3, length 6 and stop 8 give
      // 2. The check below also guarantees that the loop ends, since a refused PutCharacter would
      // not move the cursor.
      const int growth = line.insertMode ? blanks
                                         : std::max(0, stop - line.editLength);
      // A Tab that would pass the limit is refused whole, like any key that would.
      if (line.editLength + growth > limit) {
        effect.beep = true;
        return;
      }
      while (line.cursorIndex < stop) PutCharacter(line, ' ', limit, effect);
      return;
    }
    case kEsc:
      line.cursorIndex = 0;
      DeleteFrom(line, 0, effect);
      return;
    default:
      if (c < 32) {
        effect.beep = true;
      } else if (!PutCharacter(line, static_cast<char>(c), limit, effect)) {
        effect.beep = true;
      }
      return;
  }
}

void ApplyExtendedKey(EditLine& line, unsigned char scanCode, int limit,
                      EditEffect& effect) {
  namespace scan = platform::scan;
  switch (scanCode) {
    case scan::kLeft:
      if (line.cursorIndex > 0) --line.cursorIndex;
      return;
    case scan::kRight:
      if (line.cursorIndex < line.editLength) {
        // With the cursor at the end, PutCharacter appends in both modes.
        ++line.cursorIndex;
      } else if (!PutCharacter(line, ' ', limit, effect)) {
        effect.beep = true;
      }
      return;
    case scan::kHome:
      line.cursorIndex = 0;
      return;
    case scan::kEnd:
      line.cursorIndex = line.editLength;
      return;
    case scan::kDelete:
      if (line.cursorIndex < line.editLength) DeleteAt(line, line.cursorIndex, effect);
      return;
    case scan::kInsert:
      line.insertMode = !line.insertMode;
      return;
    case scan::kCtrlLeft:
      line.cursorIndex = WordLeft(line);
      return;
    case scan::kCtrlRight:
      line.cursorIndex = WordRight(line);
      return;
    case scan::kCtrlEnd:
      DeleteFrom(line, line.cursorIndex, effect);
      return;
    default:
      effect.beep = true;
      return;
  }
}

}  // namespace

void ApplyEditKey(EditLine& line, platform::Key key, EditEffect& effect, int limit) {
  effect = EditEffect{};
  // Whatever the caller hands in, the indexes stay inside the buffer.
  limit = std::clamp(limit, 0, kEditLimit);
  // Clamped to the buffer, not to limit: a line already longer than limit keeps its text but
  // cannot grow.
  line.editLength = std::clamp(line.editLength, 0, kEditLimit);
  line.cursorIndex = std::clamp(line.cursorIndex, 0, line.editLength);
  // Taken after clamping and before the key acts, so the caller can blank leftover cells.
  effect.oldLength = line.editLength;
  switch (key.kind) {
    case platform::KeyKind::kCharacter:
      ApplyCharacterKey(line, key.code, limit, effect);
      return;
    case platform::KeyKind::kExtended:
      ApplyExtendedKey(line, key.code, limit, effect);
      return;
    case platform::KeyKind::kBreak:
      effect.action = EditAction::kBroken;
      return;
    case platform::KeyKind::kNoGlyph:
      effect.beep = true;
      return;
  }
}
