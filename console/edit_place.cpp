// Where the edited line stands on the screen, and drawing it there.
#include <algorithm>
#include <string>

#include "console/console_run.h"

namespace console_layer {

// Turns an index into the edited line into a screen cell and draws there, all from one count of
// cells that starts at column 1 of the start row and includes the lead. Scrolling shows up only as
// a smaller place.startRow, so KeepOnScreen has to run before drawing, and a row computed earlier
// is stale after it. Width and window come from run.state at each call, so a resize needs no
// conversion here.
int Position(const EditPlace& place, int index) {
  return place.startColumn - 1 + static_cast<int>(place.lead.size()) + index;
}

void Locate(const EditPlace& place, int index, int& row, int& column) {
  const int width = run.state.screenWidth;
  const int position = Position(place, index);
  // Held to one row: a position past the right edge stays on the last column instead of wrapping.
  if (place.onLastRow) {
    row = place.startRow;
    column = std::min(position, width - 1) + 1;
    return;
  }
  // At width 80 with startColumn 1 and a lead of 3, index 77 is position 80: column 1 of the next
  // row.
  row = place.startRow + position / width;
  column = position % width + 1;
}

int KeepOnScreen(EditPlace& place, int index) {
  if (place.onLastRow) return 0;
  int row, column;
  Locate(place, index, row, column);
  int scrolls = 0;
  while (row > run.state.windowBottom) {
    run.io.screen->ScrollUp(run.state.windowTop, run.state.windowBottom);
    // May fall below windowTop when the line is longer than the window; the drawing code skips
    // such rows.
    --place.startRow;
    --row;
    ++scrolls;
  }
  return scrolls;
}

void DrawLine(const EditPlace& place, const EditLine& line, int from, int to) {
  for (int i = from; i < to;) {
    int row, column;
    Locate(place, i, row, column);
    const int count = std::min(to - i, run.state.screenWidth - column + 1);
    // Rows scrolled off the top of the window (a line longer than the window) are gone.
    if (row >= run.state.windowTop) {
      std::string cells;
      for (int k = i; k < i + count; ++k) cells += k < line.editLength ? line.editText[k] : ' ';
      run.io.screen->WriteCells(row, column, cells);
    }
    i += count;
  }
}

void ShowEditCursor(const EditPlace& place, const EditLine& line) {
  int row, column;
  Locate(place, line.cursorIndex, row, column);
  run.io.screen->SetCursorShape(line.insertMode ? platform::CursorShape::kBlock
                                                : platform::CursorShape::kUnderline);
  // The cursor's own row may have scrolled off the top, so it is held at windowTop.
  run.io.screen->PlaceCursor(std::max<int>(row, run.state.windowTop), column, true);
}

void MoveBehindLine(const EditPlace& place, const EditLine& line) {
  const int width = run.state.screenWidth;
  const int position = Position(place, line.editLength);
  if (place.onLastRow) {
    run.state.row = place.startRow;
    run.state.column = position + 1;
  } else if (line.editLength > 0 && position % width == 0) {
    // A full last row leaves the column at width + 1, so the LineEnd that follows goes down one
    // row and not two.
    run.state.row = place.startRow + position / width - 1;
    run.state.column = width + 1;
  } else {
    run.state.row = place.startRow + position / width;
    run.state.column = position % width + 1;
  }
  run.state.row = std::max<int>(run.state.row, run.state.windowTop);
}

char CellOf(const EditPlace& place, const EditLine& line, int at) {
  const int leadLength = static_cast<int>(place.lead.size());
  if (at < leadLength) return place.lead[at];
  return at - leadLength < line.editLength ? line.editText[at - leadLength] : ' ';
}

void RedrawWhole(EditPlace& place, const EditLine& line, int blankThrough) {
  // The rows to blank moved up with the scrolling, so their end moves by the same number.
  blankThrough -= KeepOnScreen(place, line.editLength);
  const int width = run.state.screenWidth;
  const int cells = static_cast<int>(place.lead.size()) + line.editLength;
  // The - 1 keeps an exactly full row from counting as two: at width 80 from column 1, 80 cells
  // take one row, 81 take two.
  const int rows = place.onLastRow ? 1 : (place.startColumn - 1 + cells - 1) / width + 1;
  int at = 0;  // from the lead's start
  for (int r = 0; r < rows; ++r) {
    const int row = place.startRow + r;
    const int first = r == 0 ? place.startColumn : 1;
    const int count = std::min(cells - at, width - first + 1);
    if (row >= run.state.windowTop && (place.onLastRow || row <= run.state.windowBottom)) {
      std::string text;
      for (int k = 0; k < count; ++k) text += CellOf(place, line, at + k);
      if (first == 1) run.io.screen->EraseCells(row, 1);
      run.io.screen->WriteCells(row, first, text);
      // Cells left of the lead are not the line's, so only those behind the text are erased.
      if (first != 1 && first + count <= width) run.io.screen->EraseCells(row, first + count);
    }
    at += count;
  }
  if (place.onLastRow) return;
  for (int row = std::max<int>(place.startRow + rows, run.state.windowTop);
       row <= std::min<int>(blankThrough, run.state.windowBottom); ++row) {
    run.io.screen->EraseCells(row, 1);
  }
}

}  // namespace console_layer
