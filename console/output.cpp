// The output rule on the screen (and as bytes where standard output is redirected),
// and the operations on the cursor.
#include <algorithm>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/console_run.h"

namespace console_layer {
namespace {

constexpr std::size_t kFitLimit = 256;  // a text this long never counts as fitting
constexpr std::uint16_t kMoveOutOfBounds = 5;

// The whole output rule.
void WriteText(std::string_view text) {
  if (text.empty()) return;
  TouchScreen();
  const bool fits = text.size() < kFitLimit &&
                    run.state.column - 1 + static_cast<int>(text.size()) <= run.state.screenWidth;
  if (run.io.screen && !fits && run.state.column != 1) LineEnd();
  WriteCharacters(text);
  PlaceCursor();
}

}  // namespace

void Finish() {
  if (run.io.screen) run.io.screen->Flush();
}

void TouchScreen() {
  if (!run.io.screen || run.screenTouched) return;
  run.screenTouched = true;
  if (run.scrollAtFirstAccess) run.io.screen->ScrollUp(run.state.windowTop, run.state.windowBottom);
}

void PlaceCursor() {
  if (!run.io.screen) return;
  // Past the right edge the cursor stays on the last column.
  run.io.screen->PlaceCursor(run.state.row, std::min<int>(run.state.column, run.state.screenWidth),
                             run.state.cursorVisible);
}

void Beep() {
  if (run.io.screen) run.io.screen->Beep();
}

void LineEnd() {
  if (!run.io.screen) Gather("\r\n");
  run.state.column = 1;
  if (run.state.row < run.state.windowBottom) {
    ++run.state.row;
    return;
  }
  // From the window's last row, and from the last screen row below the window.
  run.state.row = run.state.windowBottom;
  if (run.io.screen) run.io.screen->ScrollUp(run.state.windowTop, run.state.windowBottom);
}

void WriteCharacters(std::string_view text) {
  while (!text.empty()) {
    if (text.front() == '\r') {
      LineEnd();
      text.remove_prefix(1);
      continue;
    }
    const std::size_t stretch = std::min(text.find('\r'), text.size());
    if (!run.io.screen) {
      Gather(text.substr(0, stretch));
      text.remove_prefix(stretch);
      continue;
    }
    if (run.state.column > run.state.screenWidth) LineEnd();
    const std::size_t room = run.state.screenWidth - run.state.column + 1;
    const std::size_t count = std::min(stretch, room);
    run.io.screen->WriteCells(run.state.row, run.state.column, text.substr(0, count));
    run.state.column += static_cast<int>(count);
    text.remove_prefix(count);
  }
}

}  // namespace console_layer

using namespace console_layer;

void PrintText(const std::string& text) {
  EnsureOpen();
  TakeChange();
  WriteText(text);
  Finish();
}

void PrintLine(const std::string& text) {
  EnsureOpen();
  TakeChange();
  TouchScreen();
  WriteText(text);
  LineEnd();
  PlaceCursor();
  Finish();
}

void PrintInteger(std::int32_t value) {
  const std::int64_t wide = value;
  const std::string digits = std::to_string(wide < 0 ? -wide : wide);
  PrintText((wide < 0 ? "-" : " ") + digits + " ");
}

std::int16_t CursorRow() {
  EnsureOpen();
  TakeChange();
  Finish();
  run.rowsFromBefore = false;
  run.rowShift = 0;
  run.heightAtCursorRow = run.state.screenHeight;
  if (run.io.screen && run.state.column > run.state.screenWidth) {
    return static_cast<std::int16_t>(
        run.state.row < run.state.windowBottom ? run.state.row + 1 : run.state.windowBottom);
  }
  return static_cast<std::int16_t>(run.state.row);
}

void MoveCursor(std::int16_t row, std::int16_t column) {
  EnsureOpen();
  TakeChange();
  int toRow = row, toColumn = column;
  if (run.rowsFromBefore && row >= 1 && row <= run.heightAtCursorRow && column >= 1) {
    // The row was taken before the terminal changed its size: it goes where that row
    // went, and the last row of then is the last row now.
    toRow = row == run.heightAtCursorRow
                ? run.state.screenHeight
                : std::clamp<int>(row + run.rowShift, run.state.windowTop, run.state.windowBottom);
    toColumn = std::min<int>(column, run.state.screenWidth);
  }
  const bool rowInside = (toRow >= run.state.windowTop && toRow <= run.state.windowBottom) ||
                         toRow == run.state.screenHeight;
  if (!rowInside || toColumn < 1 || toColumn > run.state.screenWidth) {
    FatalError(kMoveOutOfBounds);
  }
  TouchScreen();
  run.state.row = toRow;
  run.state.column = toColumn;
  PlaceCursor();
  Finish();
}

void ShowCursor() {
  EnsureOpen();
  TakeChange();
  TouchScreen();
  run.state.cursorVisible = true;
  PlaceCursor();
  Finish();
}
