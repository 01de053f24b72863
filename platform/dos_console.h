// The DOS console and process functions: byte input and output on the standard
// handles, and the end of the process. Opening the host console also tells which
// standard handles are a terminal and takes over that terminal's screen and keyboard.
#pragma once

#include <memory>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace platform {

enum class ReadResult : unsigned char { kByte, kEnd, kFailed };

class DosConsole {
 public:
  virtual ~DosConsole() = default;

  /// Reads the next byte of standard input; waits for it when none is there yet.
  /// Used only while standard input is not a terminal.
  virtual ReadResult ReadInput(unsigned char& byte) = 0;
  /// Writes all the bytes to standard output (handle 1) or standard error (2),
  /// continuing short writes; false when they could not all be written.
  virtual bool WriteOutput(int handle, std::string_view bytes) = 0;
  /// Ends the process with the exit code.
  [[noreturn]] virtual void Exit(int code) = 0;
};

/// The console of this process.
struct HostConsole {
  std::unique_ptr<Screen> screen;      ///< null when standard output is not a terminal
  std::unique_ptr<Keyboard> keyboard;  ///< null when standard input is not a terminal
  std::unique_ptr<DosConsole> system;
};

/// Opens the console of this process. A terminal on standard input is put into raw mode
/// (no echo, no line buffering, no signals from keys); a terminal on standard output is
/// asked for its size and cursor position. From here until the end of the process, the
/// terminal is put back as it was found when a signal ends the process (SIGHUP, SIGINT,
/// SIGQUIT, SIGTERM, and the faults SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL), which is
/// then raised again with its default action, and when one stops it (SIGTSTP, SIGTTIN,
/// SIGTTOU); continued, the terminal is taken over again. SIGPIPE is ignored: a write to
/// a closed pipe fails instead.
HostConsole OpenHostConsole();

}  // namespace platform
