// What the restores and the signal handlers of the terminal host share: the record a
// handler reads, the restores a handler may run, and holding the handled signals off.
// Not for use outside platform/posix/terminal/.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cstddef>

namespace platform::posix::detail {

// The texts that put the screen back, kept twice: the one in use stays whole while the
// other is rewritten, so that a signal never finds half a text.
constexpr std::size_t kRestoreTextSize = 256;
constexpr std::size_t kCursorTextSize = 16;
struct RestoreTexts {
  int rows = 25;
  char after[kRestoreTextSize];
  std::size_t afterLength = 0;
  char save[kCursorTextSize];
  std::size_t saveLength = 0;
  char restore[kCursorTextSize];
  std::size_t restoreLength = 0;
};

/// Everything a signal handler reads to put the terminal back lives here, set before the
/// handlers can need it. One for the process, never assigned as a whole: a handler may
/// read it at any time.
struct RestoreRecord {
  volatile sig_atomic_t termiosFd = -1;
  termios modes{};  // as found
  termios raw{};    // as the program set them
  volatile sig_atomic_t screenFd = -1;
  volatile sig_atomic_t cursorRow = 1;
  volatile sig_atomic_t cursorColumn = 1;
  std::atomic<unsigned> changesTaken{0};  // the cursor's place is in those terms
  RestoreTexts texts[2];
  volatile sig_atomic_t current = 0;
};

/// The record, in terminal_restore_posix.cpp.
extern RestoreRecord record;

/// Puts the screen back; `forget` unless the program is only being stopped and takes the
/// screen over again when continued. Safe in a signal handler.
void RestoreScreenSignalSafe(bool fromSignal, bool forget = true);
/// Puts the terminal's modes back as they were found. Safe in a signal handler.
void RestoreTermiosSignalSafe(bool forget = true);
/// The terminal the program has taken over; -1 when none.
int TakenTerminal();

/// Keeps the handled signals off while the program puts the terminal back itself, so
/// that none finds it half done.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace platform::posix::detail
