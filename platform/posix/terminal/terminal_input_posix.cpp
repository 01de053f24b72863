// The terminal's input, and the question where its cursor is.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/posix/terminal/terminal_posix.h"

namespace platform::posix {
namespace {

// How long the terminal may take to answer the cursor-position query.
constexpr int kQueryTimeoutMs = 300;

long MillisecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// The length of the answer ESC [ row ; column R at `at` in `bytes`, 0 when there is no
// whole answer there.
std::size_t CursorReportAt(const std::string& bytes, std::size_t at, int& row, int& column) {
  if (bytes.compare(at, 2, "\x1b[") != 0) return 0;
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
  if (i >= bytes.size() || bytes[i] != 'R' || which != 1 || !digits) return 0;
  row = numbers[0];
  column = numbers[1];
  return i + 1 - at;
}

// Looks for the answer ESC [ row ; column R in `bytes`; on success removes it, leaving
// the bytes around it (keys typed meanwhile).
bool TakeCursorReport(std::string& bytes, int& row, int& column) {
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    if (const std::size_t length = CursorReportAt(bytes, at, row, column)) {
      bytes.erase(at, length);
      return true;
    }
  }
  return false;
}

}  // namespace

bool TerminalInput::Read(int timeoutMs) {
  if (ended_) return false;
  // A signal (a change of the terminal's size) ends poll() early, whatever SA_RESTART
  // says: the wait goes on for the time left.
  const long deadline = MillisecondsNow() + timeoutMs;
  int ready;
  for (;;) {
    pollfd wait{fd_, POLLIN, 0};
    ready = poll(&wait, 1, timeoutMs);
    if (ready >= 0 || errno != EINTR) break;
    timeoutMs = static_cast<int>(std::max(0L, deadline - MillisecondsNow()));
  }
  if (ready <= 0) return false;
  char buffer[256];
  const ssize_t count = read(fd_, buffer, sizeof buffer);
  if (count > 0) {
    bytes_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }
  // End of file or an error on a terminal: it has hung up.
  if (count == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
  return false;
}

bool TerminalInput::DropLateReport() {
  int row, column;
  if (lateReports_ == 0) return false;
  const std::size_t length = CursorReportAt(bytes_, 0, row, column);
  if (length == 0) return false;
  // For row 1 the answer reads as a function key with a modifier (ESC [ 1 ; 2 R is
  // Shift-F3); it is taken for an answer only while one is due.
  bytes_.erase(0, length);
  --lateReports_;
  return true;
}

bool TerminalInput::TakeLateReport() {
  if (lateReports_ == 0) return false;
  --lateReports_;
  return true;
}

bool AskCursor(int outputFd, TerminalInput& input, int& row, int& column) {
  // Device status report 6: the terminal answers ESC [ row ; column R.
  if (!WriteAll(outputFd, "\x1b[6n")) return false;
  const long deadline = MillisecondsNow() + kQueryTimeoutMs;
  for (;;) {
    // Answers come in the order of the questions: the first ones found may be late
    // answers to earlier ones.
    while (TakeCursorReport(input.bytes(), row, column)) {
      if (!input.TakeLateReport()) return true;
    }
    const long left = deadline - MillisecondsNow();
    if (left <= 0 || input.ended()) {
      input.ExpectLateReport();
      return false;
    }
    // Nothing within the time left, or a signal: look again until the deadline.
    input.Read(static_cast<int>(left));
  }
}

bool AskCursorThroughTty(int outputFd, int& row, int& column) {
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  bool answered = false;
  termios found{};
  if (tcgetattr(tty, &found) == 0) {
    const termios modes = RawModes(found);
    RememberTermios(tty, found, modes);
    if (tcsetattr(tty, TCSANOW, &modes) == 0) {
      TerminalInput input(tty);
      answered = AskCursor(outputFd, input, row, column);
    }
    RestoreTermios();
  }
  close(tty);
  return answered;
}

}  // namespace platform::posix
