// A PC text screen in memory: a grid of cells and a cursor, for the console layer's tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace test {

/// What the screen does with its rows when it gets narrower.
enum class Rewrap : unsigned char {
  kNone,     ///< each row keeps its cells up to the new width (xterm, the Linux console)
  kWritten,  ///< each row is wrapped anew at the new width, as a line of its own, up to
             ///< the last cell written into it since it was last blanked from its first
             ///< column (tmux)
  kShown,    ///< the same up to the last cell that is not blank (GNU screen)
};

class FakeScreen final : public platform::Screen {
 public:
  /// A blank screen with the cursor at (startRow, startColumn).
  explicit FakeScreen(int width = 80, int height = 25, int startRow = 1, int startColumn = 1,
                      Rewrap rewrap = Rewrap::kNone);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  bool TakeChange(platform::ScreenChange& change) override;
  void StartCursor(int& row, int& column) override;
  /// Throws std::out_of_range for cells outside the screen.
  void WriteCells(int row, int column, std::string_view text) override;
  void EraseCells(int row, int column) override;
  void ScrollUp(int top, int bottom) override;
  void PlaceCursor(int row, int column, bool visible) override;
  void SetCursorShape(platform::CursorShape shape) override { cursorShape = shape; }
  void Beep() override { ++beeps; }
  void Flush() override { ++flushes; }
  void Close() override { closed = true; }

  /// Row `row` (1-based), every cell.
  const std::string& Row(int row) const;
  /// Row `row` without its trailing blanks.
  std::string RowText(int row) const;
  /// Writes text into the cells directly, as if it had been there before the run.
  void Put(int row, int column, std::string_view text);
  /// Changes the size. A lower screen loses the rows below the cursor first and then
  /// rows at the top (the cursor moves up with the rest); a taller one gains blank rows
  /// at the bottom. A narrower one treats its rows by its Rewrap; when wrapping rows anew
  /// makes more rows than fit, the top ones are lost. The next TakeChange reports it.
  void Resize(int width, int height);
  /// The program was stopped and continued, and meanwhile another (a shell) wrote on
  /// the screen (with Put, say) and left the cursor at (row, column). The next
  /// TakeChange reports it.
  void Resume(int row, int column);

  int cursorRow = 0, cursorColumn = 0;
  bool cursorVisible = true;  // as a terminal has it before the run
  platform::CursorShape cursorShape = platform::CursorShape::kStart;
  int beeps = 0;
  int scrolls = 0;
  int flushes = 0;
  bool closed = false;

 private:
  void Narrow(int width);

  int width_, height_;
  int startRow_, startColumn_;
  Rewrap rewrap_;
  std::vector<std::string> rows_;
  std::vector<int> written_;  // per row: the last column written into since it was blanked
  bool resized_ = false;
  bool resumed_ = false;
};

}  // namespace test
