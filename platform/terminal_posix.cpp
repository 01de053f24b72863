#include "platform/terminal_posix.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace platform::posix {
namespace {

// Everything a signal handler reads lives here, set before the handlers can need it.
struct RestoreRecord {
  volatile sig_atomic_t termiosFd = -1;
  termios modes{};
  volatile sig_atomic_t screenFd = -1;
  volatile sig_atomic_t cursorRow = 1;
  volatile sig_atomic_t cursorColumn = 1;
};
RestoreRecord record;

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Appends a decimal number without the C library, which a signal handler may not use.
std::size_t AppendNumber(char* out, std::size_t at, int value) {
  char digits[12];
  std::size_t count = 0;
  if (value <= 0) value = 1;
  while (value > 0 && count < sizeof digits) {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  while (count > 0) out[at++] = digits[--count];
  return at;
}

std::size_t AppendText(char* out, std::size_t at, const char* text) {
  const std::size_t length = std::strlen(text);
  std::memcpy(out + at, text, length);
  return at + length;
}

void RestoreScreenSignalSafe(bool fromSignal) {
  const int fd = record.screenFd;
  if (fd < 0) return;
  record.screenFd = -1;
  char out[96];
  std::size_t at = 0;
  // A signal may cut an escape sequence of ours short: CAN makes the terminal drop it.
  if (fromSignal) at = AppendText(out, at, "\x18");
  // The whole screen scrolls again; this moves the cursor to the top left corner...
  at = AppendText(out, at, "\x1b[r");
  // ...so it goes back to where the last output left it.
  at = AppendText(out, at, "\x1b[");
  at = AppendNumber(out, at, record.cursorRow);
  out[at++] = ';';
  at = AppendNumber(out, at, record.cursorColumn);
  out[at++] = 'H';
  at = AppendText(out, at, "\x1b[?7h");   // lines wrap at the right edge again
  at = AppendText(out, at, "\x1b[0m");    // default colours
  at = AppendText(out, at, "\x1b[0 q");   // the terminal's default cursor shape
  at = AppendText(out, at, "\x1b[?25h");  // cursor shown
  WriteAll(fd, std::string_view(out, at));
}

void RestoreTermiosSignalSafe() {
  const int fd = record.termiosFd;
  if (fd < 0) return;
  record.termiosFd = -1;
  tcsetattr(fd, TCSANOW, &record.modes);
}

extern "C" void OnTerminatingSignal(int signalNumber) {
  const int savedErrno = errno;
  RestoreScreenSignalSafe(true);
  RestoreTermiosSignalSafe();
  // SA_RESETHAND has put the default action back; the signal stays blocked until this
  // handler returns, and then ends the process as if nothing had caught it.
  raise(signalNumber);
  errno = savedErrno;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void RememberTermios(int fd, const termios& modes) {
  record.termiosFd = -1;
  record.modes = modes;
  record.termiosFd = fd;
}

void RestoreTermios() { RestoreTermiosSignalSafe(); }

void RememberScreen(int fd) { record.screenFd = fd; }

void NoteCursor(int row, int column) {
  record.cursorRow = row;
  record.cursorColumn = column;
}

void RestoreScreen() { RestoreScreenSignalSafe(false); }

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signalNumber : kSignals) {
    struct sigaction previous {};
    if (sigaction(signalNumber, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;  // nohup and the like asked for that
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    sigaction(signalNumber, &action, nullptr);
  }
}

}  // namespace platform::posix
