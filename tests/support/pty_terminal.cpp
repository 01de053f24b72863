/*
 * Runs a program on the slave side of a new pseudo-terminal while the test acts as the terminal on
 * the master side. Pump does all the reading, and it runs only inside WaitFor, Wait and Output, so
 * output is collected and cursor queries are answered only during those calls. The collected
 * output is never cut, which is why WaitFor also finds text that came before the call. Once Wait
 * has reaped the child it repeats the stored status, and Signal does nothing.
 */
#include "support/pty_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace test {
namespace {

constexpr int kWaitMs = 5000;
constexpr std::string_view kCursorQuery = "\x1b[6n";

long Now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PtyTerminal::PtyTerminal(const std::vector<std::string>& argv, const std::string& term,
                         bool answersCursor)
    : answersCursor_(answersCursor) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // On failure child_ stays -1, so Wait returns -1 at once.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const std::string slaveName = ptsname(master_);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  child_ = fork();
  if (child_ == 0) {
    // Only a session leader without a terminal can take one as its controlling terminal, so setsid
    // has to precede TIOCSCTTY.
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    if (slave < 0) _exit(127);
    ioctl(slave, TIOCSCTTY, 0);
    ioctl(slave, TIOCSWINSZ, &size);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    setenv("TERM", term.c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // execv does not search PATH, so the first argument must be a path to the program.
    execv(args[0], args.data());
    _exit(127);
  }
}

PtyTerminal::~PtyTerminal() {
  // Wait gives the program its few seconds to end by itself before it is killed.
  if (child_ > 0 && Wait() < 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyTerminal::Pump(int timeoutMs) {
  pollfd wait{master_, POLLIN, 0};
  if (poll(&wait, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  const ssize_t count = read(master_, buffer, sizeof buffer);
  if (count <= 0) return;
  output_.append(buffer, static_cast<std::size_t>(count));
  if (!answersCursor_) return;
  // Answer every query not answered yet.
  std::size_t queries = 0;
  // Counts from the start of all output, so a query split between two reads is still found;
  // answered_ keeps earlier ones from being answered twice.
  for (std::size_t at = output_.find(kCursorQuery); at != std::string::npos;
       at = output_.find(kCursorQuery, at + 1)) {
    ++queries;
  }
  for (; answered_ < queries; ++answered_) Type("\x1b[1;1R");
}

void PtyTerminal::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool PtyTerminal::WaitFor(std::string_view text) {
  const long deadline = Now() + kWaitMs;
  while (output_.find(text) == std::string::npos) {
    if (Now() > deadline) return false;
    Pump(20);
  }
  return true;
}

int PtyTerminal::Wait() {
  if (child_ <= 0) return status_;
  const long deadline = Now() + kWaitMs;
  for (;;) {
    // Reading goes on during the wait, because a program blocked on a full terminal buffer could
    // not end.
    Pump(10);
    int status = 0;
    const pid_t done = waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      child_ = -1;
      // What it wrote last is still in the terminal.
      for (int i = 0; i < 5; ++i) Pump(10);
      // A child killed by SIGKILL (9) gives 137.
      status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      return status_;
    }
    if (done < 0 || Now() > deadline) return -1;
  }
}

void PtyTerminal::Signal(int number) {
  if (child_ > 0) kill(child_, number);
}

void PtyTerminal::Resize(int width, int height) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(height);
  size.ws_col = static_cast<unsigned short>(width);
  ioctl(master_, TIOCSWINSZ, &size);
}

const std::string& PtyTerminal::Output() {
  Pump(0);
  return output_;
}

}  // namespace test
