// Following a change of the terminal's size, or a continue after a stop.
#include <algorithm>

#include "console/console_run.h"

namespace console_layer {
namespace {

// The rows a row of `length` cells takes at `width` on a terminal that wraps each row
// anew (an empty row stays a row).
int RowsAt(int length, int width) { return std::max(1, (length + width - 1) / width); }

}  // namespace

bool FollowChange(EditPlace* place, const EditLine* line) {
  if (!run.io.screen) return false;
  platform::ScreenChange change;
  if (!run.io.screen->TakeChange(change)) return false;
  int row = change.row, column = change.column;
  const int oldWidth = run.state.screenWidth;
  const int oldHeight = run.state.screenHeight;
  // Where the cursor was last put.
  int placedRow = run.state.row, placedColumn = std::min<int>(run.state.column, oldWidth);
  if (place) {
    Locate(*place, line->cursorIndex, placedRow, placedColumn);
    placedRow = std::max<int>(placedRow, run.state.windowTop);
  }
  const int width = std::clamp(run.io.screen->Width(), 1, 255);
  const int height = std::clamp(run.io.screen->Height(), 2, 255);
  // The text the cursor is in, as drawn at the old width from column 1 of `lineRow`:
  // `cells` cells from there to the cursor, `endCells` to the text's end. Without a line
  // input it is the cursor's row up to the cursor.
  int lineRow = run.state.row;
  int cells = std::min<int>(run.state.column, oldWidth) - 1;
  int endCells = cells;
  bool wasOnLast = run.state.row == oldHeight;
  if (place) {
    lineRow = place->startRow;
    cells = Position(*place, line->cursorIndex);
    endCells = Position(*place, line->editLength);
    wasOnLast = place->onLastRow;
    if (wasOnLast) cells = endCells = std::min(cells, oldWidth - 1);
  }
  // The cursor's row within the text and its column there (from 0), at the old width.
  const int cursorRow = wasOnLast ? 0 : cells / oldWidth;
  const int cursorCell = wasOnLast ? cells : cells % oldWidth;
  const int lastRow = wasOnLast ? 0 : std::max(cursorRow, (endCells - 1) / oldWidth);
  // The cells of the text's row `r` at the old width: every row but the last is whole.
  const auto rowCells = [&](int r) {
    return r < lastRow ? oldWidth : std::max(endCells - r * oldWidth, 0);
  };
  // The same without the blanks at its end, and of the text's own cells only (those
  // before a prompt's start are someone else's): the fewest a terminal that wraps rows
  // anew can count, so that the text's start is never taken higher than it is.
  const auto shownCells = [&](int r) {
    int length = rowCells(r);
    if (!place) return length;
    const int before = r == 0 ? place->startColumn - 1 : 0;
    const int from = r * oldWidth - (place->startColumn - 1);  // from the lead's start
    while (length > before && CellOf(*place, *line, from + length - 1) == ' ') --length;
    return length > before ? length : 0;
  };
  // The cursor's row within the text as the terminal shows it now; and how many rows
  // below the cursor may still show the old copy of the text.
  int rowsIn = cursorRow;
  bool rowsWrapped = false;
  int rowsBelow = std::max(lastRow - cursorRow, 0);
  // The cursor is where a terminal that kept its rows puts it.
  bool cursorAsKept = column == std::min(cursorCell + 1, width);
  if (!wasOnLast && width < oldWidth) {
    if (!cursorAsKept && column == cursorCell % width + 1) {
      rowsWrapped = true;
      rowsIn = cursorCell / width;
      for (int r = 0; r < cursorRow; ++r) rowsIn += RowsAt(shownCells(r), width);
    }
    // A terminal that wraps the rows anew shows the rest of the text below the cursor on
    // at most this many rows.
    int wrappedBelow = std::max(RowsAt(rowCells(cursorRow), width), cursorCell / width + 1) -
                       1 - cursorCell / width;
    for (int r = cursorRow + 1; r <= lastRow; ++r) wrappedBelow += RowsAt(rowCells(r), width);
    rowsBelow = std::max(rowsBelow, wrappedBelow);
  } else if (!wasOnLast && !cursorAsKept) {
    // Not where rows that stayed put it: the text may have been joined to rows above.
    // Its start is taken to be the cursor's row, the lowest it can be.
    rowsIn = 0;
  }
  int start = row - rowsIn;

  run.state.screenWidth = static_cast<std::uint8_t>(width);
  run.state.screenHeight = static_cast<std::uint8_t>(height);
  run.state.windowTop = 1;
  run.state.windowBottom = static_cast<std::uint8_t>(height - 1);
  if (!run.screenTouched) {
    // Nothing drawn yet: the start is taken anew, as at the opening.
    run.state.row = row;
    run.state.column = column;
    run.scrollAtFirstAccess = row == height;
    if (run.scrollAtFirstAccess) run.state.row = run.state.windowBottom;
    return true;
  }
  if (change.resumed) {
    // Stopped and continued: another program (the shell) had the terminal meanwhile.
    // With the cursor still where it was put, nothing has moved. Otherwise output goes
    // on from the cursor, on a row of its own, and a line being typed is drawn afresh
    // there; rows taken before name that row.
    if (width == oldWidth && height == oldHeight && row == placedRow && column == placedColumn) {
      if (!place) PlaceCursor();
      return true;
    }
    run.state.row = row;
    run.state.column = column;
    if (row == height) {
      run.io.screen->ScrollUp(1, height);
      run.state.row = run.state.windowBottom;
    }
    if (run.state.column != 1) LineEnd();
    run.rowShift += run.state.row - lineRow;
    run.rowsFromBefore = true;
    if (place) {
      place->startRow = run.state.row;
      place->startColumn = 1;
      place->onLastRow = false;
      RedrawWhole(*place, *line, 0);
    } else {
      PlaceCursor();
    }
    return true;
  }
  if (!wasOnLast && row == height) {
    // The terminal put the cursor's row on its last row, below the window: the whole
    // screen moves up a row, so that it stands at the window's bottom again.
    run.io.screen->ScrollUp(1, height);
    --row;
    --start;
  }
  run.rowShift += start - lineRow;
  run.rowsFromBefore = true;
  if (place) {
    const int leadCell = place->startColumn - 1;
    if (rowsWrapped) {
      // The first row was wrapped too: the prompt starts on one of its rows.
      place->startRow = start + leadCell / width;
      place->startColumn = leadCell % width + 1;
    } else if (leadCell >= width && !wasOnLast) {
      // A kept row cut off before the prompt's start: it starts on the next row.
      place->startRow = start + 1;
      place->startColumn = 1;
    } else {
      place->startRow = start;
      place->startColumn = std::min(place->startColumn, width);
    }
    place->onLastRow = wasOnLast && row == height;
    RedrawWhole(*place, *line, row + rowsBelow);
    return true;
  }
  const bool pastTheEdge = run.state.column > oldWidth;
  run.state.row = row;
  if (!cursorAsKept) {
    // Where the terminal has put the cursor the text ends.
    run.state.column = std::min(column + (pastTheEdge ? 1 : 0), width + 1);
  } else if (run.state.column > width) {
    run.state.column = width + 1;  // the text runs to the new edge: the next goes below
  }
  PlaceCursor();
  return true;
}

void TakeChange() { FollowChange(nullptr, nullptr); }

}  // namespace console_layer
