#include "platform/posix/terminal/terminal_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace platform::posix {
namespace {

// How long the terminal may take to answer the cursor-position query.
constexpr int kQueryTimeoutMs = 300;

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

// Everything a signal handler reads lives here, set before the handlers can need it.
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
RestoreRecord record;

// Signals that end the program: from outside (or abort()), and the program's own faults.
// Only the first are ever held off: a fault while its signal is blocked kills at once.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Signals that stop it (from outside, or a read or mode change from the background).
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Changes of the terminal's size, and continues after a stop: counted by the handlers,
// which also write a byte to the pipe so that a wait in poll() ends (a flag alone could
// be set just before the wait begins and sleep through).
std::atomic<unsigned> changes{0};
std::atomic<unsigned> resumes{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "signal handlers count changes");
int wakePipe[2] = {-1, -1};
// Set by the stop handler once it has put the terminal back: the continue takes it over
// again.
volatile sig_atomic_t stopped = 0;

// A fault on an overflowing stack still runs its handler, on a stack of its own.
alignas(16) char faultStack[64 * 1024];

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

std::size_t AppendBytes(char* out, std::size_t at, const char* bytes, std::size_t length) {
  std::memcpy(out + at, bytes, length);
  return at + length;
}

// Puts the screen back; `forget` unless the program is only being stopped and takes the
// screen over again when continued.
void RestoreScreenSignalSafe(bool fromSignal, bool forget = true) {
  const int fd = record.screenFd;
  if (fd < 0) return;
  if (forget) record.screenFd = -1;
  const RestoreTexts& texts = record.texts[record.current];
  std::atomic_signal_fence(std::memory_order_acquire);
  // The size the terminal has now, which may have changed since the screen last took it
  // (ioctl is safe here).
  int rows = texts.rows, columns = 0;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  // After a change not taken yet (a resize, a continue) the noted place is in the old
  // screen's terms: the cursor stays where the terminal has put it.
  const bool placeStale = changes.load(std::memory_order_relaxed) != record.changesTaken.load();
  const bool keepPlace = placeStale && texts.saveLength > 0 && texts.restoreLength > 0;
  char out[kRestoreTextSize + 2 * kCursorTextSize + 64];
  std::size_t at = 0;
  // A signal may cut an escape sequence of ours short: CAN makes the terminal drop it.
  if (fromSignal) out[at++] = '\x18';
  if (keepPlace) at = AppendBytes(out, at, texts.save, texts.saveLength);
  // The whole screen scrolls again (DECSTBM); this homes the cursor.
  at = AppendBytes(out, at, "\x1b[1;", 4);
  at = AppendNumber(out, at, rows);
  out[at++] = 'r';
  if (keepPlace) {
    at = AppendBytes(out, at, texts.restore, texts.restoreLength);
  } else {
    // Back to where the last output left it (CUP), within the screen as it is now.
    int row = record.cursorRow, column = record.cursorColumn;
    if (row > rows) row = rows;
    if (columns > 0 && column > columns) column = columns;
    at = AppendBytes(out, at, "\x1b[", 2);
    at = AppendNumber(out, at, row);
    out[at++] = ';';
    at = AppendNumber(out, at, column);
    out[at++] = 'H';
  }
  at = AppendBytes(out, at, texts.after, texts.afterLength);
  WriteAll(fd, std::string_view(out, at));
}

void RestoreTermiosSignalSafe(bool forget = true) {
  const int fd = record.termiosFd;
  if (fd < 0) return;
  if (forget) record.termiosFd = -1;
  tcsetattr(fd, TCSANOW, &record.modes);
}

// The terminal the program has taken over; -1 when none.
int TakenTerminal() { return record.screenFd >= 0 ? record.screenFd : record.termiosFd; }

// True when the process's group is the terminal's foreground group: the terminal is the
// program's to change (in the background a change would stop it).
bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

void CountChange(std::atomic<unsigned>* also = nullptr) {
  if (also) also->fetch_add(1, std::memory_order_relaxed);
  changes.fetch_add(1, std::memory_order_relaxed);
  if (wakePipe[1] >= 0) {
    const char byte = 0;
    // A full pipe already wakes the wait; nothing is lost when this write is refused.
    [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
  }
}

void CatchSignal(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
  for (int other : kStopSignals) sigaddset(&action.sa_mask, other);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

extern "C" void OnEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  RestoreScreenSignalSafe(true);
  RestoreTermiosSignalSafe();
  // SA_RESETHAND has put the default action back; the signal stays blocked until this
  // handler returns, and then ends the process as if nothing had caught it (a fault
  // comes again from the same instruction).
  raise(signalNumber);
  errno = savedErrno;
}

// Stops the process as the signal's default action does, with the terminal put back
// first when it is the program's; continued, the handler is set again.
extern "C" void OnStopSignal(int signalNumber) {
  const int savedErrno = errno;
  const int fd = TakenTerminal();
  if (fd >= 0 && InForeground(fd)) {
    RestoreScreenSignalSafe(true, false);
    RestoreTermiosSignalSafe(false);
    stopped = 1;
  }
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signalNumber, &stop, nullptr);
  raise(signalNumber);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the process stops here until SIGCONT
  CatchSignal(signalNumber, OnStopSignal, SA_RESTART);
  errno = savedErrno;
}

// Continued, in the foreground, after the terminal was put back (by the stop handler,
// or by the shell after a stop that could not be caught): raw mode again, and the screen
// hears of it.
extern "C" void OnContinue(int) {
  const int savedErrno = errno;
  const int fd = TakenTerminal();
  if (fd >= 0 && InForeground(fd)) {
    bool lost = stopped != 0;
    const int input = record.termiosFd;
    termios now{};
    if (input >= 0 && tcgetattr(input, &now) == 0 &&
        (now.c_lflag & (ICANON | ECHO | ISIG)) != (record.raw.c_lflag & (ICANON | ECHO | ISIG))) {
      lost = true;
    }
    if (lost) {
      if (input >= 0) tcsetattr(input, TCSANOW, &record.raw);
      stopped = 0;
      CountChange(&resumes);
    }
  }
  errno = savedErrno;
}

extern "C" void OnResize(int) {
  const int savedErrno = errno;
  CountChange();
  errno = savedErrno;
}

// Keeps the handled signals off while the program puts the terminal back itself, so
// that none finds it half done.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signalNumber : kEndingSignals) sigaddset(&held, signalNumber);
    for (int signalNumber : kStopSignals) sigaddset(&held, signalNumber);
    sigaddset(&held, SIGCONT);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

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

termios RawModes(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      // A descriptor another program made non-blocking: wait until it takes more.
      pollfd wait{fd, POLLOUT, 0};
      if (poll(&wait, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void RememberTermios(int fd, const termios& found, const termios& raw) {
  record.termiosFd = -1;
  record.modes = found;
  record.raw = raw;
  record.termiosFd = fd;
}

void RestoreTermios() {
  const SignalsHeld held;
  RestoreTermiosSignalSafe();
}

void RememberScreen(int fd, const ScreenRestore& restore) {
  const int next = 1 - record.current;
  RestoreTexts& texts = record.texts[next];
  texts.rows = restore.rows;
  texts.afterLength = std::min(restore.afterCursor.size(), kRestoreTextSize);
  std::memcpy(texts.after, restore.afterCursor.data(), texts.afterLength);
  // A cursor text cut short would be worse than none.
  const bool cursorTexts = restore.saveCursor.size() <= kCursorTextSize &&
                           restore.restoreCursor.size() <= kCursorTextSize;
  texts.saveLength = cursorTexts ? restore.saveCursor.size() : 0;
  std::memcpy(texts.save, restore.saveCursor.data(), texts.saveLength);
  texts.restoreLength = cursorTexts ? restore.restoreCursor.size() : 0;
  std::memcpy(texts.restore, restore.restoreCursor.data(), texts.restoreLength);
  // The texts are whole before a handler can be pointed at them.
  std::atomic_signal_fence(std::memory_order_release);
  record.current = next;
  record.screenFd = fd;
}

void NoteCursor(int row, int column, unsigned changesTaken) {
  record.cursorRow = row;
  record.cursorColumn = column;
  record.changesTaken.store(changesTaken, std::memory_order_relaxed);
}

void RestoreScreen() {
  const SignalsHeld held;
  RestoreScreenSignalSafe(false);
}

void InstallSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  stack_t faults{};
  faults.ss_sp = faultStack;
  faults.ss_size = sizeof faultStack;
  const bool ownStack = sigaltstack(&faults, nullptr) == 0;
  const auto ignored = [](int signalNumber) {
    struct sigaction previous {};
    // nohup and the like asked for that.
    return sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN;
  };
  for (int signalNumber : kEndingSignals) {
    if (!ignored(signalNumber)) CatchSignal(signalNumber, OnEndingSignal, SA_RESETHAND);
  }
  for (int signalNumber : kFaultSignals) {
    if (ignored(signalNumber)) continue;
    CatchSignal(signalNumber, OnEndingSignal, SA_RESETHAND | (ownStack ? SA_ONSTACK : 0));
  }
  for (int signalNumber : kStopSignals) {
    if (!ignored(signalNumber)) CatchSignal(signalNumber, OnStopSignal, SA_RESTART);
  }
  CatchSignal(SIGCONT, OnContinue, SA_RESTART);
}

void WatchChanges() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  // Reads and writes go on across a resize; poll() ends at it whatever the flag says.
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

unsigned ChangeCount() { return changes.load(std::memory_order_relaxed); }

unsigned ResumeCount() { return resumes.load(std::memory_order_relaxed); }

int ChangeWakeFd() { return wakePipe[0]; }

void DrainChangeWake() {
  if (wakePipe[0] < 0) return;
  char buffer[64];
  while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace platform::posix
