// The PC text screen on a terminal whose terminfo entry places the cursor and sets the
// scrolling region the ANSI way (TerminalCapabilities::addressable): everything sent is
// one of the entry's strings.
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "platform/code_page.h"
#include "platform/posix/terminal/terminal_posix.h"

namespace platform::posix {
namespace {

// Cursor addressing (CUP), the entry's cup.
std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

class TerminalScreen final : public Screen {
 public:
  explicit TerminalScreen(ScreenSetup setup)
      : setup_(std::move(setup)), caps_(setup_.capabilities), width_(setup_.width),
        height_(setup_.height), rows_(setup_.rows), changesSeen_(ChangeCount()),
        resumesSeen_(ResumeCount()) {
    NoteCursor(setup_.row, setup_.column, changesSeen_);
    RememberRestore();
    // Text in the terminal's own default colours, and no wrap of its own where the
    // terminal can be told so: the console layer wraps, and a write into the last
    // column must not move the cursor on.
    pending_ = caps_.normalAttributes + caps_.noAutoMargins;
  }

  ~TerminalScreen() override { Close(); }

  int Width() const override { return width_; }
  int Height() const override { return height_; }

  bool TakeChange(ScreenChange& change) override {
    // One atomic load when nothing has changed.
    const unsigned count = ChangeCount();
    if (count == changesSeen_) return false;
    changesSeen_ = count;
    const unsigned resumes = ResumeCount();
    const bool resumed = resumes != resumesSeen_;
    resumesSeen_ = resumes;
    int width = width_, height = height_, rows = rows_;
    winsize size{};
    if (ioctl(setup_.fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      width = std::min<int>(size.ws_col, kLargestSide);
      height = std::clamp<int>(size.ws_row, 2, kLargestSide);
      rows = size.ws_row;
    }
    if (!resumed && width == width_ && height == height_) return false;
    if (resumed) {
      // The stop put the terminal back as it was found: the program's own settings go
      // out again, and its cursor is in the terminal's normal shape, shown.
      pending_ += caps_.normalAttributes + caps_.noAutoMargins;
      shape_ = CursorShape::kStart;
      visibleKnown_ = false;
    }
    // What was drawn for the old size goes out before the question about the new one.
    Flush();
    width_ = width;
    height_ = height;
    rows_ = rows;
    // Terminals let the whole screen scroll again when their size changes.
    regionTop_ = regionBottom_ = 0;
    int row = cursorKnown_ ? cursorRow_ : setup_.row;
    int column = cursorKnown_ ? cursorColumn_ : setup_.column;
    if (setup_.askCursor) setup_.askCursor(row, column);
    row = std::clamp(row, 1, height_);
    column = std::clamp(column, 1, width_);
    cursorKnown_ = true;
    cursorRow_ = row;
    cursorColumn_ = column;
    NoteCursor(row, column, changesSeen_);
    RememberRestore();
    change = {row, column, resumed};
    return true;
  }

  void StartCursor(int& row, int& column) override {
    row = setup_.row;
    column = setup_.column;
  }

  void WriteCells(int row, int column, std::string_view text) override {
    pending_ += CursorTo(row, column);
    pending_ += TerminalGlyphs(text, setup_.utf8);
    cursorKnown_ = false;  // the terminal's cursor now stands behind the text
  }

  void EraseCells(int row, int column) override {
    pending_ += CursorTo(row, column);
    if (!caps_.clearToEnd.empty()) {
      pending_ += caps_.clearToEnd;
    } else {
      pending_ += std::string(static_cast<std::size_t>(width_ - column + 1), ' ');
    }
    cursorKnown_ = false;
  }

  void ScrollUp(int top, int bottom) override {
    // A terminal lets its whole screen scroll again when its size changes, and a stop
    // puts it back so, also when the change is not taken yet: the region is set again
    // after any.
    const unsigned changes = ChangeCount();
    if (top != regionTop_ || bottom != regionBottom_ || changes != regionChanges_) {
      // Scrolling region: only these rows move. Setting it homes the cursor.
      pending_ += caps_.ScrollRegion(top, bottom);
      regionTop_ = top;
      regionBottom_ = bottom;
      regionChanges_ = changes;
    }
    // Index on the region's last row scrolls the region up by one row.
    pending_ += CursorTo(bottom, 1) + caps_.index;
    cursorKnown_ = false;
  }

  void PlaceCursor(int row, int column, bool visible) override {
    if (!cursorKnown_ || row != cursorRow_ || column != cursorColumn_) {
      pending_ += CursorTo(row, column);
    }
    // A terminal that cannot show its cursor again is never told to hide it.
    if (!caps_.hideCursor.empty() && (!visibleKnown_ || visible != visible_)) {
      pending_ += visible ? caps_.showCursor : caps_.hideCursor;
      visible_ = visible;
      visibleKnown_ = true;
    }
    cursorKnown_ = true;
    cursorRow_ = row;
    cursorColumn_ = column;
    NoteCursor(row, column, changesSeen_);
  }

  void SetCursorShape(CursorShape shape) override {
    if (shape == shape_) return;
    const CursorShape was = shape_;
    shape_ = shape;
    if (!caps_.normalCursor.empty()) {
      switch (shape) {
        case CursorShape::kStart: pending_ += caps_.normalCursor; break;
        case CursorShape::kUnderline: pending_ += caps_.underlineCursor; break;
        case CursorShape::kBlock: pending_ += caps_.blockCursor; break;
      }
      if (!shapeChanged_) {
        shapeChanged_ = true;
        RememberRestore();  // the end puts the normal shape back
      }
      return;
    }
    // Without shapes, insert mode shows the cursor very visibly (the Linux console makes
    // it a block), where the terminal has that and can show it normally again.
    if (caps_.veryVisibleCursor.empty() || caps_.showCursor.empty()) return;
    const bool veryVisible = shape == CursorShape::kBlock;
    if (veryVisible == (was == CursorShape::kBlock)) return;
    pending_ += veryVisible ? caps_.veryVisibleCursor : caps_.showCursor;
    // Both also show the cursor.
    visible_ = true;
    visibleKnown_ = true;
  }

  void Beep() override { pending_ += '\a'; }

  void Flush() override {
    if (pending_.empty()) return;
    // A terminal that went away ends the run through SIGHUP; nothing to do here.
    WriteAll(setup_.fd, pending_);
    pending_.clear();
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    Flush();
    RestoreScreen();
  }

 private:
  // Tells the signal handlers (and Close) how to put the screen back as things stand:
  // the whole screen scrolling, the cursor where the last output left it, and then
  // lines that wrap at the right edge again, default attributes, the terminal's normal
  // cursor shape if it was changed, and the cursor shown.
  void RememberRestore() {
    std::string after = caps_.autoMargins + caps_.normalAttributes;
    if (shapeChanged_) after += caps_.normalCursor;
    after += caps_.showCursor;
    RememberScreen(setup_.fd, {rows_, after, caps_.saveCursor, caps_.restoreCursor});
  }

  ScreenSetup setup_;
  const TerminalCapabilities& caps_;
  int width_, height_, rows_;
  unsigned changesSeen_, resumesSeen_;
  std::string pending_;
  int regionTop_ = 0, regionBottom_ = 0;
  unsigned regionChanges_ = 0;  // ChangeCount() when the region was set
  bool cursorKnown_ = false;
  int cursorRow_ = 0, cursorColumn_ = 0;
  bool visibleKnown_ = false, visible_ = false;
  CursorShape shape_ = CursorShape::kStart;
  bool shapeChanged_ = false;
  bool closed_ = false;
};

}  // namespace

std::string TerminalGlyphs(std::string_view cells, bool utf8) {
  return Cp437Glyphs(cells, utf8);
}

std::unique_ptr<Screen> MakeTerminalScreen(ScreenSetup setup) {
  return std::make_unique<TerminalScreen>(std::move(setup));
}

}  // namespace platform::posix
