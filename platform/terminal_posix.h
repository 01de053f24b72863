// What the POSIX screen and keyboard share: writing to a descriptor, and the record of
// how to put the terminal back, kept so that a signal handler can use it.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace platform::posix {

/// The screen of the terminal on `fd`, of the size given, with the cursor found at
/// (row, column). `utf8` says whether the terminal takes UTF-8.
std::unique_ptr<Screen> MakeTerminalScreen(int fd, int width, int height, int row,
                                           int column, bool utf8);
/// The keyboard of the terminal on `fd`, which is in raw mode. `typedAhead` holds bytes
/// read from it already (while waiting for the answer to the cursor query).
std::unique_ptr<Keyboard> MakeTerminalKeyboard(int fd, bool utf8, std::string typedAhead);

/// What the terminal is sent for code page 437 cells: the code page's glyph rule,
/// Cp437Glyphs in platform/code_page.h (UTF-8 glyphs where the terminal takes UTF-8;
/// control characters never as such).
std::string TerminalGlyphs(std::string_view cells, bool utf8);

/// Writes all the bytes, continuing short writes and writes cut by a signal.
bool WriteAll(int fd, std::string_view bytes);

/// Remembers the input modes of the terminal on `fd`, to be put back by RestoreTermios
/// and by the signal handlers.
void RememberTermios(int fd, const termios& modes);
/// Puts the remembered modes back (signal-safe) and forgets them.
void RestoreTermios();

/// Remembers that the screen on `fd` has been taken over (window, cursor shape and
/// visibility, line wrap), to be undone by RestoreScreen and by the signal handlers.
void RememberScreen(int fd);
/// Where the cursor was last put, 1-based; the screen is left with the cursor there.
void NoteCursor(int row, int column);
/// Undoes what RememberScreen stands for (signal-safe) and forgets it.
void RestoreScreen();

/// Installs the handlers for SIGHUP, SIGINT, SIGQUIT and SIGTERM that restore the
/// terminal and raise the signal again. A signal found ignored stays ignored.
void InstallSignalHandlers();

}  // namespace platform::posix
