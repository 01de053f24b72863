// The whole program at a terminal (tmux at 80 by 25), ended by a signal from outside
// while it waits for the user: the terminal is put back as the shell wants it, the
// shell sees the signal, and nothing is left half-written.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/binaries.h"
#include "support/held_run.h"
#include "support/temp_tree.h"
#include "support/tmux_pane.h"
#include "tools/version2_builder.h"

namespace {

bool Shows(test::TmuxPane& pane, const std::string& row) {
  return test::Eventually([&] {
    const auto rows = pane.Screen();
    return std::find(rows.begin(), rows.end(), row) != rows.end();
  });
}

// The modes, the cursor and the scrolling region as the shell wants them.
void ExpectTerminalPutBack(test::TmuxPane& pane) {
  std::istringstream words(pane.Modes());
  std::vector<std::string> settings;
  for (std::string word; words >> word;) settings.push_back(word);
  for (const char* setting : {"icanon", "echo", "isig", "icrnl", "ixon"}) {
    EXPECT_NE(std::find(settings.begin(), settings.end(), setting), settings.end())
        << setting << " in " << pane.Modes();
  }
  EXPECT_EQ(pane.Display("#{cursor_flag}"), "1") << "the cursor is shown";
  EXPECT_EQ(pane.Display("#{scroll_region_upper},#{scroll_region_lower}"), "0,24")
      << "the whole screen scrolls";
}

struct Case {
  const char* name;
  int signalNumber;
  const char* keys;     // typed after the key that starts the dialogue
  const char* waiting;  // the row on screen while the program waits
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Signals : public testing::TestWithParam<Case> {};

TEST_P(Signals, PutTheTerminalBack) {
  if (!test::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  const Case& c = GetParam();
  test::TempTree tree;
  tree.MakeDir("old");
  tree.MakeDir("new");
  tree.Write("old/F01.LAB", Version2Bytes(SampleVersion2(30, 2, 1, false)));

  // The shell writes its pid and becomes the program, so the pid is the program's.
  test::TmuxPane pane("sh -c " + test::ShellQuote("echo $$ > \"$PANE_PID_FILE\"; exec " +
                                                  test::ShellQuote(test::LabelconvBinary())),
                      tree.path());
  ASSERT_TRUE(Shows(pane, "Press Esc to quit or any other key to continue."))
      << pane.Tmux("capture-pane -p");
  pane.Keys("Space");
  pane.Text(c.keys);
  ASSERT_TRUE(Shows(pane, c.waiting)) << pane.Tmux("capture-pane -p");

  const int pid = pane.ProgramPid();
  ASSERT_GT(pid, 0);
  kill(pid, c.signalNumber);
  EXPECT_EQ(pane.ExitStatus(), 128 + c.signalNumber);

  ExpectTerminalPutBack(pane);
  EXPECT_EQ(tree.Names("new"), std::vector<std::string>{});
  EXPECT_EQ(tree.Names("old"), std::vector<std::string>{"F01.LAB"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Signals,
    testing::Values(
        Case{"sigterm_in_a_line_input", SIGTERM, "ol",
             "Enter path for version 2.xx label files ? ol"},
        Case{"sighup_at_a_key_question", SIGHUP, "old\rnew\r", "Convert F01.LAB? (Y/n/All)"}),
    [](const auto& info) { return std::string(info.param.name); });

// SIGTERM while the file stands at its backup name, at a terminal: strace delivers it as
// the rename to the backup name returns. The old file goes back to its name, the
// terminal is put back and the shell sees the signal.
TEST(SignalWhileConverting, PutsTheFileAndTheTerminalBack) {
  if (!test::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  if (const std::string why = test::MissingForHeldRun(); !why.empty()) GTEST_SKIP() << why;
  test::TempTree tree;
  tree.MakeDir("d");
  const std::string bytes = Version2Bytes(SampleVersion2(30, 2, 1, false));
  tree.Write("d/F01.LAB", bytes);

  test::TmuxPane pane(
      "sh -c " + test::ShellQuote("echo $$ > \"$PANE_PID_FILE\"; exec strace -qq -o /dev/null -e "
                                  "inject=renameat2:signal=TERM:when=1 -- " +
                                  test::ShellQuote(test::LabelconvBinary())),
      tree.path());
  ASSERT_TRUE(Shows(pane, "Press Esc to quit or any other key to continue."))
      << pane.Tmux("capture-pane -p");
  pane.Keys("Space");
  // In place, with backups (the empty reply), and the file accepted.
  pane.Text("d\rd\r\ry");

  EXPECT_EQ(pane.ExitStatus(), 128 + SIGTERM) << pane.Tmux("capture-pane -p");
  ExpectTerminalPutBack(pane);
  EXPECT_EQ(tree.Names("d"), std::vector<std::string>{"F01.LAB"});
  EXPECT_TRUE(tree.Read("d/F01.LAB") == bytes) << "F01.LAB is not the old file whole";
}

}  // namespace
