// Following a change of the terminal's size, or a continue after a stop.
#include <algorithm>
#include <string>

#include "console/console_run.h"
#include "console/resize_plan.h"

namespace console_layer {

bool FollowChange(EditPlace* place, const EditLine* line) {
  if (!run.io.screen) return false;
  platform::ScreenChange change;
  if (!run.io.screen->TakeChange(change)) return false;
  const int row = change.row, column = change.column;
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
  // The row where the text the cursor is in starts: during a line input the lead's,
  // otherwise the cursor's.
  const int lineRow = place ? place->startRow : run.state.row;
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
  ResizeView view;
  view.oldWidth = oldWidth;
  view.width = width;
  view.height = height;
  view.row = row;
  view.column = column;
  view.onLastRow = run.state.row == oldHeight;
  view.layerColumn = run.state.column;
  std::string cells;
  if (place) {
    cells = place->lead + std::string(line->Text());
    view.onLastRow = place->onLastRow;
    view.lineInput = true;
    view.leadColumn = place->startColumn;
    view.cells = cells;
    view.cursorAt = static_cast<int>(place->lead.size()) + line->cursorIndex;
  }
  const ResizePlan plan = PlanResize(view);
  if (plan.scrollFirst) run.io.screen->ScrollUp(1, height);
  run.rowShift += plan.textRow - lineRow;
  run.rowsFromBefore = true;
  if (place) {
    place->startRow = plan.leadRow;
    place->startColumn = plan.leadColumn;
    place->onLastRow = plan.onLastRow;
    RedrawWhole(*place, *line, plan.blankThrough);
    return true;
  }
  run.state.row = plan.row;
  run.state.column = plan.column;
  PlaceCursor();
  return true;
}

void TakeChange() { FollowChange(nullptr, nullptr); }

}  // namespace console_layer
