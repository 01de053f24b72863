/*
 * Builds strace command lines and runs an action when inotify reports a named directory entry. The
 * strace half only probes and assembles arguments; the caller starts the command. The watcher half
 * pairs an inotify descriptor with an eventfd, so that one poll in its thread waits for both the
 * event and the destructor's stop.
 */
#include "support/held_calls.h"

#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/shell.h"

namespace test {
namespace {

std::string StracePath() {
  for (const char* candidate : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

std::string StraceUnavailable() {
  const std::string strace = StracePath();
  if (strace.empty()) return "strace is not installed";
  // A first trace tells whether this machine lets a process trace its children.
  const std::string answer =
      RunShell(ShellQuote(strace) + " -o /dev/null true >/dev/null 2>&1 && echo traced");
  if (answer != "traced\n") return "strace may not trace processes here";
  return "";
}

// The options must precede the program, since strace takes everything after it as the program's
// own arguments. Without strace the first element is empty, so ask StraceUnavailable first.
std::vector<std::string> UnderStrace(const std::vector<std::string>& rules,
                                     const std::string& path, const std::string& program,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> command = {StracePath(), "-o", "/dev/null"};
  if (!path.empty()) command.insert(command.end(), {"-P", path});
  for (const std::string& rule : rules) command.insert(command.end(), {"-e", rule});
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

OnDirectoryEvent::OnDirectoryEvent(const std::string& directory, std::uint32_t mask,
                                   std::string name, std::function<void()> action)
    : name_(std::move(name)), action_(std::move(action)) {
  inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inotify_ < 0 || stop_ < 0 || inotify_add_watch(inotify_, directory.c_str(), mask) < 0) {
    throw std::runtime_error("cannot watch " + directory + ": " + std::strerror(errno));
  }
  // Started last: the watch already exists, so events from here on queue up even before the thread
  // first polls.
  thread_ = std::thread([this] { Watch(); });
}

OnDirectoryEvent::~OnDirectoryEvent() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(stop_, &one, sizeof one);
  // The thread uses both descriptors, so they are closed only after it has ended.
  thread_.join();
  close(inotify_);
  close(stop_);
}

void OnDirectoryEvent::Watch() {
  alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
  for (;;) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const ssize_t got = read(inotify_, buffer, sizeof buffer);
    // The descriptor does not block, so an empty queue gives -1 here and the loop returns to poll.
    if (got <= 0) continue;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Records vary in size: len counts the name with its zero padding, and is 0 for an event on
      // the directory itself.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len > 0 && name_ == event->name) {
        action_();
        fired_ = true;
        return;
      }
    }
  }
}

}  // namespace test
