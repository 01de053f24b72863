// The PC text screen on a terminal that speaks xterm's escape sequences (xterm, tmux,
// screen, the Linux console, VTE and most others).
#include <array>
#include <string>

#include "platform/code_page.h"
#include "platform/terminal_posix.h"

namespace platform::posix {
namespace {

// The glyphs of code page 437 for the control characters 0 to 31, as UTF-8.
constexpr std::array<const char*, 32> kControlGlyphs = {
    " ",      "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",  // 00
    "\u25D8", "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",  // 08
    "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",  // 10
    "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC",  // 18
};
constexpr const char* kDeleteGlyph = "\u2302";  // 127

std::string CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

class TerminalScreen final : public Screen {
 public:
  TerminalScreen(int fd, int width, int height, int row, int column, bool utf8)
      : fd_(fd), width_(width), height_(height), startRow_(row), startColumn_(column),
        utf8_(utf8) {
    RememberScreen(fd_);
    NoteCursor(row, column);
    // Text in the terminal's own default colours, and no wrap of its own: the console
    // layer wraps, and a write into the last column must not move the cursor on.
    pending_ = "\x1b[0m\x1b[?7l";
  }

  ~TerminalScreen() override { Close(); }

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void StartCursor(int& row, int& column) override {
    row = startRow_;
    column = startColumn_;
  }

  void WriteCells(int row, int column, std::string_view text) override {
    pending_ += CursorTo(row, column);
    pending_ += TerminalGlyphs(text, utf8_);
    cursorKnown_ = false;  // the terminal's cursor now stands behind the text
  }

  void ScrollUp(int top, int bottom) override {
    if (top != regionTop_ || bottom != regionBottom_) {
      // Scrolling region: only these rows move. Setting it homes the cursor.
      pending_ += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
      regionTop_ = top;
      regionBottom_ = bottom;
    }
    // Index (ESC D) on the region's last row scrolls the region up by one row.
    pending_ += CursorTo(bottom, 1) + "\x1b" "D";
    cursorKnown_ = false;
  }

  void PlaceCursor(int row, int column, bool visible) override {
    if (!cursorKnown_ || row != cursorRow_ || column != cursorColumn_) {
      pending_ += CursorTo(row, column);
    }
    if (!visibleKnown_ || visible != visible_) {
      pending_ += visible ? "\x1b[?25h" : "\x1b[?25l";  // show or hide the cursor
      visible_ = visible;
      visibleKnown_ = true;
    }
    cursorKnown_ = true;
    cursorRow_ = row;
    cursorColumn_ = column;
    NoteCursor(row, column);
  }

  void SetCursorShape(CursorShape shape) override {
    if (shape == shape_) return;
    shape_ = shape;
    switch (shape) {
      case CursorShape::kStart: pending_ += "\x1b[0 q"; break;      // terminal's default
      case CursorShape::kUnderline: pending_ += "\x1b[3 q"; break;  // blinking underline
      case CursorShape::kBlock: pending_ += "\x1b[1 q"; break;      // blinking block
    }
  }

  void Beep() override { pending_ += '\a'; }

  void Flush() override {
    if (pending_.empty()) return;
    // A terminal that went away ends the run through SIGHUP; nothing to do here.
    WriteAll(fd_, pending_);
    pending_.clear();
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    Flush();
    RestoreScreen();
  }

 private:
  int fd_;
  int width_, height_, startRow_, startColumn_;
  bool utf8_;
  std::string pending_;
  int regionTop_ = 0, regionBottom_ = 0;
  bool cursorKnown_ = false;
  int cursorRow_ = 0, cursorColumn_ = 0;
  bool visibleKnown_ = false, visible_ = false;
  CursorShape shape_ = CursorShape::kStart;
  bool closed_ = false;
};

}  // namespace

std::string TerminalGlyphs(std::string_view cells, bool utf8) {
  std::string out;
  out.reserve(cells.size());
  for (char c : cells) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += utf8 ? (byte == 0x7F ? kDeleteGlyph : kControlGlyphs[byte]) : "?";
    } else if (byte < 0x80) {
      out += c;
    } else if (utf8) {
      out += Cp437ToUtf8(std::string_view(&c, 1));
    } else {
      out += byte < 0xA0 ? '?' : c;
    }
  }
  return out;
}

std::unique_ptr<Screen> MakeTerminalScreen(int fd, int width, int height, int row,
                                           int column, bool utf8) {
  return std::make_unique<TerminalScreen>(fd, width, height, row, column, utf8);
}

}  // namespace platform::posix
