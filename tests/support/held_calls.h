// Races opened every time: a system call of the program held by strace (a delay, or a
// signal delivered when it returns), and another program's change made at the moment an
// inotify watch sees the program reach a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace test {

/// Why strace cannot hold this process's children here, or "" when it can: strace is
/// not installed, or tracing is not allowed (a container without ptrace).
std::string StraceUnavailable();

/// The strace program and its arguments that run `program` with `args` under it, its
/// own trace dropped, with `rules` (each passed as "-e RULE", e.g.
/// "inject=close:delay_exit=1000000:when=1"). With `path` set, only the calls that name
/// that path (or a descriptor open on it) are traced, counted and tampered with. strace
/// ends as the program ends: with its status, or by its signal.
std::vector<std::string> UnderStrace(const std::vector<std::string>& rules,
                                     const std::string& path, const std::string& program,
                                     const std::vector<std::string>& args);

/// Watches `directory` with inotify from construction on, and runs `action` once, on a
/// thread of its own, at the first event in `mask` (IN_CLOSE, IN_CREATE, ...) on the
/// entry `name`. The destructor stops the watch and waits for the action to end.
class OnDirectoryEvent {
 public:
  OnDirectoryEvent(const std::string& directory, std::uint32_t mask, std::string name,
                   std::function<void()> action);
  ~OnDirectoryEvent();
  OnDirectoryEvent(const OnDirectoryEvent&) = delete;
  OnDirectoryEvent& operator=(const OnDirectoryEvent&) = delete;

  /// True once the action has run (read after the program under test has ended).
  bool Fired() const { return fired_; }

 private:
  void Watch();

  int inotify_ = -1;
  int stop_ = -1;
  std::string name_;
  std::function<void()> action_;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace test
