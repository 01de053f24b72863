// What the pieces of the console layer share: the run's one state, and the steps each
// operation is made of. The cursor is tracked here, in ConsoleState; the screen is told
// only what to draw. With standard output redirected, text goes out as bytes instead,
// and with standard input redirected, keys are the bytes read. Not for use outside
// console/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console_platform.h"
#include "console/line_editor.h"
#include "platform/dos_console.h"
#include "platform/keyboard.h"

namespace console_layer {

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

/// Everything the layer keeps between its operations, for one run: OpenConsoleOn sets it
/// afresh as a whole.
struct ConsoleRun {
  ConsolePlatform io;
  ConsoleState state;
  bool opened = false;
  bool screenTouched = false;        ///< the first screen access has been made
  bool scrollAtFirstAccess = false;  ///< the run started on the last row
  bool closing = false;
  bool outputFailed = false;
  bool skipLineFeed = false;  ///< the last line input was accepted by a CR
  std::string gathered;       ///< redirected output not written yet
  /// Rows the driver took from CursorRow name the rows as they were then. When the
  /// terminal has changed its size since, a row moves by rowShift, and the last row of
  /// that time (heightAtCursorRow) is the last row now.
  bool rowsFromBefore = false;
  int rowShift = 0;
  int heightAtCursorRow = 25;
};

/// The run, in console_run.cpp.
extern ConsoleRun run;

/// Aborts unless the console has been opened: main opens it on the real terminal before
/// anything is printed, and a call before that is a fault of the program, not a state to
/// recover from.
void EnsureOpen();

// The output rule, in output.cpp.

/// Every operation ends here: nothing stays buffered between the layer and the screen.
void Finish();
/// The first screen access: the window scrolls up a row when the run started on the last
/// row.
void TouchScreen();
/// Puts the screen's cursor at the layer's, shown when cursorVisible is.
void PlaceCursor();
void Beep();
/// A line end: column 1 of the next row, the window scrolling from its bottom row.
void LineEnd();
/// The output rule without its fit step: characters at the cursor, wrapping at the right
/// edge, CR as a line end.
void WriteCharacters(std::string_view text);

// Redirected input and output, in redirected_io.cpp.

/// Writes the redirected output gathered so far; a failed write is the layer's own fatal
/// error, and nothing more is written to standard output after it.
void SendGathered();
/// Adds bytes to the redirected output, written once enough has gathered.
void Gather(std::string_view bytes);
/// Reads a byte of redirected input; a failed read is the layer's own fatal error.
platform::ReadResult ReadInputByte(unsigned char& byte);
/// The key a byte of redirected input stands for in line input: CR and LF are Enter, and
/// the LF of a CR LF stands for no key (false).
bool LineInputKey(unsigned char byte, platform::Key& key);
/// A key poll on redirected input: the next byte, whatever it is. At the end of the
/// input the program ends as EndProgram does.
std::string PollInputByte();

// The edited line on the screen, in edit_place.cpp.

/// Where the edited line stands on the screen: the prompt and "? " (the lead), then the
/// line. Both may run over several rows; scrolling moves their start up.
struct EditPlace {
  int startRow = 1;  ///< where the lead starts
  int startColumn = 1;
  std::string lead;
  /// A line started on the last screen row, below the window, cannot wrap: it is held
  /// to the rest of that row.
  bool onLastRow = false;
};

/// Cells from column 1 of the start row to the line's character `index`.
int Position(const EditPlace& place, int index);
/// The row and column of the line's character `index` at the screen's width.
void Locate(const EditPlace& place, int index, int& row, int& column);
/// Scrolls the window until the cell of `index` lies within it; the number of scrolls.
int KeepOnScreen(EditPlace& place, int index);
/// Draws the line's characters `from` up to `to`, blanks past its end.
void DrawLine(const EditPlace& place, const EditLine& line, int from, int to);
/// Shows the cursor at the line's cursor, in the shape of its mode.
void ShowEditCursor(const EditPlace& place, const EditLine& line);
/// Puts the layer's cursor behind the line's last character, past the right edge when
/// that character is in the last column.
void MoveBehindLine(const EditPlace& place, const EditLine& line);
/// The lead and the line as cells, from the lead's start: `at` counts from there.
char CellOf(const EditPlace& place, const EditLine& line, int at);
/// Draws the lead and the line again from the lead's start at the screen's width, and
/// blanks the window's rows below them down to `blankThrough`. A row that is the line's
/// alone is blanked before it is drawn: a terminal that wraps rows anew when it gets
/// narrower then knows the row holds only what is drawn now.
void RedrawWhole(EditPlace& place, const EditLine& line, int blankThrough);

// Changes of the terminal, in follow_change.cpp.

/// Takes a change of the terminal's size, if one came: the window becomes rows 1 to
/// height - 1 of the new size and the last row lies outside it; the cursor goes on from
/// where the terminal now has it. During a line input (`place` and `line` set) the
/// prompt and the line are drawn again. The same after a stop. True when either came.
/// What a resize does to the rows is planned first (PlanResize, resize_plan.h).
bool FollowChange(EditPlace* place, const EditLine* line);
/// Every operation starts here: a change of the terminal's size since the last one is
/// taken before anything is drawn, so that nothing is drawn at the old size's rows.
void TakeChange();

// The ways out, in closing.cpp.

/// Ends the process with exit code 0.
[[noreturn]] void ExitProcess();
/// The closing sequence, run on every way out; a failure while closing ends the process
/// at once.
[[noreturn]] void CloseConsole();
/// A break during line input: "*Break*" behind the line, then the closing sequence.
[[noreturn]] void Break();

}  // namespace console_layer
