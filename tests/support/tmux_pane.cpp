/*
 * Drives a program in a private tmux server by running tmux commands through the shell. The
 * constructor starts a script that runs the program and leaves its results as files in the pane's
 * directory; ExitStatus, Modes and ProgramPid read those files, while the screen methods ask the
 * server. Since the program runs on its own, waiting is done by polling.
 */
#include "support/tmux_pane.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "support/shell.h"

namespace test {

bool TmuxInstalled() { return RunShell("command -v tmux") != ""; }

TmuxPane::TmuxPane(const std::string& command, const std::string& cwd,
                   const std::string& before) {
  char dirTemplate[] = "/tmp/labelconv-pane-XXXXXX";
  dir_ = mkdtemp(dirTemplate);
  // The server's socket lies in the pane's own directory, not among the user's tmux
  // sockets, and goes with it.
  socket_ = dir_ + "/tmux";
  // `before` is pasted in unchanged, so it must end with its own separator, such as "; ". $? is
  // saved at once because stty would overwrite it. The status file is written after the stty file,
  // so Modes is complete once ExitStatus has returned a status.
  const std::string script = "cd " + ShellQuote(cwd) + " && " + before +
                             "env LC_ALL=C.UTF-8 PANE_PID_FILE=" + dir_ + "/pid " + command +
                             "; status=$?; stty -a > " + dir_ + "/stty; echo $status > " +
                             dir_ + "/status; exec sleep 600";
  // Quoted twice: the inner quoting is for the sh that runs the script, the outer for the shell
  // that RunShell starts.
  Tmux("-f /dev/null new-session -d -x 80 -y 25 -s pane " +
       ShellQuote("sh -c " + ShellQuote(script)));
}

TmuxPane::~TmuxPane() {
  // Also after a failed assertion: the server and its pane's program end with the test.
  Tmux("kill-server");
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string TmuxPane::Tmux(const std::string& arguments) {
  // A server of its own even when the tests themselves run inside tmux.
  return RunShell("env -u TMUX tmux -S " + ShellQuote(socket_) + " " + arguments);
}

std::vector<std::string> TmuxPane::Screen() {
  std::vector<std::string> rows;
  std::istringstream lines(Tmux("capture-pane -p -t pane"));
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  const std::string height = Display("#{pane_height}");
  // Pads or cuts the capture to the pane's height, so blank rows at the bottom can be indexed too;
  // 25 stands in when tmux gives no height.
  rows.resize(height.empty() ? 25 : static_cast<std::size_t>(std::stoi(height)));
  return rows;
}

std::string TmuxPane::Row(int row) {
  const auto rows = Screen();
  return row >= 1 && row <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row - 1)]
                                                          : "";
}

void TmuxPane::Resize(int width, int height) {
  Tmux("resize-window -t pane -x " + std::to_string(width) + " -y " + std::to_string(height));
}

bool TmuxPane::RowBecomes(int row, const std::string& text) {
  return Eventually([&] { return Row(row) == text; });
}

void TmuxPane::Keys(const std::string& keys) { Tmux("send-keys -t pane " + keys); }

void TmuxPane::Text(const std::string& text) {
  Tmux("send-keys -t pane -l " + ShellQuote(text));
}

std::string TmuxPane::Display(const std::string& format) {
  std::string value = Tmux("display-message -p -t pane " + ShellQuote(format));
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

int TmuxPane::ExitStatus() {
  const std::string status = dir_ + "/status";
  // The newline is the last thing echo writes, so a file that exists but is still empty is not
  // parsed. Eventually gives up after 500 waits of 20 ms, about ten seconds.
  if (!Eventually([&] { return ReadFileText(status).find('\n') != std::string::npos; })) return -1;
  return std::stoi(ReadFileText(status));
}

std::string TmuxPane::Modes() { return ReadFileText(dir_ + "/stty"); }

int TmuxPane::ProgramPid() {
  const std::string pid = dir_ + "/pid";
  Eventually([&] { return ReadFileText(pid).find('\n') != std::string::npos; });
  // atoi turns an empty text into 0, where stoi would throw; the result of the wait can therefore
  // be ignored.
  return std::atoi(ReadFileText(pid).c_str());
}

}  // namespace test
