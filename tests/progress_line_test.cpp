// The progress line's pace: drawn at most a few times a second, whatever the run prints
// between its updates, and taken off the terminal before each line of output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/progress_line.h"

namespace {

struct Terminal {
  double now = 0;
  std::vector<std::string> written;
};

int Draws(const Terminal& terminal) {
  int draws = 0;
  for (const std::string& text : terminal.written) draws += text != "\r\x1b[K";
  return draws;
}

TEST(ProgressLine, ALineOfOutputAfterEachFileDoesNotHurryTheRedraw) {
  Terminal terminal;
  ProgressLine line(
      true, [&] { return terminal.now; },
      [&](const std::string& text) { terminal.written.push_back(text); });
  // A file done every millisecond for two seconds, each with its line of output.
  for (int file = 1; file <= 2000; ++file) {
    terminal.now = file * 0.001;
    line.Update(file, 2000);
    line.Erase();
  }
  EXPECT_GE(Draws(terminal), 2);
  EXPECT_LE(Draws(terminal), 9) << "at most four a second";
}

TEST(ProgressLine, ShownAfterASecondUnlessQuiet) {
  Terminal terminal;
  ProgressLine line(
      false, [&] { return terminal.now; },
      [&](const std::string& text) { terminal.written.push_back(text); });
  terminal.now = 0.5;
  line.Update(1, 10);
  EXPECT_EQ(Draws(terminal), 0);
  terminal.now = 1.2;
  line.Update(2, 10);
  EXPECT_EQ(Draws(terminal), 1);
  line.Erase();
  EXPECT_EQ(terminal.written.back(), "\r\x1b[K");
}

}  // namespace
