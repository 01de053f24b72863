// The CPU time the program spends at its first key prompt, where it must wait for the key
// without using any.
#pragma once

#include <optional>
#include <string>

namespace bench {

struct IdleResult {
  bool measured = false;
  std::string note;  // why not, when not measured
  long long ticks = 0;  // user plus system time, in clock ticks
  std::optional<long long> nanoseconds;  // time on the CPU, where the kernel keeps it
  char state = '?';  // the process state at the end
};

/// The program at its first key prompt for waitSeconds, with standard input a pipe that
/// stays open and holds no byte.
IdleResult IdleOnPipe(const std::string& program, int waitSeconds);

/// The same on a terminal: a detached tmux session on a server of the bench's own.
IdleResult IdleOnTerminal(const std::string& program, int waitSeconds);

/// "0 ms (0 ticks; 0 µs on the CPU; state S)", or why it was not measured.
std::string IdleCell(const IdleResult& idle);

}  // namespace bench
