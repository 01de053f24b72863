// The PC text screen as the console layer sees it: cells addressed by row and column
// (1-based), a cursor with a shape, a window that scrolls by one row, and a bell.
#pragma once

#include <string_view>

namespace platform {

enum class CursorShape : unsigned char {
  kStart,      ///< the shape found at start
  kUnderline,  ///< the line editor in overwrite mode
  kBlock,      ///< the line editor in insert mode
};

/// What TakeChange found.
struct ScreenChange {
  /// Where the cursor stands now, within the screen's size now.
  int row = 1, column = 1;
  /// The program was stopped and has been continued: the terminal was another
  /// program's meanwhile (the shell's), and what it shows is not known.
  bool resumed = false;
};

class Screen {
 public:
  virtual ~Screen() = default;

  /// Columns and rows: taken when the screen is opened, and again by TakeChange.
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  /// Takes a change of the terminal's size, or a continue after a stop, that came since
  /// the last call, if any, and then returns true: Width() and Height() give the size now
  /// and `change` where the cursor stands (a terminal may move its rows when its size
  /// changes). The cursor's shape and visibility stay as they were.
  virtual bool TakeChange(ScreenChange& change) = 0;
  /// Where the cursor stood when the screen was opened.
  virtual void StartCursor(int& row, int& column) = 0;

  /// Writes code page 437 characters into the cells from (row, column) on, in the
  /// normal attribute. The text stays within the row: column + size - 1 <= Width().
  virtual void WriteCells(int row, int column, std::string_view text) = 0;
  /// Blanks the cells from (row, column) to the end of the row.
  virtual void EraseCells(int row, int column) = 0;
  /// Scrolls rows top..bottom up by one: row top is lost, row bottom becomes blank.
  virtual void ScrollUp(int top, int bottom) = 0;
  /// Puts the cursor at (row, column), shown or hidden.
  virtual void PlaceCursor(int row, int column, bool visible) = 0;
  virtual void SetCursorShape(CursorShape shape) = 0;
  /// Rings the bell.
  virtual void Beep() = 0;
  /// Sends what the operations since the last Flush have drawn. Operations may be
  /// gathered until then; the console layer flushes before it returns to its caller.
  virtual void Flush() = 0;
  /// Puts the screen back as it was found: the window, the cursor shape and visibility;
  /// the cursor stays where the last PlaceCursor put it.
  virtual void Close() = 0;
};

}  // namespace platform
