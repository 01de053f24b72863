// InputLine: the prompt, and the line edited on the screen (or read from redirected
// input) until Enter.
#include <algorithm>
#include <string>

#include "console/console.h"
#include "console/console_run.h"
#include "console/line_editor.h"
#include "console/reply_rule.h"

namespace console_layer {
namespace {

constexpr std::uint16_t kInputPastEnd = 62;

// The next key for the line editor; false at the end of the input, where the line can
// never be finished. A change of the terminal's size meanwhile redraws the line.
bool NextEditKey(platform::Key& key, EditPlace& place, const EditLine& line) {
  if (run.io.keyboard) {
    SendGathered();
    for (;;) {
      if (FollowChange(&place, &line)) {
        ShowEditCursor(place, line);
        Finish();
      }
      if (run.io.keyboard->KeyWaiting()) break;
      if (run.io.keyboard->InputEnded()) return false;
      run.io.keyboard->WaitForKey();
    }
    key = run.io.keyboard->TakeKey();
    return true;
  }
  for (;;) {
    if (FollowChange(&place, &line)) {
      ShowEditCursor(place, line);
      Finish();
    }
    unsigned char byte = 0;
    if (ReadInputByte(byte) == platform::ReadResult::kEnd) return false;
    if (LineInputKey(byte, key)) return true;
  }
}

// Edits one line from the cursor until Enter and returns it; the cursor is then at the
// start of the row below the line. `lead` is the prompt and "? " written just before,
// from column `leadColumn` on. A break ends the program.
std::string EditOneLine(std::string lead, int leadColumn) {
  EditLine line;
  EditEffect effect;
  EditPlace place;
  int limit = kEditLimit;
  if (run.io.screen) {
    if (run.state.column > run.state.screenWidth) LineEnd();
    const int width = run.state.screenWidth;
    // A prompt that starts past the right edge starts on the next row; one with a line
    // end in it starts anew behind it.
    int leadStart = leadColumn > width ? 0 : leadColumn - 1;
    if (const auto cr = lead.rfind('\r'); cr != std::string::npos) {
      lead.erase(0, cr + 1);
      leadStart = 0;
    }
    const int leadCells = leadStart + static_cast<int>(lead.size());
    place.startRow = run.state.row - (leadCells - (run.state.column - 1)) / width;
    place.startColumn = leadStart + 1;
    place.lead = std::move(lead);
    place.onLastRow = run.state.row == run.state.screenHeight;
    if (place.onLastRow) limit = std::min(kEditLimit, run.state.screenWidth - run.state.column + 1);
  }
  for (;;) {
    if (run.io.screen) ShowEditCursor(place, line);
    Finish();
    platform::Key key;
    if (!NextEditKey(key, place, line)) {
      // The report goes below the whole line, not over its later rows.
      if (run.io.screen) MoveBehindLine(place, line);
      FatalError(kInputPastEnd);
    }
    ApplyEditKey(line, key, effect, limit);
    if (effect.beep) Beep();
    if (run.io.screen) {
      KeepOnScreen(place, line.editLength);
      if (effect.redrawFrom >= 0) {
        DrawLine(place, line, effect.redrawFrom, std::max(effect.oldLength, line.editLength));
      }
    }
    if (effect.action == EditAction::kEditing) continue;
    if (run.io.screen) {
      run.io.screen->SetCursorShape(platform::CursorShape::kStart);
      MoveBehindLine(place, line);
    } else {
      Gather(line.Text());
    }
    if (effect.action == EditAction::kBroken) Break();
    LineEnd();
    PlaceCursor();
    return std::string(line.Text());
  }
}

}  // namespace
}  // namespace console_layer

using namespace console_layer;

std::string InputLine(const std::string& prompt) {
  EnsureOpen();
  for (;;) {
    TakeChange();
    TouchScreen();
    const int promptColumn = run.state.column;
    WriteCharacters(prompt);
    WriteCharacters("? ");
    const std::string typed = EditOneLine(prompt + "? ", promptColumn);
    std::string reply;
    if (ReadReply(typed, reply)) {
      Finish();
      return reply;
    }
    LineEnd();
    WriteCharacters("Redo from start");
    LineEnd();
  }
}
