/*
 * Keeps a terminal screen in memory as rows of characters, with rows and columns counted from 1.
 * Drawing or placing the cursor outside it throws, so a test stops at the faulty call. Beside each
 * row goes the number of cells written in it, which must move with the row because rewrapping
 * depends on it. Resize and Resume only note that something happened; the program learns of it
 * through TakeChange.
 */
#include "support/fake_screen.h"

#include <algorithm>
#include <stdexcept>

namespace test {

FakeScreen::FakeScreen(int width, int height, int startRow, int startColumn, Rewrap rewrap)
    : cursorRow(startRow), cursorColumn(startColumn), width_(width), height_(height),
      startRow_(startRow), startColumn_(startColumn), rewrap_(rewrap),
      rows_(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), ' ')),
      written_(static_cast<std::size_t>(height), 0) {}

// Gives the position from construction, even after PlaceCursor has moved the cursor.
void FakeScreen::StartCursor(int& row, int& column) {
  row = startRow_;
  column = startColumn_;
}

void FakeScreen::WriteCells(int row, int column, std::string_view text) {
  // At width 80, three characters at column 78 just fit (78 + 3 - 1 = 80); a fourth throws.
  if (row < 1 || row > height_ || column < 1 ||
      column + static_cast<int>(text.size()) - 1 > width_) {
    throw std::out_of_range("cells outside the screen at row " + std::to_string(row) +
                            ", column " + std::to_string(column) + ": \"" +
                            std::string(text) + "\"");
  }
  Put(row, column, text);
}

void FakeScreen::EraseCells(int row, int column) {
  if (row < 1 || row > height_ || column < 1 || column > width_) {
    throw std::out_of_range("erase outside the screen at row " + std::to_string(row) +
                            ", column " + std::to_string(column));
  }
  auto& cells = rows_[static_cast<std::size_t>(row - 1)];
  cells.replace(static_cast<std::size_t>(column - 1), cells.size() - (column - 1),
                cells.size() - (column - 1), ' ');
  // Blanked from the first column the row is empty again; blanked from further right
  // the cells still count as written.
  if (column == 1) written_[static_cast<std::size_t>(row - 1)] = 0;
}

void FakeScreen::Put(int row, int column, std::string_view text) {
  rows_.at(static_cast<std::size_t>(row - 1))
      .replace(static_cast<std::size_t>(column - 1), text.size(), text);
  int& written = written_[static_cast<std::size_t>(row - 1)];
  // Blanks count as written too, and a shorter write further left never lowers the count: 3
  // characters at column 5 make it at least 7.
  written = std::max(written, column - 1 + static_cast<int>(text.size()));
}

void FakeScreen::ScrollUp(int top, int bottom) {
  if (top < 1 || bottom > height_ || top > bottom) throw std::out_of_range("scroll window");
  // Since r counts from 1, rows_[r] is the row below row r. The cursor stays where it is.
  for (int r = top; r < bottom; ++r) {
    rows_[r - 1] = rows_[r];
    written_[r - 1] = written_[r];
  }
  rows_[bottom - 1] = std::string(static_cast<std::size_t>(width_), ' ');
  written_[bottom - 1] = 0;
  ++scrolls;
}

void FakeScreen::PlaceCursor(int row, int column, bool visible) {
  if (row < 1 || row > height_ || column < 1 || column > width_) {
    throw std::out_of_range("cursor outside the screen at row " + std::to_string(row) +
                            ", column " + std::to_string(column));
  }
  cursorRow = row;
  cursorColumn = column;
  cursorVisible = visible;
}

void FakeScreen::Resize(int width, int height) {
  if (height < height_) {
    int needed = height_ - height;
    // Rows below the cursor go first, and only the rest goes off the top. From 25 rows to 18 with
    // the cursor on row 20, 5 go below and 2 above, leaving the cursor on row 18.
    const int below = std::min(needed, std::max(height_ - cursorRow, 0));
    rows_.erase(rows_.end() - below, rows_.end());
    written_.erase(written_.end() - below, written_.end());
    needed -= below;
    rows_.erase(rows_.begin(), rows_.begin() + needed);
    written_.erase(written_.begin(), written_.begin() + needed);
    cursorRow -= needed;
  } else {
    const std::string blank(static_cast<std::size_t>(width_), ' ');
    rows_.resize(static_cast<std::size_t>(height), blank);
    written_.resize(static_cast<std::size_t>(height), 0);
  }
  // Set before Narrow, which trims its result to the new height.
  height_ = height;
  if (width < width_ && rewrap_ != Rewrap::kNone) {
    Narrow(width);
  } else {
    // Without rewrapping, cells beyond a smaller width are lost; a wider screen only gains blanks
    // and does not rejoin rows wrapped earlier.
    for (auto& row : rows_) row.resize(static_cast<std::size_t>(width), ' ');
    for (auto& written : written_) written = std::min(written, width);
    cursorColumn = std::min(cursorColumn, width);
  }
  width_ = width;
  resized_ = true;
}

// Each row becomes as many rows of the new width as its cells need, the cursor going
// with its cell; what no longer fits goes off the top.
void FakeScreen::Narrow(int width) {
  std::vector<std::string> rows;
  std::vector<int> written;
  int newCursorRow = 1, newCursorColumn = 1;
  for (int r = 0; r < height_; ++r) {
    const std::string& cells = rows_[static_cast<std::size_t>(r)];
    int length = written_[static_cast<std::size_t>(r)];
    // In this mode trailing blanks do not count, even if they were written; otherwise the written
    // count decides.
    if (rewrap_ == Rewrap::kShown) {
      const auto last = cells.find_last_not_of(' ');
      length = last == std::string::npos ? 0 : static_cast<int>(last) + 1;
    }
    const bool hasCursor = r + 1 == cursorRow;
    // Rounds up: 100 cells at width 40 make 3 rows, of 40, 40 and 20. An empty row still takes
    // one.
    int count = std::max(1, (length + width - 1) / width);
    if (hasCursor) {
      // The cursor may stand beyond the text, so its row must exist too. Column 50 at width 40
      // becomes column 10 of the second part.
      count = std::max(count, (cursorColumn - 1) / width + 1);
      newCursorRow = static_cast<int>(rows.size()) + (cursorColumn - 1) / width + 1;
      newCursorColumn = (cursorColumn - 1) % width + 1;
    }
    for (int k = 0; k < count; ++k) {
      std::string part = cells.substr(std::min<std::size_t>(cells.size(), k * width), width);
      part.resize(static_cast<std::size_t>(width), ' ');
      rows.push_back(part);
      written.push_back(std::clamp(length - k * width, 0, width));
    }
  }
  // Each old row yields at least one, so exactly height_ rows remain after this.
  const int lost = std::max(0, static_cast<int>(rows.size()) - height_);
  rows_.assign(rows.begin() + lost, rows.end());
  written_.assign(written.begin() + lost, written.end());
  cursorRow = newCursorRow - lost;
  cursorColumn = newCursorColumn;
}

void FakeScreen::Resume(int row, int column) {
  cursorRow = row;
  cursorColumn = column;
  resumed_ = true;
}

// Several resizes before one call are reported as a single change, with the latest cursor
// position.
bool FakeScreen::TakeChange(platform::ScreenChange& change) {
  if (!resized_ && !resumed_) return false;
  change = {cursorRow, cursorColumn, resumed_};
  resized_ = resumed_ = false;
  return true;
}

const std::string& FakeScreen::Row(int row) const {
  return rows_.at(static_cast<std::size_t>(row - 1));
}

std::string FakeScreen::RowText(int row) const {
  const std::string& cells = Row(row);
  // In a blank row find_last_not_of gives npos, and adding 1 wraps to 0, so the text is empty.
  return cells.substr(0, cells.find_last_not_of(' ') + 1);
}

}  // namespace test
