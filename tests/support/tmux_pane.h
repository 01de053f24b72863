// A program running in a tmux pane (80 by 25 at start) on a tmux server of its own, whose
// socket lies in a temporary directory of the pane's: keys go in with send-keys, the
// screen comes back with capture-pane. The server ends, and the socket goes, with the
// pane.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/shell.h"

namespace test {

/// Waits for a condition that the program brings about; the bound only keeps a broken
/// run from hanging the suite.
template <class Condition>
bool Eventually(Condition condition) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

/// True when tmux is on the PATH.
bool TmuxInstalled();


class TmuxPane {
 public:
  /// Runs `before` (shell commands, may be empty), then `command` in directory `cwd`
  /// under a UTF-8 locale. Its exit status and the terminal's modes after it are kept;
  /// the pane stays open so the screen can still be read. The program's pid is in
  /// $PANE_PID_FILE if it writes it.
  TmuxPane(const std::string& command, const std::string& cwd, const std::string& before = "");
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  std::string Tmux(const std::string& arguments);
  /// The rows of the pane, 1 to its height, without trailing blanks.
  std::vector<std::string> Screen();
  /// Row `row` of the pane; "" outside it.
  std::string Row(int row);
  /// Makes the window (and the pane) `width` by `height`.
  void Resize(int width, int height);
  /// Waits until row `row` reads `text`.
  bool RowBecomes(int row, const std::string& text);
  /// send-keys with key names (Enter, Escape, F1, ...).
  void Keys(const std::string& keys);
  /// send-keys of a literal text.
  void Text(const std::string& text);
  /// A tmux format, such as "#{cursor_x},#{cursor_y}".
  std::string Display(const std::string& format);
  /// The exit status once the program has ended; -1 when it did not end.
  int ExitStatus();
  /// `stty -a` as it read after the program.
  std::string Modes();
  /// The pid the program wrote to $PANE_PID_FILE (followed by a newline); 0 when none.
  int ProgramPid();

 private:
  std::string socket_;
  std::string dir_;
};

}  // namespace test
