// The width of the terminal a program's output goes to, for laying text out to fit it.
// Asks the terminal and nothing else: no raw mode, no cursor query.
#pragma once

#include <optional>

namespace platform {

/// The number of columns of the terminal on fd (TIOCGWINSZ), or 80 when the terminal
/// does not say; nothing when fd is not a terminal (a pipe, a file).
std::optional<int> TerminalColumns(int fd);

}  // namespace platform
