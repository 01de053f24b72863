// The console layer. The cursor is tracked here, in ConsoleState; the screen is told
// only what to draw. With standard output redirected, text goes out as bytes instead,
// and with standard input redirected, keys are the bytes read.
#include "console/console.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console_platform.h"
#include "console/line_editor.h"
#include "console/reply_rule.h"

namespace {

struct ConsoleState {
  std::uint8_t screenWidth = 80;
  std::uint8_t screenHeight = 25;
  std::uint8_t windowTop = 1;
  std::uint8_t windowBottom = 24;
  // Wider than the 8 bits of the screen's size: the column runs to screenWidth + 1,
  // which is 256 on a screen 255 columns wide.
  int row = 1;
  int column = 1;
  bool cursorVisible = false;
  std::uint16_t endStatus = 0;
};

constexpr std::size_t kFitLimit = 256;  // a text this long never counts as fitting
constexpr std::size_t kGatherLimit = 4096;
constexpr std::uint16_t kBreakStatus = 0xFFFF;
constexpr std::uint16_t kMoveOutOfBounds = 5;
constexpr std::uint16_t kInputPastEnd = 62;
constexpr const char* kCodeLocation = "0000:0000";

struct NumberRange {
  std::uint16_t first, last;
};

// The error numbers that have a report of their own, "Error nn occurred".
constexpr NumberRange kReportedNumbers[] = {
    {2, 7}, {9, 11}, {13, 14}, {16, 16}, {19, 20}, {24, 25},
    {27, 27}, {39, 40}, {50, 59}, {61, 64}, {67, 76},
};

// Everything the layer keeps between its operations, for one run: OpenConsoleOn sets it
// afresh as a whole.
struct ConsoleRun {
  ConsolePlatform io;
  ConsoleState state;
  bool opened = false;
  bool screenTouched = false;        // the first screen access has been made
  bool scrollAtFirstAccess = false;  // the run started on the last row
  bool closing = false;
  bool outputFailed = false;
  bool skipLineFeed = false;  // the last line input was accepted by a CR
  std::string gathered;       // redirected output not written yet
  // Rows the driver took from CursorRow name the rows as they were then. When the
  // terminal has changed its size since, a row moves by rowShift, and the last row of
  // that time (heightAtCursorRow) is the last row now.
  bool rowsFromBefore = false;
  int rowShift = 0;
  int heightAtCursorRow = 25;
};

ConsoleRun run;

// main opens the console on the real terminal before anything is printed; a call
// before that is a fault of the program, not a state to recover from.
void EnsureOpen() {
  if (!run.opened) std::abort();
}

[[noreturn]] void CloseConsole();

[[noreturn]] void ExitProcess() {
  run.io.system->Exit(0);
  std::abort();  // an Exit that came back would be a broken stand-in
}

void SendGathered() {
  if (run.gathered.empty()) return;
  if (run.outputFailed) {
    run.gathered.clear();
    return;
  }
  const bool written = run.io.system->WriteOutput(1, run.gathered);
  run.gathered.clear();
  if (!written) {
    run.outputFailed = true;
    FatalError(kOutputFailed);
  }
}

void Gather(std::string_view bytes) {
  run.gathered += bytes;
  if (run.gathered.size() >= kGatherLimit) SendGathered();
}

// Every operation ends here: nothing stays buffered between the layer and the screen.
void Finish() {
  if (run.io.screen) run.io.screen->Flush();
}

void TouchScreen() {
  if (!run.io.screen || run.screenTouched) return;
  run.screenTouched = true;
  if (run.scrollAtFirstAccess) run.io.screen->ScrollUp(run.state.windowTop, run.state.windowBottom);
}

void PlaceCursor() {
  if (!run.io.screen) return;
  // Past the right edge the cursor stays on the last column.
  run.io.screen->PlaceCursor(run.state.row, std::min<int>(run.state.column, run.state.screenWidth),
                         run.state.cursorVisible);
}

void Beep() {
  if (run.io.screen) run.io.screen->Beep();
}

void LineEnd() {
  if (!run.io.screen) Gather("\r\n");
  run.state.column = 1;
  if (run.state.row < run.state.windowBottom) {
    ++run.state.row;
    return;
  }
  // From the window's last row, and from the last screen row below the window.
  run.state.row = run.state.windowBottom;
  if (run.io.screen) run.io.screen->ScrollUp(run.state.windowTop, run.state.windowBottom);
}

// The output rule without its fit step: characters at the cursor, wrapping at the right
// edge, CR as a line end.
void WriteCharacters(std::string_view text) {
  while (!text.empty()) {
    if (text.front() == '\r') {
      LineEnd();
      text.remove_prefix(1);
      continue;
    }
    const std::size_t stretch = std::min(text.find('\r'), text.size());
    if (!run.io.screen) {
      Gather(text.substr(0, stretch));
      text.remove_prefix(stretch);
      continue;
    }
    if (run.state.column > run.state.screenWidth) LineEnd();
    const std::size_t room = run.state.screenWidth - run.state.column + 1;
    const std::size_t count = std::min(stretch, room);
    run.io.screen->WriteCells(run.state.row, run.state.column, text.substr(0, count));
    run.state.column += static_cast<int>(count);
    text.remove_prefix(count);
  }
}

// The whole output rule.
void WriteText(std::string_view text) {
  if (text.empty()) return;
  TouchScreen();
  const bool fits = text.size() < kFitLimit &&
                    run.state.column - 1 + static_cast<int>(text.size()) <= run.state.screenWidth;
  if (run.io.screen && !fits && run.state.column != 1) LineEnd();
  WriteCharacters(text);
  PlaceCursor();
}

std::string FatalReport(std::uint16_t number) {
  std::string message = "Unprintable error";
  if (number == kOutputFailed || number == kInputFailed) {
    message = "Internal error";
  } else {
    for (const auto& range : kReportedNumbers) {
      if (number >= range.first && number <= range.last) {
        message = "Error 00 occurred";
        message[6] = static_cast<char>('0' + number / 10);
        message[7] = static_cast<char>('0' + number % 10);
      }
    }
  }
  return message + " in " + "module " + kModuleName + " at address " + kCodeLocation;
}

// Reads a byte of redirected input; a failed read is the layer's own fatal error.
platform::ReadResult ReadInputByte(unsigned char& byte) {
  SendGathered();
  const platform::ReadResult result = run.io.system->ReadInput(byte);
  if (result == platform::ReadResult::kFailed) FatalError(kInputFailed);
  return result;
}

// Where the edited line stands on the screen: the prompt and "? " (the lead), then the
// line. Both may run over several rows; scrolling moves their start up.
struct EditPlace {
  int startRow = 1;     // where the lead starts
  int startColumn = 1;
  std::string lead;
  // A line started on the last screen row, below the window, cannot wrap: it is held
  // to the rest of that row.
  bool onLastRow = false;
};

// Cells from column 1 of the start row to the line's character `index`.
int Position(const EditPlace& place, int index) {
  return place.startColumn - 1 + static_cast<int>(place.lead.size()) + index;
}

void Locate(const EditPlace& place, int index, int& row, int& column) {
  const int width = run.state.screenWidth;
  const int position = Position(place, index);
  if (place.onLastRow) {
    row = place.startRow;
    column = std::min(position, width - 1) + 1;
    return;
  }
  row = place.startRow + position / width;
  column = position % width + 1;
}

// Scrolls the window until the cell of `index` lies within it; the number of scrolls.
int KeepOnScreen(EditPlace& place, int index) {
  if (place.onLastRow) return 0;
  int row, column;
  Locate(place, index, row, column);
  int scrolls = 0;
  while (row > run.state.windowBottom) {
    run.io.screen->ScrollUp(run.state.windowTop, run.state.windowBottom);
    --place.startRow;
    --row;
    ++scrolls;
  }
  return scrolls;
}

void DrawLine(const EditPlace& place, const EditLine& line, int from, int to) {
  for (int i = from; i < to;) {
    int row, column;
    Locate(place, i, row, column);
    const int count = std::min(to - i, run.state.screenWidth - column + 1);
    // Rows scrolled off the top of the window (a line longer than the window) are gone.
    if (row >= run.state.windowTop) {
      std::string cells;
      for (int k = i; k < i + count; ++k) cells += k < line.editLength ? line.editText[k] : ' ';
      run.io.screen->WriteCells(row, column, cells);
    }
    i += count;
  }
}

void ShowEditCursor(const EditPlace& place, const EditLine& line) {
  int row, column;
  Locate(place, line.cursorIndex, row, column);
  run.io.screen->SetCursorShape(line.insertMode ? platform::CursorShape::kBlock
                                            : platform::CursorShape::kUnderline);
  run.io.screen->PlaceCursor(std::max<int>(row, run.state.windowTop), column, true);
}

// Puts the layer's cursor behind the line's last character, past the right edge when
// that character is in the last column.
void MoveBehindLine(const EditPlace& place, const EditLine& line) {
  const int width = run.state.screenWidth;
  const int position = Position(place, line.editLength);
  if (place.onLastRow) {
    run.state.row = place.startRow;
    run.state.column = position + 1;
  } else if (line.editLength > 0 && position % width == 0) {
    run.state.row = place.startRow + position / width - 1;
    run.state.column = width + 1;
  } else {
    run.state.row = place.startRow + position / width;
    run.state.column = position % width + 1;
  }
  run.state.row = std::max<int>(run.state.row, run.state.windowTop);
}

// The lead and the line as cells, from the lead's start: `at` counts from there.
char CellOf(const EditPlace& place, const EditLine& line, int at) {
  const int leadLength = static_cast<int>(place.lead.size());
  if (at < leadLength) return place.lead[at];
  return at - leadLength < line.editLength ? line.editText[at - leadLength] : ' ';
}

// Draws the lead and the line again from the lead's start at the screen's width, and
// blanks the window's rows below them down to `blankThrough`. A row that is the line's
// alone is blanked before it is drawn: a terminal that wraps rows anew when it gets
// narrower then knows the row holds only what is drawn now.
void RedrawWhole(EditPlace& place, const EditLine& line, int blankThrough) {
  blankThrough -= KeepOnScreen(place, line.editLength);
  const int width = run.state.screenWidth;
  const int cells = static_cast<int>(place.lead.size()) + line.editLength;
  const int rows = place.onLastRow ? 1 : (place.startColumn - 1 + cells - 1) / width + 1;
  int at = 0;  // from the lead's start
  for (int r = 0; r < rows; ++r) {
    const int row = place.startRow + r;
    const int first = r == 0 ? place.startColumn : 1;
    const int count = std::min(cells - at, width - first + 1);
    if (row >= run.state.windowTop && (place.onLastRow || row <= run.state.windowBottom)) {
      std::string text;
      for (int k = 0; k < count; ++k) text += CellOf(place, line, at + k);
      if (first == 1) run.io.screen->EraseCells(row, 1);
      run.io.screen->WriteCells(row, first, text);
      if (first != 1 && first + count <= width) run.io.screen->EraseCells(row, first + count);
    }
    at += count;
  }
  if (place.onLastRow) return;
  for (int row = std::max<int>(place.startRow + rows, run.state.windowTop);
       row <= std::min<int>(blankThrough, run.state.windowBottom); ++row) {
    run.io.screen->EraseCells(row, 1);
  }
}

// The rows a row of `length` cells takes at `width` on a terminal that wraps each row
// anew (an empty row stays a row).
int RowsAt(int length, int width) { return std::max(1, (length + width - 1) / width); }

// Takes a change of the terminal's size, if one came: the window becomes rows 1 to
// height - 1 of the new size and the last row lies outside it; the cursor goes on from
// where the terminal now has it. During a line input (`place` and `line` set) the
// prompt and the line are drawn again. The same after a stop. True when either came.
//
// What a terminal does with its rows when it gets narrower differs: some keep each row
// and cut it at the new width (xterm, the Linux console), others wrap each row anew, as
// a line of its own (tmux, screen). Where the terminal has put the cursor tells the
// two apart, except when both would put it in the same column; the rows are then taken
// as kept, which puts the start of the text the cursor is in as low as it can be: what
// stands above that text is never drawn over, and on a terminal that wrapped the rows
// anew the first rows of the old copy remain above the new one.
bool FollowChange(EditPlace* place, const EditLine* line) {
  if (!run.io.screen) return false;
  platform::ScreenChange change;
  if (!run.io.screen->TakeChange(change)) return false;
  int row = change.row, column = change.column;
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
  // The text the cursor is in, as drawn at the old width from column 1 of `lineRow`:
  // `cells` cells from there to the cursor, `endCells` to the text's end. Without a line
  // input it is the cursor's row up to the cursor.
  int lineRow = run.state.row;
  int cells = std::min<int>(run.state.column, oldWidth) - 1;
  int endCells = cells;
  bool wasOnLast = run.state.row == oldHeight;
  if (place) {
    lineRow = place->startRow;
    cells = Position(*place, line->cursorIndex);
    endCells = Position(*place, line->editLength);
    wasOnLast = place->onLastRow;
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
    if (!place) return length;
    const int before = r == 0 ? place->startColumn - 1 : 0;
    const int from = r * oldWidth - (place->startColumn - 1);  // from the lead's start
    while (length > before && CellOf(*place, *line, from + length - 1) == ' ') --length;
    return length > before ? length : 0;
  };
  // The cursor's row within the text as the terminal shows it now; and how many rows
  // below the cursor may still show the old copy of the text.
  int rowsIn = cursorRow;
  bool rowsWrapped = false;
  int rowsBelow = std::max(lastRow - cursorRow, 0);
  // The cursor is where a terminal that kept its rows puts it.
  bool cursorAsKept = column == std::min(cursorCell + 1, width);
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
  if (!wasOnLast && row == height) {
    // The terminal put the cursor's row on its last row, below the window: the whole
    // screen moves up a row, so that it stands at the window's bottom again.
    run.io.screen->ScrollUp(1, height);
    --row;
    --start;
  }
  run.rowShift += start - lineRow;
  run.rowsFromBefore = true;
  if (place) {
    const int leadCell = place->startColumn - 1;
    if (rowsWrapped) {
      // The first row was wrapped too: the prompt starts on one of its rows.
      place->startRow = start + leadCell / width;
      place->startColumn = leadCell % width + 1;
    } else if (leadCell >= width && !wasOnLast) {
      // A kept row cut off before the prompt's start: it starts on the next row.
      place->startRow = start + 1;
      place->startColumn = 1;
    } else {
      place->startRow = start;
      place->startColumn = std::min(place->startColumn, width);
    }
    place->onLastRow = wasOnLast && row == height;
    RedrawWhole(*place, *line, row + rowsBelow);
    return true;
  }
  const bool pastTheEdge = run.state.column > oldWidth;
  run.state.row = row;
  if (!cursorAsKept) {
    // Where the terminal has put the cursor the text ends.
    run.state.column = std::min(column + (pastTheEdge ? 1 : 0), width + 1);
  } else if (run.state.column > width) {
    run.state.column = width + 1;  // the text runs to the new edge: the next goes below
  }
  PlaceCursor();
  return true;
}

// The next key for the line editor; false at the end of the input, where the line can
// never be finished. A change of the terminal's size meanwhile redraws the line.
bool NextEditKey(platform::Key& key, EditPlace& place, const EditLine& line) {
  if (run.io.keyboard) {
    SendGathered();
    for (;;) {
      if (FollowChange(&place, &line)) {
        ShowEditCursor(place, line);
        Finish();
      }
      if (run.io.keyboard->KeyWaiting()) break;
      if (run.io.keyboard->InputEnded()) return false;
      run.io.keyboard->WaitForKey();
    }
    key = run.io.keyboard->TakeKey();
    return true;
  }
  for (;;) {
    if (FollowChange(&place, &line)) {
      ShowEditCursor(place, line);
      Finish();
    }
    unsigned char byte = 0;
    if (ReadInputByte(byte) == platform::ReadResult::kEnd) return false;
    // Files written on Linux end lines with LF, on DOS with CR LF: either accepts the
    // line, and the LF of a CR LF is not taken for an empty line of its own.
    const bool skip = run.skipLineFeed && byte == '\n';
    run.skipLineFeed = false;
    if (skip) continue;
    if (byte == '\r') run.skipLineFeed = true;
    key = platform::CharacterKey(byte == '\n' ? '\r' : byte);
    return true;
  }
}

[[noreturn]] void Break() {
  if (run.io.keyboard) run.io.keyboard->FlushKeys();
  WriteCharacters("*Break*");
  PlaceCursor();
  run.state.endStatus = kBreakStatus;
  CloseConsole();
}

// Edits one line from the cursor until Enter and returns it; the cursor is then at the
// start of the row below the line. `lead` is the prompt and "? " written just before,
// from column `leadColumn` on. A break ends the program.
std::string EditOneLine(std::string lead, int leadColumn) {
  EditLine line;
  EditEffect effect;
  EditPlace place;
  int limit = kEditLimit;
  if (run.io.screen) {
    if (run.state.column > run.state.screenWidth) LineEnd();
    const int width = run.state.screenWidth;
    // A prompt that starts past the right edge starts on the next row; one with a line
    // end in it starts anew behind it.
    int leadStart = leadColumn > width ? 0 : leadColumn - 1;
    if (const auto cr = lead.rfind('\r'); cr != std::string::npos) {
      lead.erase(0, cr + 1);
      leadStart = 0;
    }
    const int leadCells = leadStart + static_cast<int>(lead.size());
    place.startRow = run.state.row - (leadCells - (run.state.column - 1)) / width;
    place.startColumn = leadStart + 1;
    place.lead = std::move(lead);
    place.onLastRow = run.state.row == run.state.screenHeight;
    if (place.onLastRow) limit = std::min(kEditLimit, run.state.screenWidth - run.state.column + 1);
  }
  for (;;) {
    if (run.io.screen) ShowEditCursor(place, line);
    Finish();
    platform::Key key;
    if (!NextEditKey(key, place, line)) {
      // The report goes below the whole line, not over its later rows.
      if (run.io.screen) MoveBehindLine(place, line);
      FatalError(kInputPastEnd);
    }
    ApplyEditKey(line, key, effect, limit);
    if (effect.beep) Beep();
    if (run.io.screen) {
      KeepOnScreen(place, line.editLength);
      if (effect.redrawFrom >= 0) {
        DrawLine(place, line, effect.redrawFrom, std::max(effect.oldLength, line.editLength));
      }
    }
    if (effect.action == EditAction::kEditing) continue;
    if (run.io.screen) {
      run.io.screen->SetCursorShape(platform::CursorShape::kStart);
      MoveBehindLine(place, line);
    } else {
      Gather(line.Text());
    }
    if (effect.action == EditAction::kBroken) Break();
    LineEnd();
    PlaceCursor();
    return std::string(line.Text());
  }
}

// Every operation starts here: a change of the terminal's size since the last one is
// taken before anything is drawn, so that nothing is drawn at the old size's rows.
void TakeChange() { FollowChange(nullptr, nullptr); }

void CloseConsole() {
  if (run.closing) ExitProcess();  // a failure while closing: nothing more to put back
  run.closing = true;
  TakeChange();
  if (run.state.endStatus != 0 && run.io.screen && run.io.keyboard) {
    LineEnd();
    WriteCharacters("Hit any key to return to system");
    PlaceCursor();
    Finish();
    run.io.keyboard->FlushKeys();
    while (!run.io.keyboard->KeyWaiting() && !run.io.keyboard->InputEnded()) {
      run.io.keyboard->WaitForKey();
      TakeChange();
      Finish();
    }
    if (run.io.keyboard->KeyWaiting()) run.io.keyboard->TakeKey();
    LineEnd();
    PlaceCursor();
  }
  SendGathered();
  if (run.io.screen) {
    // The screen is put back at the size it has now.
    TakeChange();
    run.io.screen->Flush();
    run.io.screen->Close();
  }
  if (run.io.keyboard) run.io.keyboard->Close();
  ExitProcess();
}

}  // namespace

void OpenConsoleOn(const ConsolePlatform& platform) {
  run = ConsoleRun{};
  run.io = platform;
  run.opened = true;
  if (!run.io.screen) return;
  const int width = std::clamp(run.io.screen->Width(), 1, 255);
  const int height = std::clamp(run.io.screen->Height(), 2, 255);
  run.state.screenWidth = static_cast<std::uint8_t>(width);
  run.state.screenHeight = static_cast<std::uint8_t>(height);
  run.state.windowTop = 1;
  run.state.windowBottom = static_cast<std::uint8_t>(height - 1);
  run.heightAtCursorRow = height;
  int row = 1, column = 1;
  run.io.screen->StartCursor(row, column);
  run.state.row = std::clamp(row, 1, height);
  run.state.column = std::clamp(column, 1, width);
  if (run.state.row == run.state.screenHeight) {
    run.state.row = run.state.windowBottom;
    run.scrollAtFirstAccess = true;
  }
}

void PrintText(const std::string& text) {
  EnsureOpen();
  TakeChange();
  WriteText(text);
  Finish();
}

void PrintLine(const std::string& text) {
  EnsureOpen();
  TakeChange();
  TouchScreen();
  WriteText(text);
  LineEnd();
  PlaceCursor();
  Finish();
}

void PrintInteger(std::int32_t value) {
  const std::int64_t wide = value;
  const std::string digits = std::to_string(wide < 0 ? -wide : wide);
  PrintText((wide < 0 ? "-" : " ") + digits + " ");
}

std::string InputLine(const std::string& prompt) {
  EnsureOpen();
  for (;;) {
    TakeChange();
    TouchScreen();
    const int promptColumn = run.state.column;
    WriteCharacters(prompt);
    WriteCharacters("? ");
    const std::string typed = EditOneLine(prompt + "? ", promptColumn);
    std::string reply;
    if (ReadReply(typed, reply)) {
      Finish();
      return reply;
    }
    LineEnd();
    WriteCharacters("Redo from start");
    LineEnd();
  }
}

std::string PollKey() {
  EnsureOpen();
  SendGathered();
  Finish();
  if (!run.io.keyboard) {
    unsigned char byte = 0;
    if (ReadInputByte(byte) == platform::ReadResult::kEnd) EndProgram();
    run.skipLineFeed = false;
    return std::string(1, static_cast<char>(byte));
  }
  TakeChange();
  Finish();
  if (!run.io.keyboard->KeyWaiting()) {
    if (run.io.keyboard->InputEnded()) EndProgram();
    return "";
  }
  const platform::Key key = run.io.keyboard->TakeKey();
  switch (key.kind) {
    case platform::KeyKind::kCharacter:
      return std::string(1, static_cast<char>(key.code));
    case platform::KeyKind::kExtended:
      return std::string{'\0', static_cast<char>(key.code)};
    case platform::KeyKind::kNoGlyph:
      Beep();
      Finish();
      return "";
    case platform::KeyKind::kBreak:
      break;
  }
  return "";
}

void WaitForInput() {
  EnsureOpen();
  SendGathered();
  Finish();
  if (run.io.keyboard) run.io.keyboard->WaitForKey();
}

std::int16_t CursorRow() {
  EnsureOpen();
  TakeChange();
  Finish();
  run.rowsFromBefore = false;
  run.rowShift = 0;
  run.heightAtCursorRow = run.state.screenHeight;
  if (run.io.screen && run.state.column > run.state.screenWidth) {
    return static_cast<std::int16_t>(run.state.row < run.state.windowBottom ? run.state.row + 1
                                                                        : run.state.windowBottom);
  }
  return static_cast<std::int16_t>(run.state.row);
}

void MoveCursor(std::int16_t row, std::int16_t column) {
  EnsureOpen();
  TakeChange();
  int toRow = row, toColumn = column;
  if (run.rowsFromBefore && row >= 1 && row <= run.heightAtCursorRow && column >= 1) {
    // The row was taken before the terminal changed its size: it goes where that row
    // went, and the last row of then is the last row now.
    toRow = row == run.heightAtCursorRow
                ? run.state.screenHeight
                : std::clamp<int>(row + run.rowShift, run.state.windowTop, run.state.windowBottom);
    toColumn = std::min<int>(column, run.state.screenWidth);
  }
  const bool rowInside = (toRow >= run.state.windowTop && toRow <= run.state.windowBottom) ||
                         toRow == run.state.screenHeight;
  if (!rowInside || toColumn < 1 || toColumn > run.state.screenWidth) {
    FatalError(kMoveOutOfBounds);
  }
  TouchScreen();
  run.state.row = toRow;
  run.state.column = toColumn;
  PlaceCursor();
  Finish();
}

void ShowCursor() {
  EnsureOpen();
  TakeChange();
  TouchScreen();
  run.state.cursorVisible = true;
  PlaceCursor();
  Finish();
}

void EndProgram() {
  EnsureOpen();
  CloseConsole();
}

void FatalError(std::uint16_t number) {
  EnsureOpen();
  if (run.closing) {
    // A failure while closing: the report goes where it still can, and the run ends.
    if (run.outputFailed) run.io.system->WriteOutput(2, FatalReport(number) + "\n");
    ExitProcess();
  }
  run.state.endStatus = number;
  const std::string report = FatalReport(number);
  if (run.outputFailed) {
    // Standard output takes nothing more: the report goes to standard error.
    run.io.system->WriteOutput(2, report + "\n");
  } else {
    TakeChange();
    TouchScreen();
    LineEnd();
    WriteCharacters(report);
    LineEnd();
    PlaceCursor();
  }
  CloseConsole();
}
