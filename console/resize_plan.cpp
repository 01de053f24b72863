#include "console/resize_plan.h"

#include <algorithm>

namespace console_layer {
namespace {

// The rows a row of `length` cells takes at `width` on a terminal that wraps each row
// anew (an empty row stays a row).
int RowsAt(int length, int width) { return std::max(1, (length + width - 1) / width); }

// The lead and the line as cells, from the lead's start: blanks behind the line.
char CellAt(std::string_view cells, int at) {
  return at >= 0 && at < static_cast<int>(cells.size()) ? cells[at] : ' ';
}

}  // namespace

ResizePlan PlanResize(const ResizeView& view) {
  const int oldWidth = view.oldWidth;
  const int width = view.width;
  const int column = view.column;
  const bool wasOnLast = view.onLastRow;
  int row = view.row;
  // The text the cursor is in, as drawn at the old width from column 1 of its first row:
  // `cells` cells from there to the cursor, `endCells` to the text's end. Without a line
  // input it is the cursor's row up to the cursor.
  int cells = std::min(view.layerColumn, oldWidth) - 1;
  int endCells = cells;
  if (view.lineInput) {
    cells = view.leadColumn - 1 + view.cursorAt;
    endCells = view.leadColumn - 1 + static_cast<int>(view.cells.size());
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
    if (!view.lineInput) return length;
    const int before = r == 0 ? view.leadColumn - 1 : 0;
    const int from = r * oldWidth - (view.leadColumn - 1);  // from the lead's start
    while (length > before && CellAt(view.cells, from + length - 1) == ' ') --length;
    return length > before ? length : 0;
  };
  // The cursor's row within the text as the terminal shows it now; and how many rows
  // below the cursor may still show the old copy of the text.
  int rowsIn = cursorRow;
  bool rowsWrapped = false;
  int rowsBelow = std::max(lastRow - cursorRow, 0);
  // The cursor is where a terminal that kept its rows puts it.
  const bool cursorAsKept = column == std::min(cursorCell + 1, width);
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

  ResizePlan plan;
  if (!wasOnLast && row == view.height) {
    // The terminal put the cursor's row on its last row, below the window: the whole
    // screen moves up a row, so that it stands at the window's bottom again.
    plan.scrollFirst = true;
    --row;
    --start;
  }
  plan.row = row;
  plan.textRow = start;
  if (view.lineInput) {
    const int leadCell = view.leadColumn - 1;
    if (rowsWrapped) {
      // The first row was wrapped too: the prompt starts on one of its rows.
      plan.leadRow = start + leadCell / width;
      plan.leadColumn = leadCell % width + 1;
    } else if (leadCell >= width && !wasOnLast) {
      // A kept row cut off before the prompt's start: it starts on the next row.
      plan.leadRow = start + 1;
      plan.leadColumn = 1;
    } else {
      plan.leadRow = start;
      plan.leadColumn = std::min(view.leadColumn, width);
    }
    plan.onLastRow = wasOnLast && row == view.height;
    plan.blankThrough = row + rowsBelow;
    return plan;
  }
  const bool pastTheEdge = view.layerColumn > oldWidth;
  plan.column = view.layerColumn;
  if (!cursorAsKept) {
    // Where the terminal has put the cursor the text ends.
    plan.column = std::min(column + (pastTheEdge ? 1 : 0), width + 1);
  } else if (view.layerColumn > width) {
    plan.column = width + 1;  // the text runs to the new edge: the next goes below
  }
  return plan;
}

}  // namespace console_layer
