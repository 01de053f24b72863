// The console layer in GNU screen, a terminal emulator of its own (TERM=screen): the demo
// program runs in a screen window, keys go in as the sequences screen's terminfo entry
// names, and the window is read back with hardcopy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/binaries.h"
#include "support/demo_screens.h"
#include "support/screen_session.h"

namespace {

class ConsoleScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ScreenInstalled()) GTEST_SKIP() << "GNU screen is not installed";
    if (!test::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(test::ConsoleDemoBinary().empty()) << "CONSOLE_DEMO names the demo program";
  }
  // The key `name` as screen's entry names it.
  static std::string Key(const char* name) {
    const std::string sequence = test::TerminfoString("screen", name);
    EXPECT_FALSE(sequence.empty()) << name;
    return sequence;
  }
};

TEST_F(ConsoleScreen, TheWindowAndTheKeptLastRow) {
  test::ScreenSession session(test::ConsoleDemoBinary() + " scroll");
  ASSERT_TRUE(session.RowBecomes(24, "Done ?"));
  const auto rows = session.Rows();
  test::ExpectScrolledDemo(rows);
  session.Stuff("x\r");
  EXPECT_EQ(session.ExitStatus(), 0);
}

TEST_F(ConsoleScreen, KeysOfItsEntry) {
  test::ScreenSession session(test::ConsoleDemoBinary() + " edit");
  ASSERT_TRUE(session.RowBecomes(1, "Line ?"));
  // "abx", Left, Del, "c", Home, Ins, "<", End, ">": <abc>.
  session.Stuff("abx" + Key("kcub1") + Key("kdch1") + "c" + Key("khome") + Key("kich1") + "<" +
                Key("kend") + ">\r");
  EXPECT_TRUE(session.RowBecomes(2, "[<abc>]")) << session.Rows()[1];
  session.Stuff("end\r");
  EXPECT_EQ(session.ExitStatus(), 0);
}

// The window follows screen's window when it changes size: the line being edited stays
// where it stands, output goes on to the new window's bottom, and the demo finds the
// last row below it.
TEST_F(ConsoleScreen, AResizeIsFollowed) {
  test::ScreenSession session(test::ConsoleDemoBinary() + " resize");
  ASSERT_TRUE(session.RowBecomes(24, "Done ?"));
  session.Stuff("abc");
  ASSERT_TRUE(session.RowBecomes(24, "Done ? abc"));

  session.Resize(100, 35);
  ASSERT_GT(session.FindRow("Done ? abc"), 0);
  session.Stuff("d\r");
  ASSERT_TRUE(session.RowBecomes(35, "LAST ROW")) << session.Rows()[34];
  auto rows = session.Rows();
  EXPECT_EQ(rows[33], "Done ?");
  EXPECT_EQ(rows[32], "after 40");

  session.Resize(80, 18);
  ASSERT_GT(session.FindRow("Done ?"), 0);
  session.Stuff("more\r");
  ASSERT_TRUE(session.RowBecomes(18, "LAST ROW")) << session.Rows()[17];
  rows = session.Rows();
  EXPECT_EQ(rows[16], "Done ?");
  EXPECT_EQ(rows[15], "after 40");

  session.Stuff("end\r");
  EXPECT_EQ(session.ExitStatus(), 0);
}

// Narrower during a line input over two rows: screen wraps each row anew, and the prompt
// and the line are drawn once at the new width, below the row above the prompt.
TEST_F(ConsoleScreen, NarrowerDuringALongLine) {
  test::ScreenSession session(test::ConsoleDemoBinary() + " resize");
  ASSERT_TRUE(session.RowBecomes(24, "Done ?"));
  const std::string typed(100, 'w');
  session.Stuff(typed);
  ASSERT_TRUE(session.RowBecomes(24, typed.substr(73)));
  session.Resize(25, 25);
  const std::string drawn = "Done ? " + typed;
  std::vector<std::string> copy;
  for (std::size_t at = 0; at < drawn.size(); at += 25) copy.push_back(drawn.substr(at, 25));
  std::vector<std::string> rows;
  int first = 0;
  ASSERT_TRUE(test::Eventually([&] {
    rows = session.Rows();
    int last = 24;
    while (last > 0 && rows[last - 1].empty()) --last;
    first = last - static_cast<int>(copy.size()) + 1;
    return first > 1 && std::equal(copy.begin(), copy.end(), rows.begin() + first - 1);
  })) << session.Rows()[23];
  EXPECT_EQ(rows[first - 2], "line 30") << "the row above the prompt, and no old copy";
  session.Stuff("\r");
  ASSERT_TRUE(session.RowBecomes(25, "LAST ROW")) << session.Rows()[24];
  session.Stuff("end\r");
  EXPECT_EQ(session.ExitStatus(), 0);
}

}  // namespace
