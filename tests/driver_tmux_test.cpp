// The whole program at a real terminal: tmux at 80 by 25.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/binaries.h"
#include "support/label_text.h"
#include "support/temp_tree.h"
#include "support/tmux_pane.h"
#include "tools/version2_builder.h"

namespace {

using test::TmuxPane;

// A listed file name as the status line shows it.
std::string Padded(const std::string& name) { return test::Padded(name, 14); }

std::string FileName(int n) {
  return "F" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".LAB";
}

int RowOf(const std::vector<std::string>& rows, const std::string& text) {
  const auto at = std::find(rows.begin(), rows.end(), text);
  return at == rows.end() ? -1 : static_cast<int>(at - rows.begin()) + 1;
}

class DriverTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    tree.MakeDir("old");
    tree.MakeDir("new");
  }

  void AddFiles(int count) {
    for (int n = 1; n <= count; ++n) {
      tree.Write("old/" + FileName(n), Version2Bytes(SampleVersion2(30, 2, 1, false)));
    }
  }

  // Answers the start-up dialogue: a key, then both directories.
  void StartDialogue(TmuxPane& pane) {
    ASSERT_TRUE(test::Eventually([&] {
      return RowOf(pane.Screen(), "Press Esc to quit or any other key to continue.") > 0;
    }));
    pane.Keys("Space");
    pane.Text("old");
    pane.Keys("Enter");
    pane.Text("new");
    pane.Keys("Enter");
  }

  bool Shows(TmuxPane& pane, const std::string& row) {
    return test::Eventually([&] { return RowOf(pane.Screen(), row) > 0; });
  }

  test::TempTree tree;
};

TEST_F(DriverTmux, ThirtyFilesScrollUnderAKeptLastRow) {
  AddFiles(30);
  // Something on the last row, which the program must never scroll or write over.
  TmuxPane pane(test::LabelconvBinary(), tree.path(), "printf '\\033[2J\\033[25;1HROW 25 MARKER\\033[1;1H'; ");
  StartDialogue(pane);
  ASSERT_TRUE(Shows(pane, "Convert F01.LAB? (Y/n/All)")) << pane.Tmux("capture-pane -p");
  pane.Keys("a");
  ASSERT_TRUE(Shows(pane, " 30 files converted.")) << pane.Tmux("capture-pane -p");
  EXPECT_EQ(pane.ExitStatus(), 0);

  const auto rows = pane.Screen();
  EXPECT_EQ(rows[24], "ROW 25 MARKER");
  // Every status row holds only the padded name and its outcome; the rows above the
  // last file's are the files before it, in order, up to the top of the window.
  const int last = RowOf(rows, Padded("F30.LAB") + "Converted correctly.");
  ASSERT_GT(last, 0) << pane.Tmux("capture-pane -p");
  for (int row = last; row >= 1; --row) {
    EXPECT_EQ(rows[row - 1], Padded(FileName(30 - (last - row))) + "Converted correctly.")
        << "row " << row;
  }
  EXPECT_EQ(rows[last], "");
  EXPECT_EQ(rows[last + 1], " 30 files converted.");
  EXPECT_EQ(last + 2, 23) << "the summary ends on the window's last row but one";
  for (int n = 1; n <= 30; ++n) EXPECT_TRUE(tree.Exists("new/" + FileName(n))) << n;
}

TEST_F(DriverTmux, KeysPerFileThenEscInAllMode) {
  AddFiles(4);
  TmuxPane pane(test::LabelconvBinary(), tree.path());
  StartDialogue(pane);
  ASSERT_TRUE(Shows(pane, "Convert F01.LAB? (Y/n/All)"));
  pane.Keys("n");
  ASSERT_TRUE(Shows(pane, "Convert F02.LAB? (Y/n/All)"));
  pane.Keys("F1");  // a function key accepts
  ASSERT_TRUE(Shows(pane, "Convert F03.LAB? (Y/n/All)"));
  // All mode, and Esc already waiting when the poll after this file comes.
  pane.Keys("a Escape");
  EXPECT_EQ(pane.ExitStatus(), 0);

  const auto rows = pane.Screen();
  const int first = RowOf(rows, Padded("F01.LAB") + "Not converted.");
  ASSERT_GT(first, 0) << pane.Tmux("capture-pane -p");
  EXPECT_EQ(rows[first], Padded("F02.LAB") + "Converted correctly.");
  EXPECT_EQ(rows[first + 1], Padded("F03.LAB") + "Converted correctly.");
  EXPECT_EQ(rows[first + 2], "") << "the program ends without the summary";
  EXPECT_FALSE(tree.Exists("new/F01.LAB"));
  EXPECT_TRUE(tree.Exists("new/F02.LAB"));
  EXPECT_TRUE(tree.Exists("new/F03.LAB"));
  EXPECT_FALSE(tree.Exists("new/F04.LAB"));
  const std::string modes = pane.Modes();
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
}

}  // namespace
