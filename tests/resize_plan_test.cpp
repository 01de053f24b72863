// What a change of the terminal's size does to the text the cursor is in: one row per way
// a terminal treats its rows (kept and cut, wrapped anew row by row, joined when wider)
// and per place of the cursor that tells them apart, or does not.
#include "console/resize_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using console_layer::PlanResize;
using console_layer::ResizePlan;
using console_layer::ResizeView;

struct Sizes {
  int oldWidth, width, height;  // the old width, and the size now
};

struct Cursor {
  int row, column;  // where the terminal has put it, in the size now
};

ResizeView View(Sizes sizes, Cursor now, bool onLastRow) {
  ResizeView view;
  view.oldWidth = sizes.oldWidth;
  view.width = sizes.width;
  view.height = sizes.height;
  view.row = now.row;
  view.column = now.column;
  view.onLastRow = onLastRow;
  return view;
}

std::string AfterScroll(const ResizePlan& plan) {
  return plan.scrollFirst ? ", after a scroll" : "";
}

// Printed text: the layer's cursor in `layerColumn` of its row (oldWidth + 1: past the
// right edge).
TEST(ResizePlan, OutputGoesOnWhereTheTerminalHasTheCursor) {
  struct Case {
    const char* name;
    Sizes sizes;
    int layerColumn;
    Cursor now;
    std::string plan;
    bool onLastRow = false;
  };
  const Case cases[] = {
      {"taller and wider, the rows kept: nothing moves", {80, 100, 35}, 71, {20, 71},
       "row 20, column 71, text 20"},
      {"lower: the rows move up with the cursor", {80, 80, 18}, 71, {13, 71},
       "row 13, column 71, text 13"},
      {"the cursor's row put on the new last row: the screen scrolls up a row first",
       {80, 80, 18}, 71, {18, 71}, "row 17, column 71, text 17, after a scroll"},
      {"on the last row, below the window: the text stays there", {80, 80, 18}, 11, {18, 11},
       "row 18, column 11, text 18", true},
      {"narrower, the row kept and cut (xterm): the next text goes below", {80, 40, 25}, 71,
       {20, 40}, "row 20, column 41, text 20"},
      {"narrower, the row wrapped anew (tmux, screen): the text starts a row above the cursor",
       {80, 40, 25}, 71, {21, 31}, "row 21, column 31, text 20"},
      {"narrower, a text run to the right edge wrapped anew: the cursor behind its last cell",
       {80, 50, 25}, 81, {21, 30}, "row 21, column 31, text 20"},
      {"narrower, the cursor left of the new edge: the same column either way, nothing moves",
       {80, 40, 25}, 21, {20, 21}, "row 20, column 21, text 20"},
      {"wider, the cursor not where kept rows have it (rows joined): the text ends at it",
       {80, 100, 25}, 31, {19, 51}, "row 19, column 51, text 19"},
  };
  for (const auto& c : cases) {
    ResizeView view = View(c.sizes, c.now, c.onLastRow);
    view.layerColumn = c.layerColumn;
    const ResizePlan plan = PlanResize(view);
    EXPECT_EQ("row " + std::to_string(plan.row) + ", column " + std::to_string(plan.column) +
                  ", text " + std::to_string(plan.textRow) + AfterScroll(plan),
              c.plan)
        << c.name;
  }
}

// A line input: the prompt and "? " (the lead, "P ? " unless a row says otherwise) from
// `leadColumn` on, then the line, the cursor at its `cursorIndex`. Unless a row says
// otherwise, the text started on row 11, the rows above it and the cells before the
// prompt hold other text, and the old width was 80.
TEST(ResizePlan, LineInputIsDrawnAgainWhereItNowStarts) {
  struct Case {
    const char* name;
    Sizes sizes;
    int leadColumn;
    std::string line;
    int cursorIndex;
    Cursor now;
    std::string plan;
    bool onLastRow = false;
    std::string lead = "P ? ";
  };
  const std::string a100(100, 'a');
  // Its first row at 80 columns ends in blanks: 60 cells shown of the 80 written.
  const std::string blankEnded = std::string(56, 'a') + std::string(20, ' ') + std::string(24, 'b');
  const Case cases[] = {
      {"taller: nothing moves", {80, 80, 35}, 1, "abc", 3, {11, 8},
       "lead 11:1, text 11, blank through 11"},
      {"lower: the line moves up with the rows", {80, 80, 18}, 1, "abc", 3, {4, 8},
       "lead 4:1, text 4, blank through 4"},
      {"lower, the line's row put on the new last row: the screen scrolls up a row first",
       {80, 80, 18}, 1, "abc", 3, {18, 8}, "lead 17:1, text 17, blank through 17, after a scroll"},
      {"wider, the rows kept (xterm): the line stays", {80, 120, 25}, 1, a100, 100, {12, 25},
       "lead 11:1, text 11, blank through 12"},
      {"wider, the rows joined (VTE): the line starts on the cursor's row", {80, 120, 25}, 1,
       a100, 100, {11, 105}, "lead 11:1, text 11, blank through 11"},
      {"narrower, the rows kept and cut (xterm): the cursor on the line's second row",
       {80, 20, 25}, 1, a100, 100, {12, 20}, "lead 11:1, text 11, blank through 12"},
      {"narrower, the rows kept: the cursor cut back to the new last column", {100, 40, 25}, 1,
       std::string(75, 'a'), 75, {11, 40}, "lead 11:1, text 11, blank through 11"},
      {"narrower, each row wrapped anew (tmux): the first row in four, the cursor's in two",
       {80, 20, 25}, 1, a100, 100, {16, 5}, "lead 11:1, text 11, blank through 16"},
      {"narrower, one row wrapped anew in two (tmux, screen)", {80, 40, 25}, 1,
       std::string(50, 'a'), 50, {12, 15}, "lead 11:1, text 11, blank through 12"},
      {"narrower, the cursor on the line's first row: the same column either way, and below "
       "it the rows the old copy may take when wrapped anew",
       {80, 40, 25}, 1, a100, 0, {11, 5}, "lead 11:1, text 11, blank through 13"},
      {"narrower, wrapped anew (tmux) but the cursor's column as kept rows have it: taken as "
       "kept, the start a row low",
       {80, 60, 25}, 1, a100, 100, {13, 25}, "lead 12:1, text 12, blank through 13"},
      {"narrower, a row ending in blanks wrapped anew by what it shows (screen)", {80, 20, 25}, 1,
       blankEnded, 100, {15, 5}, "lead 11:1, text 11, blank through 15"},
      {"narrower, a row ending in blanks wrapped anew by the cells written (tmux): counted as "
       "what it shows, the start a row low",
       {80, 20, 25}, 1, blankEnded, 100, {16, 5}, "lead 12:1, text 12, blank through 16"},
      {"narrower, the rows kept: a row cut off before the prompt's start, which goes to the "
       "next row",
       {80, 40, 25}, 61, "ab", 2, {11, 40}, "lead 12:1, text 11, blank through 11"},
      {"narrower, wrapped anew (tmux): the prompt starts where its column wrapped to",
       {80, 40, 25}, 61, "ab", 2, {12, 27}, "lead 12:21, text 11, blank through 12"},
      {"held to the last row, narrower: it stays there", {80, 60, 25}, 1, "abcdefghij", 10,
       {25, 15}, "lead 25:1, text 25, blank through 25, on the last row", true},
      {"held to the last row, lower: on the new last row", {80, 80, 18}, 1, "abcdefghij", 10,
       {18, 15}, "lead 18:1, text 18, blank through 18, on the last row", true},
      {"held to the last row, taller: the rows added below it, it is held no more",
       {80, 80, 35}, 1, "abcdefghij", 10, {25, 15}, "lead 25:1, text 25, blank through 25",
       true},
      {"held to the last row, narrower, its row wrapped anew in two (tmux): still held there",
       {80, 40, 25}, 1, std::string(60, 'a'), 60, {25, 25},
       "lead 25:1, text 25, blank through 25, on the last row", true},
      {"narrower, wrapped anew (tmux), the prompt's cells on the first row all blank: that "
       "row counted as one, since what stands before the prompt is not known",
       {80, 40, 25}, 71, std::string(40, 'a'), 40, {14, 3}, "lead 13:31, text 12, blank through 14",
       false, std::string(10, ' ') + "? "},
  };
  for (const auto& c : cases) {
    const std::string cells = c.lead + c.line;
    ResizeView view = View(c.sizes, c.now, c.onLastRow);
    view.lineInput = true;
    view.leadColumn = c.leadColumn;
    view.cells = cells;
    view.cursorAt = static_cast<int>(c.lead.size()) + c.cursorIndex;
    const ResizePlan plan = PlanResize(view);
    EXPECT_EQ("lead " + std::to_string(plan.leadRow) + ":" + std::to_string(plan.leadColumn) +
                  ", text " + std::to_string(plan.textRow) + ", blank through " +
                  std::to_string(plan.blankThrough) + (plan.onLastRow ? ", on the last row" : "") +
                  AfterScroll(plan),
              c.plan)
        << c.name;
  }
}

}  // namespace
