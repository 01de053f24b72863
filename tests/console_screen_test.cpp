// The console layer in GNU screen, a terminal emulator of its own (TERM=screen): the demo
// program runs in a screen window, keys go in as the sequences screen's terminfo entry
// names, and the window is read back with hardcopy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/demo_screens.h"
#include "support/screen_session.h"

namespace {

std::string DemoBinary() {
  const char* path = std::getenv("CONSOLE_DEMO");
  return path ? path : "";
}

class ConsoleScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ScreenInstalled()) GTEST_SKIP() << "GNU screen is not installed";
    ASSERT_TRUE(test::TmuxInstalled()) << "tmux is needed as screen's display";
    ASSERT_FALSE(DemoBinary().empty()) << "CONSOLE_DEMO names the demo program";
  }
  // The key `name` as screen's entry names it.
  static std::string Key(const char* name) {
    const std::string sequence = test::TerminfoString("screen", name);
    EXPECT_FALSE(sequence.empty()) << name;
    return sequence;
  }
};

TEST_F(ConsoleScreen, TheWindowAndTheKeptLastRow) {
  test::ScreenSession session(DemoBinary() + " scroll");
  ASSERT_TRUE(session.RowBecomes(24, "Done ?"));
  const auto rows = session.Rows();
  test::ExpectScrolledDemo(rows);
  session.Stuff("x\r");
  EXPECT_EQ(session.ExitStatus(), 0);
}

TEST_F(ConsoleScreen, KeysOfItsEntry) {
  test::ScreenSession session(DemoBinary() + " edit");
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
  test::ScreenSession session(DemoBinary() + " resize");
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

}  // namespace
