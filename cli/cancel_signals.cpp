#include "cli/cancel_signals.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "convert/cancel.h"

namespace {

constexpr int kCancelSignals[] = {SIGHUP, SIGINT, SIGTERM};

volatile std::sig_atomic_t firstSignal = 0;

extern "C" void OnCancelSignal(int signalNumber) {
  if (firstSignal == 0) firstSignal = signalNumber;
  RequestCancel();
}

}  // namespace

void CatchCancelSignals() {
  for (const int signalNumber : kCancelSignals) {
    struct sigaction previous {};
    if (sigaction(signalNumber, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kCancelSignals) sigaddset(&action.sa_mask, other);
    // Output to a pipe or terminal goes on after the handler; the file writes are not
    // interrupted by a signal in any case.
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
  }
}

int CancelSignal() { return firstSignal; }

void EndBySignal(int signalNumber) {
  std::fflush(stdout);
  std::fflush(stderr);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  // Not reached unless the signal is blocked by something beyond this program.
  _exit(128 + signalNumber);
}
