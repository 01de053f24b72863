#include "platform/posix/terminal/terminal_width_posix.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

std::optional<int> TerminalColumns(int fd) {
  if (isatty(fd) == 0) return std::nullopt;
  winsize size{};
  // Some pseudo-terminals answer with 0 columns until their size is first set.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

}  // namespace platform
