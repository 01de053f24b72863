// What a change of the terminal's size does to the text the cursor is in, worked out
// before anything is drawn: a pure function of the old and the new size, where the
// terminal has put the cursor, and the text as the layer drew it. The drawing then
// applies the plan (follow_change.cpp).
#pragma once

#include <string_view>

namespace console_layer {

/// The change as the layer sees it. The text the cursor is in is, during a line input,
/// the prompt and "? " (the lead) and the line; otherwise the cursor's row up to the
/// cursor.
struct ResizeView {
  int oldWidth = 80;
  int width = 80, height = 25;  ///< the size now
  int row = 1, column = 1;      ///< where the terminal has put the cursor, within the size now
  /// The text stood on the last screen row, below the window.
  bool onLastRow = false;
  /// Without a line input: the layer's column, 1 to oldWidth + 1 (past the right edge).
  int layerColumn = 1;
  /// During a line input: the lead starts in `leadColumn` of the text's first row, `cells`
  /// are the lead and the line, and the cursor stands at `cells[cursorAt]`.
  bool lineInput = false;
  int leadColumn = 1;
  std::string_view cells;
  int cursorAt = 0;
};

/// The rows and columns the drawing uses after the change. Rows are those of the size now.
struct ResizePlan {
  /// The whole screen (rows 1 to height) scrolls up a row first: the terminal put the
  /// cursor's row on its last row, below the window.
  bool scrollFirst = false;
  int row = 1;      ///< the cursor's row, after that scroll
  int textRow = 1;  ///< where the text's first row stands now; rows taken before move with it
  /// Without a line input: the layer's column now (width + 1: past the right edge).
  int column = 1;
  /// During a line input: where the lead is drawn again, whether it stays held to the last
  /// row, and down to which row an old copy of the text may still show below it.
  int leadRow = 1, leadColumn = 1;
  bool onLastRow = false;
  int blankThrough = 0;
};

/// Where the terminal has put the cursor tells how it treated its rows: kept each and cut
/// it at the new width, or wrapped each anew as a line of its own, or joined rows when it
/// got wider. Where two ways put the cursor in the same column, the rows are taken as kept,
/// which puts the text's start as low as it can be, so that nothing above the text is ever
/// drawn over. tests/resize_plan_test.cpp has a row for each way.
ResizePlan PlanResize(const ResizeView& view);

}  // namespace console_layer
