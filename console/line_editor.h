// The line editor as a state machine: each key changes the edited line and says what
// the caller has to draw, ring or do. Nothing here touches a screen or a keyboard.
#pragma once

#include <array>
#include <string_view>

#include "platform/keyboard.h"

/// The longest line the editor holds.
constexpr int kEditLimit = 255;

/// The line being edited. A new line is empty, in overwrite mode.
struct EditLine {
  std::array<char, kEditLimit> editText{};
  int editLength = 0;   ///< 0 to kEditLimit
  int cursorIndex = 0;  ///< 0 to editLength
  bool insertMode = false;

  std::string_view Text() const {
    return {editText.data(), static_cast<std::size_t>(editLength)};
  }
};

enum class EditAction : unsigned char {
  kEditing,   ///< go on with the next key
  kAccepted,  ///< Enter: the line is done
  kBroken,    ///< Ctrl-C or Ctrl-Break: the program is to break off
};

/// What one key did.
struct EditEffect {
  EditAction action = EditAction::kEditing;
  bool beep = false;
  /// The first index whose character changed, or -1 when the text did not change.
  int redrawFrom = -1;
  /// editLength before the key: when the line got shorter, the cells from the new
  /// editLength up to this one are to be blanked.
  int oldLength = 0;
};

/// Applies one key to the line:
/// - a character 32 to 255 replaces (overwrite mode) or is inserted (insert mode) at
///   the cursor, which moves on; a key that would make the line longer than `limit`
///   (clamped to 0..kEditLimit) beeps and changes nothing;
/// - Enter (13) accepts; Ctrl-C (3) and Ctrl-Break break;
/// - Backspace (8) deletes left of the cursor, Del under it; Left, Right, Home and End
///   move, and Right at the end of the line enters a blank; Esc (27) empties the line;
///   Ins switches insert mode; Tab (9) enters blanks up to the next multiple of 8 of
///   the cursor index, as far as the limit allows (beeping when it stops short);
/// - Ctrl-Left and Ctrl-Right move to the start of the previous or next word (words are
///   separated by blanks); Ctrl-End deletes from the cursor to the end of the line;
/// - every other key, and a typed character the code page lacks, beeps.
void ApplyEditKey(EditLine& line, platform::Key key, EditEffect& effect,
                  int limit = kEditLimit);
