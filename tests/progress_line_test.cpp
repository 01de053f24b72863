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

// A long run is converted in batches while the walk goes on: until the walk is done the
// total only grows, so no time left is foretold from it.
TEST(ProgressLine, NoTimeLeftUntilTheTotalIsFinal) {
  Terminal terminal;
  ProgressLine line(
      true, [&] { return terminal.now; },
      [&](const std::string& text) { terminal.written.push_back(text); });
  terminal.now = 1;
  line.Update(100, 1000, false);
  ASSERT_EQ(Draws(terminal), 1);
  EXPECT_EQ(terminal.written.back().find(" left"), std::string::npos) << terminal.written.back();
  EXPECT_NE(terminal.written.back().find("100 of at least 1000 files, 100 a second"),
            std::string::npos)
      << terminal.written.back();
  terminal.now = 2;
  line.Update(200, 1000, true);
  EXPECT_NE(terminal.written.back().find("200 of 1000 files, 100 a second, 8 s left"),
            std::string::npos)
      << terminal.written.back();
}

}  // namespace
