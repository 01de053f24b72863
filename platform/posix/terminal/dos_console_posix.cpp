// The DOS console and process functions on POSIX, and the opening of the terminal.
#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "platform/code_page.h"
#include "platform/dos_console.h"
#include "platform/posix/terminal/terminal_posix.h"

namespace platform {
namespace {

// The size assumed when the terminal does not tell it.
constexpr int kDefaultWidth = 80;
constexpr int kDefaultHeight = 25;

class PosixDosConsole final : public DosConsole {
 public:
  /// `glyphs`: standard output takes the code page's characters 128 to 255 as glyphs
  /// (UTF-8 where `utf8`): a terminal that the screen cannot draw on, or a pipe or file
  /// under a UTF-8 locale. `utf8`: the locale's encoding is UTF-8, so standard input
  /// (not a terminal) is read as UTF-8 too.
  PosixDosConsole(bool glyphs, bool utf8) : glyphs_(glyphs), utf8_(utf8) {}

  ReadResult ReadInput(unsigned char& byte) override {
    if (!pending_.empty()) {
      byte = static_cast<unsigned char>(pending_.front());
      pending_.erase(0, 1);
      return ReadResult::kByte;
    }
    const ReadResult result = ReadByte(byte);
    if (result != ReadResult::kByte || !utf8_ || byte < 0x80) return result;
    return ReadCharacter(byte);
  }

  bool WriteOutput(int handle, std::string_view bytes) override {
    if (!glyphs_ || handle != 1) return posix::WriteAll(handle, bytes);
    // Line ends and the other bytes below 128 pass as they are.
    std::string shown;
    for (const char c : bytes) {
      if (static_cast<unsigned char>(c) < 0x80) {
        shown += c;
      } else {
        shown += Cp437Glyphs(std::string_view(&c, 1), utf8_);
      }
    }
    return posix::WriteAll(handle, shown);
  }

  [[noreturn]] void Exit(int code) override { std::exit(code); }

 private:
  // A character of several bytes, lead byte `byte` read, is one key: its code page 437
  // character, as at a terminal. Bytes that are no such character (no UTF-8, or a
  // character the code page lacks) are keys of their own, as under an 8-bit locale: a
  // typed name then reaches no file instead of another one.
  ReadResult ReadCharacter(unsigned char& byte) {
    std::size_t length = 1;
    if (byte >= 0xC0 && byte < 0xE0) length = 2;
    if (byte >= 0xE0 && byte < 0xF0) length = 3;
    if (byte >= 0xF0 && byte < 0xF8) length = 4;
    std::string sequence(1, static_cast<char>(byte));
    while (sequence.size() < length) {
      unsigned char next = 0;
      const ReadResult result = ReadByte(next);
      if (result == ReadResult::kFailed) return result;
      if (result == ReadResult::kEnd) break;
      if ((next & 0xC0) != 0x80) {
        pending_ += static_cast<char>(next);
        break;
      }
      sequence += static_cast<char>(next);
    }
    if (sequence.size() == length && length > 1) {
      if (const auto character = Utf8ToCp437(sequence)) {
        byte = static_cast<unsigned char>((*character)[0]);
        return ReadResult::kByte;
      }
    }
    pending_.insert(0, sequence, 1);
    return ReadResult::kByte;
  }

  ReadResult ReadByte(unsigned char& byte) {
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

  bool glyphs_, utf8_;
  char buffer_[4096];
  std::size_t next_ = 0, filled_ = 0;
  std::string pending_;  // bytes read ahead that are keys of their own
};

}  // namespace

HostConsole OpenHostConsole() {
  HostConsole host;
  const bool inputIsTerminal = isatty(STDIN_FILENO) == 1;
  bool outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  const bool utf8 = HostUsesUtf8();
  // The handlers go in before any mode changes, so that no moment is left uncovered.
  // Output that nobody reads any more is a failed write, ended through the console's own
  // error path with exit code 0, not a signal that kills the program.
  signal(SIGPIPE, SIG_IGN);
  if (inputIsTerminal || outputIsTerminal) posix::InstallSignalHandlers();
  // Under a UTF-8 locale, text into a pipe or a file is UTF-8, as on a terminal.
  if (!inputIsTerminal && !outputIsTerminal) {
    host.system = std::make_unique<PosixDosConsole>(utf8, utf8);
    return host;
  }

  // What the terminal can do, once, from its terminfo entry.
  posix::TerminalCapabilities capabilities = posix::ReadTerminalCapabilities();
  // A terminal whose cursor cannot be placed, or whose rows cannot scroll apart from its
  // last one, gets the output as a file would (lines, no cursor moves), readable rather
  // than strewn with sequences it does not know.
  const bool plainOutput = outputIsTerminal && !capabilities.addressable;
  if (plainOutput) outputIsTerminal = false;
  host.system =
      std::make_unique<PosixDosConsole>(plainOutput || (!outputIsTerminal && utf8), utf8);

  std::shared_ptr<posix::TerminalInput> input;
  if (inputIsTerminal) {
    termios found{};
    if (tcgetattr(STDIN_FILENO, &found) == 0) {
      const termios modes = posix::RawModes(found);
      posix::RememberTermios(STDIN_FILENO, found, modes);
      // Without raw mode the terminal's answers would wait for a line end.
      if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0) {
        input = std::make_shared<posix::TerminalInput>(STDIN_FILENO);
      }
    }
  }

  if (outputIsTerminal) {
    posix::ScreenSetup setup;
    setup.fd = STDOUT_FILENO;
    setup.utf8 = utf8;
    setup.width = kDefaultWidth;
    setup.height = setup.rows = kDefaultHeight;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      setup.width = std::min<int>(size.ws_col, posix::kLargestSide);
      // The window needs a row, and the last row lies outside it.
      setup.height = std::clamp<int>(size.ws_row, 2, posix::kLargestSide);
      setup.rows = size.ws_row;
    }
    if (capabilities.reportsCursor) {
      if (input) {
        setup.askCursor = [input](int& row, int& column) {
          return posix::AskCursor(STDOUT_FILENO, *input, row, column);
        };
      } else {
        // Standard input is not the terminal (or not in raw mode): ask through the
        // terminal itself.
        setup.askCursor = [](int& row, int& column) {
          return posix::AskCursorThroughTty(STDOUT_FILENO, row, column);
        };
      }
    }
    // When the terminal does not answer, the cursor is taken to be where a shell leaves
    // it after a command line at the bottom of a full screen.
    int row = setup.height, column = 1;
    if (setup.askCursor) setup.askCursor(row, column);
    setup.row = std::clamp(row, 1, setup.height);
    setup.column = std::clamp(column, 1, setup.width);
    setup.capabilities = capabilities;
    posix::WatchChanges();
    host.screen = posix::MakeTerminalScreen(std::move(setup));
  }
  if (inputIsTerminal) {
    if (!input) input = std::make_shared<posix::TerminalInput>(STDIN_FILENO);
    host.keyboard = posix::MakeTerminalKeyboard(input, utf8, std::move(capabilities.keys));
  }
  return host;
}

}  // namespace platform
