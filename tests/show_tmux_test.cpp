// `labelconv show` at a real terminal (tmux): labels side by side, as many as fit the
// terminal's width, at 80 and at 200 columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "support/label_text.h"
#include "support/program_run.h"
#include "support/temp_tree.h"
#include "support/tmux_pane.h"
#include "tools/version2_builder.h"

namespace {

using test::Padded;

// A row of labels as the terminal shows it: each cell `width` + 2 wide, the row without
// its trailing blanks.
std::string Row(int first, int last, const std::string& suffix, std::size_t width) {
  std::string row;
  for (int n = first; n <= last; ++n) row += Padded("Label " + std::to_string(n) + suffix, width + 2);
  return std::string(platform::TrimTrailingBlanks(row));
}

TEST(ShowTmux, LabelsSideBySideAsManyAsTheTerminalIsWide) {
  if (!test::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  test::TempTree tree;
  // Twelve labels of two lines; the longest, "Label 12 line 2", is 15 characters.
  ASSERT_TRUE(WriteVersion2File(tree.File("TWELVE.LAB"), SampleVersion2(30, 2, 12, false)));
  struct Case {
    int columns;
    std::vector<std::pair<int, int>> rows;  // the first and last label of each row
  };
  const Case cases[] = {
      {80, {{1, 4}, {5, 8}, {9, 12}}},
      {200, {{1, 11}, {12, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    std::filesystem::remove(tree.File("GO"));
    // The program starts once the window has its width.
    test::TmuxPane pane(test::LabelconvBinary() + " show TWELVE.LAB", tree.path(),
                        "while [ ! -f GO ]; do sleep 0.02; done; ");
    pane.Tmux("resize-window -t pane -x " + std::to_string(c.columns) + " -y 25");
    ASSERT_EQ(pane.Display("#{window_width}"), std::to_string(c.columns));
    tree.Write("GO", "");
    ASSERT_EQ(pane.ExitStatus(), 0);

    std::vector<std::string> screen;
    std::istringstream lines(pane.Tmux("capture-pane -p -S - -t pane"));
    for (std::string line; std::getline(lines, line);) screen.push_back(line);
    std::vector<std::string> expected = {"Settings:         the defaults", ""};
    for (const auto& [first, last] : c.rows) {
      expected.push_back(Row(first, last, "", 15));
      expected.push_back(Row(first, last, " line 1", 15));
      expected.push_back(Row(first, last, " line 2", 15));
      expected.push_back("");
    }
    const auto at = std::find(screen.begin(), screen.end(), expected.front());
    ASSERT_NE(at, screen.end()) << pane.Tmux("capture-pane -p -S - -t pane");
    const std::vector<std::string> shown(at, at + std::min<std::ptrdiff_t>(screen.end() - at, expected.size()));
    EXPECT_EQ(shown, expected);
    for (const std::string& row : screen) EXPECT_LE(row.size(), static_cast<std::size_t>(c.columns));
  }
}

}  // namespace
