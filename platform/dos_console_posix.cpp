// The DOS console and process functions on POSIX, and the opening of the terminal.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/code_page.h"
#include "platform/dos_console.h"
#include "platform/terminal_posix.h"

namespace platform {
namespace {

// The size assumed when the terminal does not tell it, and the largest taken.
constexpr int kDefaultWidth = 80;
constexpr int kDefaultHeight = 25;
constexpr int kLargestSide = 255;
// How long the terminal may take to answer the cursor-position query.
constexpr int kQueryTimeoutMs = 300;

class PosixDosConsole final : public DosConsole {
 public:
  ReadResult ReadInput(unsigned char& byte) override {
    if (next_ == filled_) {
      ssize_t count;
      do {
        count = read(STDIN_FILENO, buffer_, sizeof buffer_);
      } while (count < 0 && errno == EINTR);
      if (count == 0) return ReadResult::kEnd;
      if (count < 0) return ReadResult::kFailed;
      next_ = 0;
      filled_ = static_cast<std::size_t>(count);
    }
    byte = static_cast<unsigned char>(buffer_[next_++]);
    return ReadResult::kByte;
  }

  bool WriteOutput(int handle, std::string_view bytes) override {
    return posix::WriteAll(handle, bytes);
  }

  [[noreturn]] void Exit(int code) override { std::exit(code); }

 private:
  char buffer_[4096];
  std::size_t next_ = 0, filled_ = 0;
};

// Raw mode: keys arrive one by one, unechoed, and Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S and
// Ctrl-Q arrive as keys rather than acting on the process or the output. Enter comes
// as CR. Output processing stays as it was: the screen positions every write itself.
termios RawModes(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

long MillisecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Looks for the answer ESC [ row ; column R in `bytes`; on success removes it, leaving
// the bytes around it (keys typed meanwhile).
bool TakeCursorReport(std::string& bytes, int& row, int& column) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    int numbers[2] = {0, 0};
    int which = 0;
    bool digits = false;
    for (; i < bytes.size(); ++i) {
      const char c = bytes[i];
      if (c >= '0' && c <= '9' && numbers[which] < 10000) {
        numbers[which] = numbers[which] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (i < bytes.size() && bytes[i] == 'R' && which == 1 && digits) {
      row = numbers[0];
      column = numbers[1];
      bytes.erase(at, i + 1 - at);
      return true;
    }
  }
  return false;
}

// Asks the terminal where its cursor is. `replyFd` is in raw mode. Bytes that are not
// the answer are handed back in `typedAhead`.
bool QueryCursor(int outputFd, int replyFd, int& row, int& column, std::string& typedAhead) {
  // Device status report 6: the terminal answers ESC [ row ; column R.
  if (!posix::WriteAll(outputFd, "\x1b[6n")) return false;
  const long deadline = MillisecondsNow() + kQueryTimeoutMs;
  for (;;) {
    if (TakeCursorReport(typedAhead, row, column)) return true;
    const long left = deadline - MillisecondsNow();
    if (left <= 0) return false;
    pollfd wait{replyFd, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[64];
    const ssize_t count = read(replyFd, buffer, sizeof buffer);
    if (count <= 0) return false;
    typedAhead.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace

HostConsole OpenHostConsole() {
  HostConsole host;
  host.system = std::make_unique<PosixDosConsole>();
  const bool inputIsTerminal = isatty(STDIN_FILENO) == 1;
  const bool outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  const bool utf8 = HostUsesUtf8();
  // The handlers go in before any mode changes, so that no moment is left uncovered.
  // Output that nobody reads any more is a failed write, ended through the console's own
  // error path with exit code 0, not a signal that kills the program.
  signal(SIGPIPE, SIG_IGN);
  if (inputIsTerminal || outputIsTerminal) posix::InstallSignalHandlers();

  termios found{};
  bool raw = false;
  if (inputIsTerminal && tcgetattr(STDIN_FILENO, &found) == 0) {
    posix::RememberTermios(STDIN_FILENO, found);
    const termios modes = RawModes(found);
    raw = tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0;
  }

  std::string typedAhead;
  if (outputIsTerminal) {
    int width = kDefaultWidth, height = kDefaultHeight;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      width = std::min<int>(size.ws_col, kLargestSide);
      // The window needs a row, and the last row lies outside it.
      height = std::clamp<int>(size.ws_row, 2, kLargestSide);
    }
    // When the terminal does not answer, the cursor is taken to be where a shell leaves
    // it after a command line at the bottom of a full screen.
    int row = height, column = 1;
    if (raw) {
      QueryCursor(STDOUT_FILENO, STDIN_FILENO, row, column, typedAhead);
    } else {
      // Standard input is not the terminal: ask through the terminal itself, in raw
      // mode for the moment of the answer. Keys typed meanwhile are not the program's.
      const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      termios ttyModes{};
      if (tty >= 0 && tcgetattr(tty, &ttyModes) == 0) {
        posix::RememberTermios(tty, ttyModes);
        const termios modes = RawModes(ttyModes);
        std::string ignored;
        if (tcsetattr(tty, TCSANOW, &modes) == 0) {
          QueryCursor(STDOUT_FILENO, tty, row, column, ignored);
        }
        posix::RestoreTermios();
      }
      if (tty >= 0) close(tty);
    }
    row = std::clamp(row, 1, height);
    column = std::clamp(column, 1, width);
    host.screen = posix::MakeTerminalScreen(STDOUT_FILENO, width, height, row, column, utf8);
  }
  if (inputIsTerminal) {
    host.keyboard = posix::MakeTerminalKeyboard(STDIN_FILENO, utf8, std::move(typedAhead));
  }
  return host;
}

}  // namespace platform
