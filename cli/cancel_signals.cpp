#include "cli/cancel_signals.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "convert/cancel.h"

namespace {

constexpr int kCancelSignals[] = {SIGHUP, SIGINT, SIGTERM};

volatile std::sig_atomic_t firstSignal = 0;
volatile std::sig_atomic_t onlyWhileUnderway = 0;
// The actions the signals had before they were caught, by signal number.
struct sigaction previousActions[NSIG];

extern "C" void OnCancelSignal(int signalNumber) {
  if (onlyWhileUnderway != 0 && !ConversionIsUnderway()) {
    // Nothing is half done: the signal ends the program as it did before it was caught.
    // It stays blocked until this handler returns, and is then delivered to that action.
    sigaction(signalNumber, &previousActions[signalNumber], nullptr);
    raise(signalNumber);
    return;
  }
  if (firstSignal == 0) firstSignal = signalNumber;
  RequestCancel();
}

// A cancelled run that ends through exit() ends by its signal.
extern "C" void EndCancelledRun() {
  if (firstSignal != 0) EndBySignal(firstSignal);
}

}  // namespace

void CatchCancelSignals(CancelScope scope) {
  static bool registered = false;
  if (!registered) registered = std::atexit(EndCancelledRun) == 0;
  onlyWhileUnderway = scope == CancelScope::eachConversion ? 1 : 0;
  for (const int signalNumber : kCancelSignals) {
    struct sigaction previous {};
    if (sigaction(signalNumber, nullptr, &previous) != 0) continue;
    if (previous.sa_handler == SIG_IGN) continue;
    // Caught twice, the first action found is the one to go back to.
    if (previous.sa_handler != OnCancelSignal) previousActions[signalNumber] = previous;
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

void CancelAsBySignal(int signalNumber) {
  if (firstSignal == 0) firstSignal = signalNumber;
  RequestCancel();
}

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
