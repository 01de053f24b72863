// What the POSIX screen and keyboard share: the terminal's input, writing to a
// descriptor, changes of the terminal's size and stops, and the record of how to put the
// terminal back, kept so that a signal handler can use it.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_table.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/posix/terminal/terminfo_posix.h"

namespace platform::posix {

// The terminal's input and the question where its cursor is, in terminal_input_posix.cpp.

/// Bytes from a terminal in raw mode, read as they come and kept until taken. Shared by
/// the keyboard and the questions asked of the terminal, whose answers come in between
/// the keys.
class TerminalInput {
 public:
  explicit TerminalInput(int fd) : fd_(fd) {}

  int fd() const { return fd_; }
  /// Reads what the terminal has within the timeout (0: only what is there already),
  /// waiting through signals; false when nothing came.
  bool Read(int timeoutMs);
  /// The bytes read and not taken yet.
  std::string& bytes() { return bytes_; }
  /// True once the terminal has hung up.
  bool ended() const { return ended_; }
  /// Notes that the terminal has hung up.
  void End() { ended_ = true; }
  /// Notes that a question about the cursor went unanswered in time: its answer may
  /// still come, and is then no key and no answer to a later question.
  void ExpectLateReport() { ++lateReports_; }
  /// Takes an answer to an earlier question off the start of bytes() while one is
  /// expected; true when it did.
  bool DropLateReport();
  /// Counts a late answer found elsewhere as taken; true when one was expected.
  bool TakeLateReport();

 private:
  int fd_;
  std::string bytes_;
  bool ended_ = false;
  int lateReports_ = 0;
};

/// Asks the terminal where its cursor is: ESC [ 6 n on `outputFd`, the answer read from
/// `input` and taken out of its bytes (keys typed meanwhile stay). False when no answer
/// came within 300 ms.
bool AskCursor(int outputFd, TerminalInput& input, int& row, int& column);
/// The same when standard input is not the terminal: the answer is read from /dev/tty,
/// in raw mode for the moment of the question; keys typed meanwhile are dropped.
bool AskCursorThroughTty(int outputFd, int& row, int& column);

// Raw mode and writing, in terminal_posix.cpp; the screen and the keyboard in
// screen_posix.cpp and keyboard_posix.cpp.

/// Raw mode: keys arrive one by one, unechoed, and Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S and
/// Ctrl-Q arrive as keys rather than acting on the process or the output. Enter comes
/// as CR. Output processing stays as it was.
termios RawModes(termios modes);

/// The most rows and columns a screen takes: the console layer keeps its size in 8 bits.
constexpr int kLargestSide = 255;

/// What a terminal screen is opened with.
struct ScreenSetup {
  int fd = -1;
  int width = 80, height = 25;  ///< the size taken, at most 255 by 255
  int rows = 25;                ///< the terminal's own number of rows (may pass 255)
  int row = 1, column = 1;      ///< where the cursor was found
  bool utf8 = false;            ///< the terminal takes UTF-8
  TerminalCapabilities capabilities;
  /// Asks the terminal where its cursor is now; null when it cannot be asked.
  std::function<bool(int& row, int& column)> askCursor;
};

/// The screen of the terminal described by `setup`.
std::unique_ptr<Screen> MakeTerminalScreen(ScreenSetup setup);
/// The keyboard of the terminal `input` reads, which is in raw mode. `rows` are the
/// terminal's own key sequences.
std::unique_ptr<Keyboard> MakeTerminalKeyboard(std::shared_ptr<TerminalInput> input, bool utf8,
                                               std::vector<KeyRow> rows);

/// What the terminal is sent for code page 437 cells: the code page's glyph rule,
/// Cp437Glyphs in platform/code_page.h (UTF-8 glyphs where the terminal takes UTF-8;
/// control characters never as such).
std::string TerminalGlyphs(std::string_view cells, bool utf8);

/// Writes all the bytes, continuing short writes and writes cut by a signal, and waiting
/// (in poll()) while a non-blocking descriptor takes nothing. Safe in a signal handler.
bool WriteAll(int fd, std::string_view bytes);

// The record of how to put the terminal back, in terminal_restore_posix.cpp.

/// Remembers the input modes of the terminal on `fd` as they were found, to be put back
/// by RestoreTermios and by the signal handlers, and `raw` as the program set them, to be
/// set again when the program is continued after a stop.
void RememberTermios(int fd, const termios& found, const termios& raw);
/// Puts the remembered modes back and forgets them.
void RestoreTermios();

/// How the screen is put back, for RememberScreen.
struct ScreenRestore {
  /// The terminal's rows as the screen has last taken them, for when the terminal cannot
  /// be asked at the time of the restore.
  int rows = 25;
  /// Sent behind the cursor's return: margins, attributes, cursor shape and visibility.
  std::string_view afterCursor;
  /// Save and restore the cursor (sc, rc); both may be empty.
  std::string_view saveCursor, restoreCursor;
};

/// Remembers that the screen on `fd` has been taken over, to be undone by RestoreScreen
/// and by the signal handlers: the whole screen scrolls again (rows 1 to the number of
/// rows the terminal has at the time of the restore, asked then), the cursor goes back
/// where NoteCursor last put it, and `afterCursor` follows. Called again whenever the
/// texts change; a signal meanwhile finds the old or the new texts whole.
void RememberScreen(int fd, const ScreenRestore& restore);
/// Where the cursor was last put, 1-based, in the terms of the screen as it was at the
/// `changesTaken`-th change (ChangeCount() then). The screen is left with the cursor
/// there; after a later change, which moves the terminal's rows, the cursor stays where
/// the terminal has it instead (by saveCursor and restoreCursor, where the terminal has
/// them).
void NoteCursor(int row, int column, unsigned changesTaken);
/// Undoes what RememberScreen stands for and forgets it.
void RestoreScreen();

// The signal handlers, in terminal_signals_posix.cpp.

/// Installs the signal handlers. SIGHUP, SIGINT, SIGQUIT and SIGTERM, and the faults
/// SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL, restore the terminal and raise the signal
/// again, which ends the process. SIGTSTP, SIGTTIN and SIGTTOU restore it (when the
/// process is in the terminal's foreground) and stop the process; at SIGCONT in the
/// foreground, after such a stop or any other that left the terminal's modes changed,
/// raw mode is set again and ResumeCount() grows. A signal found ignored stays ignored.
/// The restores do not forget what they put back, except the ending ones.
void InstallSignalHandlers();

/// From here on SIGWINCH is counted: ChangeCount() grows with each (and with each
/// continue that ResumeCount() counts), and ChangeWakeFd() becomes readable, so that a
/// wait in poll() ends.
void WatchChanges();
/// How many times the terminal's size has changed, or the program has been continued
/// after a stop, since WatchChanges.
unsigned ChangeCount();
/// How many times the program has been continued after a stop.
unsigned ResumeCount();
/// The descriptor that becomes readable at a change; -1 before WatchChanges.
int ChangeWakeFd();
/// Empties ChangeWakeFd, so that the next wait sleeps until the next change.
void DrainChangeWake();

}  // namespace platform::posix
