/*
 * Runs a command in a screen session whose display is a TmuxPane, and controls it with screen's -X
 * commands and files in a private directory. Stuff sends keys, Rows has screen write its window to
 * a file and reads that back, and RowBecomes and FindRow test those rows through Eventually. The
 * command's exit status also arrives through a file, which ExitStatus reads.
 */
#include "support/screen_session.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/shell.h"

namespace test {

bool ScreenInstalled() { return RunShell("command -v screen") != ""; }

std::string TerminfoString(const std::string& entry, const std::string& name) {
  return RunShell("tput -T " + ShellQuote(entry) + " " + ShellQuote(name));
}

ScreenSession::ScreenSession(const std::string& command) {
  static int counter = 0;
  char dirTemplate[] = "/tmp/labelconv-screen-XXXXXX";
  dir_ = mkdtemp(dirTemplate);  // screen wants its socket directory private: mode 700
  name_ = "labelconv-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  // The sleep keeps the window open after the command ends, so its last screen can still be read.
  const std::string inner = command + "; echo $? > " + dir_ + "/status; exec sleep 600";
  display_ = std::make_unique<TmuxPane>("env SCREENDIR=" + dir_ + " screen -c /dev/null -S " +
                                            name_ + " sh -c " + ShellQuote(inner),
                                        "/");
}

ScreenSession::~ScreenSession() {
  // quit reaches the session through the socket in dir_, so the directory is removed last.
  Screen("quit");
  display_.reset();
  std::filesystem::remove_all(dir_);
}

std::string ScreenSession::Screen(const std::string& arguments) {
  return RunShell("env SCREENDIR=" + dir_ + " screen -S " + name_ + " -X " + arguments);
}

void ScreenSession::Stuff(const std::string& bytes) {
  // stuff reads backslash and caret escapes of its own.
  std::string escaped;
  for (char c : bytes) {
    // For example, a^b is sent as a\^b.
    if (c == '\\' || c == '^') escaped += '\\';
    escaped += c;
  }
  Screen("stuff " + ShellQuote(escaped));
}

std::vector<std::string> ScreenSession::Rows() {
  const std::string copy = dir_ + "/hardcopy";
  // An old copy would end the wait below at once and pass for the current screen.
  std::filesystem::remove(copy);
  Screen("hardcopy " + copy);
  // Before screen is up there is no window to copy: then no rows, for a moment.
  for (int attempt = 0; attempt < 10 && !std::filesystem::exists(copy); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<std::string> rows;
  std::istringstream lines(ReadFileText(copy));
  for (std::string line; std::getline(lines, line);) {
    // "ab  " is cut from index 2. In a blank row nothing is found, and npos + 1 wraps to 0, which
    // empties it.
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  // hardcopy leaves out the empty rows at the bottom.
  rows.resize(static_cast<std::size_t>(height_));
  return rows;
}

bool ScreenSession::RowBecomes(int row, const std::string& text) {
  // Rows count from 1, and row must not exceed height_, the number of rows that Rows returns.
  return Eventually([&] { return Rows()[static_cast<std::size_t>(row - 1)] == text; });
}

// Returns the row counted from 1, or 0 when the text does not show. If several rows match, the
// last one wins.
int ScreenSession::FindRow(const std::string& text) {
  int found = 0;
  Eventually([&] {
    const auto rows = Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == text) found = static_cast<int>(i) + 1;
    }
    return found != 0;
  });
  return found;
}

void ScreenSession::Resize(int width, int height) {
  // -w: the window alone, larger than the display if need be.
  Screen("width -w " + std::to_string(width) + " " + std::to_string(height));
  height_ = height;
}

int ScreenSession::ExitStatus() {
  const std::string status = dir_ + "/status";
  // The shell creates the file before echo fills it, so the newline is the sign that the number is
  // complete.
  if (!Eventually([&] { return ReadFileText(status).find('\n') != std::string::npos; })) return -1;
  return std::stoi(ReadFileText(status));
}

}  // namespace test
