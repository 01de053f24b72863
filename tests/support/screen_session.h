// A program in the one window of a GNU screen session of its own: keys go in with
// `screen -X stuff`, the window comes back with `screen -X hardcopy`. screen needs a
// display to change a window's size, so the session runs attached, in a tmux pane.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/tmux_pane.h"

namespace test {

/// True when GNU screen is on the PATH.
bool ScreenInstalled();

/// A string capability of a terminfo entry, as `tput -T entry name` prints it.
std::string TerminfoString(const std::string& entry, const std::string& name);

class ScreenSession {
 public:
  /// Runs `command` in a screen window of 80 by 25, under a UTF-8 locale. Its exit
  /// status is kept, and the window stays open after it so that it can still be read.
  explicit ScreenSession(const std::string& command);
  ~ScreenSession();
  ScreenSession(const ScreenSession&) = delete;
  ScreenSession& operator=(const ScreenSession&) = delete;

  /// Types the bytes into the window.
  void Stuff(const std::string& bytes);
  /// The window's rows, 1 to its height, without trailing blanks.
  std::vector<std::string> Rows();
  /// Waits until row `row` reads `text`.
  bool RowBecomes(int row, const std::string& text);
  /// Waits until some row reads `text`; its number, or 0.
  int FindRow(const std::string& text);
  /// Makes the window `width` by `height`.
  void Resize(int width, int height);
  /// The exit status once the command has ended; -1 when it did not end.
  int ExitStatus();

 private:
  std::string Screen(const std::string& arguments);

  std::string dir_;
  std::string name_;
  int height_ = 25;
  std::unique_ptr<TmuxPane> display_;
};

}  // namespace test
