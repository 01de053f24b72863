// The signal handlers: the ending signals and the faults, stops and continues, and
// changes of the terminal's size.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/terminal/terminal_posix.h"
#include "platform/posix/terminal/terminal_shared_posix.h"

namespace platform::posix {
namespace {

using namespace detail;

// Signals that end the program: from outside (or abort()), and the program's own faults.
// Only the first are ever held off: a fault while its signal is blocked kills at once.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGABRT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Signals that stop it (from outside, or a read or mode change from the background).
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// What the handlers count and set, and whether they are in place: one for the process.
// Never assigned as a whole, since a handler may read any member at any time; each that a
// handler reads or writes is a lock-free atomic or a volatile sig_atomic_t.
struct SignalState {
  // Changes of the terminal's size, and continues after a stop: counted by the handlers,
  // which also write a byte to the pipe so that a wait in poll() ends (a flag alone could
  // be set just before the wait begins and sleep through).
  std::atomic<unsigned> changes{0};
  std::atomic<unsigned> resumes{0};
  volatile sig_atomic_t wakeRead = -1, wakeWrite = -1;  // the pipe's ends
  // Set by the stop handler once it has put the terminal back: the continue takes it
  // over again.
  volatile sig_atomic_t stopped = 0;
  // Seen by no handler.
  bool installed = false;  // InstallSignalHandlers has run
  bool watching = false;   // WatchChanges has run
};
static_assert(std::atomic<unsigned>::is_always_lock_free, "signal handlers count changes");
SignalState signalState;

// A fault on an overflowing stack still runs its handler, on a stack of its own.
alignas(16) char faultStack[64 * 1024];

// True when the process's group is the terminal's foreground group: the terminal is the
// program's to change (in the background a change would stop it).
bool InForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

void CountChange(std::atomic<unsigned>* also = nullptr) {
  if (also) also->fetch_add(1, std::memory_order_relaxed);
  signalState.changes.fetch_add(1, std::memory_order_relaxed);
  if (const int wake = signalState.wakeWrite; wake >= 0) {
    const char byte = 0;
    // A full pipe already wakes the wait; nothing is lost when this write is refused.
    [[maybe_unused]] const ssize_t written = write(wake, &byte, 1);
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
    signalState.stopped = 1;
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
    bool lost = signalState.stopped != 0;
    const int input = record.termiosFd;
    termios now{};
    if (input >= 0 && tcgetattr(input, &now) == 0 &&
        (now.c_lflag & (ICANON | ECHO | ISIG)) != (record.raw.c_lflag & (ICANON | ECHO | ISIG))) {
      lost = true;
    }
    if (lost) {
      if (input >= 0) tcsetattr(input, TCSANOW, &record.raw);
      signalState.stopped = 0;
      CountChange(&signalState.resumes);
    }
  }
  errno = savedErrno;
}

extern "C" void OnResize(int) {
  const int savedErrno = errno;
  CountChange();
  errno = savedErrno;
}

}  // namespace

namespace detail {

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signalNumber : kEndingSignals) sigaddset(&held, signalNumber);
  for (int signalNumber : kStopSignals) sigaddset(&held, signalNumber);
  sigaddset(&held, SIGCONT);
  sigprocmask(SIG_BLOCK, &held, &before_);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace detail

void InstallSignalHandlers() {
  if (signalState.installed) return;
  signalState.installed = true;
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
  if (signalState.watching) return;
  signalState.watching = true;
  if (int ends[2]; pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
    signalState.wakeRead = ends[0];
    signalState.wakeWrite = ends[1];
  }
  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  // Reads and writes go on across a resize; poll() ends at it whatever the flag says.
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

unsigned ChangeCount() { return signalState.changes.load(std::memory_order_relaxed); }

unsigned ResumeCount() { return signalState.resumes.load(std::memory_order_relaxed); }

int ChangeWakeFd() { return signalState.wakeRead; }

void DrainChangeWake() {
  if (signalState.wakeRead < 0) return;
  char buffer[64];
  while (read(signalState.wakeRead, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace platform::posix
