#include "support/fake_screen.h"

#include <algorithm>
#include <stdexcept>

namespace test {

FakeScreen::FakeScreen(int width, int height, int startRow, int startColumn)
    : cursorRow(startRow), cursorColumn(startColumn), width_(width), height_(height),
      startRow_(startRow), startColumn_(startColumn),
      rows_(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), ' ')) {}

void FakeScreen::StartCursor(int& row, int& column) {
  row = startRow_;
  column = startColumn_;
}

void FakeScreen::WriteCells(int row, int column, std::string_view text) {
  if (row < 1 || row > height_ || column < 1 ||
      column + static_cast<int>(text.size()) - 1 > width_) {
    throw std::out_of_range("cells outside the screen at row " + std::to_string(row) +
                            ", column " + std::to_string(column) + ": \"" +
                            std::string(text) + "\"");
  }
  Put(row, column, text);
}

void FakeScreen::Put(int row, int column, std::string_view text) {
  rows_.at(static_cast<std::size_t>(row - 1))
      .replace(static_cast<std::size_t>(column - 1), text.size(), text);
}

void FakeScreen::ScrollUp(int top, int bottom) {
  if (top < 1 || bottom > height_ || top > bottom) throw std::out_of_range("scroll window");
  for (int r = top; r < bottom; ++r) rows_[r - 1] = rows_[r];
  rows_[bottom - 1] = std::string(static_cast<std::size_t>(width_), ' ');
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
  for (auto& row : rows_) row.resize(static_cast<std::size_t>(width), ' ');
  const std::string blank(static_cast<std::size_t>(width), ' ');
  if (height < height_) {
    int needed = height_ - height;
    const int below = std::min(needed, std::max(height_ - cursorRow, 0));
    rows_.erase(rows_.end() - below, rows_.end());
    needed -= below;
    rows_.erase(rows_.begin(), rows_.begin() + needed);
    cursorRow -= needed;
  } else {
    rows_.resize(static_cast<std::size_t>(height), blank);
  }
  width_ = width;
  height_ = height;
  cursorColumn = std::min(cursorColumn, width);
  resized_ = true;
}

bool FakeScreen::TakeResize(int& row, int& column) {
  if (!resized_) return false;
  resized_ = false;
  row = cursorRow;
  column = cursorColumn;
  return true;
}

const std::string& FakeScreen::Row(int row) const {
  return rows_.at(static_cast<std::size_t>(row - 1));
}

std::string FakeScreen::RowText(int row) const {
  const std::string& cells = Row(row);
  return cells.substr(0, cells.find_last_not_of(' ') + 1);
}

}  // namespace test
