// The console layer on a real terminal: the demo program runs in a tmux pane of 80 by 25,
// keys go in with send-keys and the screen comes back with capture-pane.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "support/binaries.h"
#include "support/demo_screens.h"
#include "support/shell.h"
#include "support/tmux_pane.h"

namespace {

// The demo program in a pane of its own; `before` runs first in the same shell.
class TmuxPane : public test::TmuxPane {
 public:
  explicit TmuxPane(const std::string& demoArguments, const std::string& before = "")
      : test::TmuxPane(test::ConsoleDemoBinary() + " " + demoArguments, "/", before) {}
  int DemoPid() { return ProgramPid(); }
};

// The terminal is as a shell wants it: line editing and echo on, the whole screen
// (`height` rows) scrolling, the cursor shown.
void ExpectRestored(TmuxPane& pane, int height = 25) {
  const std::string modes = pane.Modes();
  std::istringstream words(modes);
  std::vector<std::string> settings;
  for (std::string word; words >> word;) settings.push_back(word);
  for (const char* setting : {"icanon", "echo", "isig", "icrnl", "ixon"}) {
    EXPECT_NE(std::find(settings.begin(), settings.end(), setting), settings.end())
        << setting << " in " << modes;
  }
  EXPECT_EQ(pane.Display("#{cursor_flag}"), "1");
  EXPECT_EQ(pane.Display("#{scroll_region_upper},#{scroll_region_lower}"),
            "0," + std::to_string(height - 1));
}

class ConsoleTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(test::ConsoleDemoBinary().empty()) << "CONSOLE_DEMO names the demo program";
  }
};

TEST_F(ConsoleTmux, WrapScrollAndTheLastRow) {
  TmuxPane pane("scroll");
  ASSERT_TRUE(pane.RowBecomes(24, "Done ?")) << pane.Row(24);
  const auto rows = pane.Screen();
  test::ExpectScrolledDemo(rows);
  EXPECT_EQ(pane.Display("#{cursor_x},#{cursor_y}"), "7,23");
  pane.Keys("x Enter");
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectRestored(pane);
  // The cursor stays where the last output left it: below the reply.
  EXPECT_EQ(pane.Display("#{cursor_x},#{cursor_y}"), "0,23");
}

TEST_F(ConsoleTmux, StartOnTheLastRowWritesAboveIt) {
  TmuxPane pane("edit", "seq 40; ");
  ASSERT_TRUE(pane.RowBecomes(24, "Line ?")) << pane.Row(24);
  EXPECT_EQ(pane.Row(23), "40");
  EXPECT_EQ(pane.Row(25), "");
  pane.Text("end");
  pane.Keys("Enter");
  EXPECT_EQ(pane.ExitStatus(), 0);
}

TEST_F(ConsoleTmux, EditingKeys) {
  TmuxPane pane("edit");
  ASSERT_TRUE(pane.RowBecomes(1, "Line ?"));
  struct Step {
    const char* name;
    std::vector<std::string> keys;  // each a send-keys argument list; "=text" is literal
    std::string shown;              // the reply as the demo shows it
  };
  const Step steps[] = {
      {"overwrite, Backspace, Home, Del, Ins, End",
       {"=hello", "Left Left BSpace", "=L", "Home DC IC", "=J", "End", "=!"},
       "[JeLo!]"},
      {"Tab to the next multiple of 8", {"=ab", "Tab", "=c"}, "[ab      c]"},
      {"Esc empties the line", {"=xyz", "Escape", "=q"}, "[q]"},
      {"Right at the end enters a blank", {"=\"a", "Right Right", "=b\""}, "[a  b]"},
      {"a code page character", {"=\xC3\xA9t\xC3\xA9"}, "[\xC3\xA9t\xC3\xA9]"},
      {"a character without a glyph is refused", {"=a\xE2\x82\xAC" "b"}, "[ab]"},
  };
  int row = 1;
  for (const auto& step : steps) {
    for (const auto& keys : step.keys) {
      if (keys[0] == '=') {
        pane.Text(keys.substr(1));
      } else {
        pane.Keys(keys);
      }
      // An Esc and the key after it must not arrive as one sequence.
      if (keys == "Escape") std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    pane.Keys("Enter");
    EXPECT_TRUE(pane.RowBecomes(row + 1, step.shown)) << step.name << ": " << pane.Row(row + 1);
    row += 2;
  }
  // A reply over two rows.
  pane.Text(std::string(100, 'w'));
  pane.Keys("Enter");
  EXPECT_TRUE(pane.RowBecomes(row + 2, "[" + std::string(79, 'w'))) << pane.Row(row + 2);
  EXPECT_EQ(pane.Row(row), "Line ? " + std::string(73, 'w'));
  pane.Text("end");
  pane.Keys("Enter");
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectRestored(pane);
}

TEST_F(ConsoleTmux, CtrlCBreaksLineInput) {
  TmuxPane pane("edit");
  ASSERT_TRUE(pane.RowBecomes(1, "Line ?"));
  pane.Text("abc");
  pane.Keys("Home C-c");
  ASSERT_TRUE(pane.RowBecomes(2, "Hit any key to return to system")) << pane.Row(2);
  EXPECT_EQ(pane.Row(1), "Line ? abc*Break*");
  pane.Keys("k");
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectRestored(pane);
}

TEST_F(ConsoleTmux, KeyPolls) {
  TmuxPane pane("keys");
  ASSERT_TRUE(pane.RowBecomes(1, "Key?"));
  struct Case {
    const char* keys;
    const char* shown;
  };
  const Case cases[] = {
      {"a", "Key?  97"},     {"F1", "Key?  0  59"},  {"Up", "Key?  0  72"},
      {"End", "Key?  0  79"}, {"C-c", "Key?  3"},     {"M-a", "Key?  0  30"},
      {"BSpace", "Key?  8"},  {"Enter", "Key?  13"},  {"Escape", "Key?  27"},
  };
  int row = 1;
  for (const auto& c : cases) {
    pane.Keys(c.keys);
    EXPECT_TRUE(pane.RowBecomes(row, c.shown)) << c.keys << ": " << pane.Row(row);
    ++row;
  }
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectRestored(pane);
}

TEST_F(ConsoleTmux, FatalErrorWaitsForAKey) {
  TmuxPane pane("fatal");
  ASSERT_TRUE(pane.RowBecomes(4, "Hit any key to return to system")) << pane.Row(4);
  EXPECT_EQ(pane.Row(1), "about to fail");
  EXPECT_EQ(pane.Row(2), "Error 62 occurred in module LABELCNV at address 0000:0000");
  pane.Keys("Space");
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectRestored(pane);
}

// The window follows the terminal's size: the line being edited is drawn again where
// the terminal now has it, output goes on to the new window's bottom, and the last row
// (found by the demo below the window) is the new last row. tmux wraps rows anew when it
// gets narrower; the line is drawn at the new width where its wrapped rows stand.
TEST_F(ConsoleTmux, ResizesAreFollowed) {
  TmuxPane pane("resize");
  ASSERT_TRUE(pane.RowBecomes(24, "Done ?")) << pane.Row(24);
  pane.Text("abc");
  ASSERT_TRUE(pane.RowBecomes(24, "Done ? abc"));

  // tmux brings back rows it had taken into its history: the line moves down with them.
  pane.Resize(100, 35);
  ASSERT_TRUE(test::Eventually([&] {
    const int row = std::atoi(pane.Display("#{cursor_y}").c_str()) + 1;
    return row > 24 && pane.Display("#{cursor_x}") == "10" && pane.Row(row) == "Done ? abc";
  })) << pane.Tmux("capture-pane -p -t pane");
  pane.Text("d");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.RowBecomes(35, "LAST ROW")) << pane.Tmux("capture-pane -p -t pane");
  EXPECT_EQ(pane.Row(34), "Done ?");
  EXPECT_EQ(pane.Row(33), "after 40");
  EXPECT_EQ(pane.Display("#{scroll_region_upper},#{scroll_region_lower}"), "0,33");

  const std::string w50(50, 'w');
  pane.Text(w50);
  ASSERT_TRUE(pane.RowBecomes(34, "Done ? " + w50));
  pane.Resize(40, 18);
  ASSERT_TRUE(pane.RowBecomes(17, w50.substr(33))) << pane.Tmux("capture-pane -p -t pane");
  EXPECT_EQ(pane.Row(16), "Done ? " + w50.substr(0, 33));
  EXPECT_EQ(pane.Row(18), "");
  pane.Keys("Enter");
  ASSERT_TRUE(pane.RowBecomes(18, "LAST ROW")) << pane.Tmux("capture-pane -p -t pane");
  EXPECT_EQ(pane.Row(17), "Done ?");
  EXPECT_EQ(pane.Row(16), "after 40");

  pane.Text("end");
  pane.Keys("Enter");
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectRestored(pane, 18);
}

// Narrower during a line input over two rows. tmux wraps each row anew; where the
// cursor's column tells so (at 25 columns) the prompt and the line are drawn once at the
// new width; where it cannot tell (at 40 columns, where kept rows would put the cursor in
// the same column) the old copy's first row may remain above. The row above the prompt is
// never drawn over.
TEST_F(ConsoleTmux, NarrowerDuringALongLine) {
  struct Case {
    int width;
    bool oneCopy;
  };
  for (const Case c : {Case{25, true}, Case{40, false}}) {
    TmuxPane pane("resize");
    ASSERT_TRUE(pane.RowBecomes(24, "Done ?")) << pane.Row(24);
    const std::string typed(100, 'w');
    pane.Text(typed);
    ASSERT_TRUE(pane.RowBecomes(24, typed.substr(73))) << pane.Tmux("capture-pane -p -t pane");
    pane.Resize(c.width, 25);
    const std::string drawn = "Done ? " + typed;
    std::vector<std::string> copy;
    for (std::size_t at = 0; at < drawn.size(); at += c.width) {
      copy.push_back(drawn.substr(at, c.width));
    }
    // The new copy ends where the cursor is.
    int first = 0;
    ASSERT_TRUE(test::Eventually([&] {
      const auto rows = pane.Screen();
      const int last = std::atoi(pane.Display("#{cursor_y}").c_str()) + 1;
      first = last - static_cast<int>(copy.size()) + 1;
      return first >= 1 && pane.Display("#{cursor_x}") == std::to_string(copy.back().size()) &&
             std::equal(copy.begin(), copy.end(), rows.begin() + first - 1);
    })) << c.width << "\n" << pane.Tmux("capture-pane -p -t pane");
    const auto rows = pane.Screen();
    int above = first - 1;
    while (above > 0 && rows[above - 1] != "line 30") {
      EXPECT_FALSE(c.oneCopy) << c.width << ": an old copy above\n"
                              << pane.Tmux("capture-pane -p -t pane");
      EXPECT_EQ(drawn.find(rows[above - 1]), 0u) << c.width << ": row " << above;
      --above;
    }
    EXPECT_GT(above, 0) << c.width << ": \"line 30\" was drawn over";
    for (std::size_t r = first - 1 + copy.size(); r < rows.size(); ++r) {
      EXPECT_EQ(rows[r], "") << c.width << ": row " << r + 1;
    }
    pane.Keys("Enter");
    ASSERT_TRUE(pane.RowBecomes(25, "LAST ROW")) << pane.Tmux("capture-pane -p -t pane");
    pane.Text("end");
    pane.Keys("Enter");
    EXPECT_EQ(pane.ExitStatus(), 0);
  }
}

// A resize while the program is busy and asks the terminal nothing: the output after it
// goes on at the new size, from where the terminal has put the cursor.
TEST_F(ConsoleTmux, AResizeWhileBusyIsTakenByTheNextOutput) {
  TmuxPane pane("busy");
  ASSERT_TRUE(pane.RowBecomes(24, "working")) << pane.Tmux("capture-pane -p -t pane");
  pane.Resize(80, 35);
  ASSERT_TRUE(test::Eventually([&] { return pane.Display("#{pane_height}") == "35"; }));
  kill(pane.DemoPid(), SIGUSR1);
  ASSERT_TRUE(pane.RowBecomes(34, "Done ?")) << pane.Tmux("capture-pane -p -t pane");
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(pane.Row(23 + i), "after " + std::to_string(i))
        << pane.Tmux("capture-pane -p -t pane");
  }
  EXPECT_EQ(pane.Row(23), "working done");
  EXPECT_EQ(pane.Row(35), "");
  EXPECT_EQ(pane.Display("#{scroll_region_upper},#{scroll_region_lower}"), "0,33");
  pane.Text("end");
  pane.Keys("Enter");
  EXPECT_EQ(pane.ExitStatus(), 0);
  ExpectRestored(pane, 35);
}

// A signal after a resize that the busy program has not taken yet: the whole screen of
// the new size scrolls again, and the cursor stays where the terminal has moved it.
TEST_F(ConsoleTmux, ASignalAfterAResizeNotTakenPutsBackTheWholeScreen) {
  TmuxPane pane("busy");
  ASSERT_TRUE(pane.RowBecomes(24, "working")) << pane.Tmux("capture-pane -p -t pane");
  ASSERT_EQ(pane.Display("#{scroll_region_upper},#{scroll_region_lower}"), "0,23");
  pane.Resize(80, 35);
  ASSERT_TRUE(test::Eventually([&] { return pane.Display("#{pane_height}") == "35"; }));
  ASSERT_EQ(pane.Display("#{cursor_x}"), "7");
  const int row = std::atoi(pane.Display("#{cursor_y}").c_str()) + 1;
  ASSERT_EQ(pane.Row(row), "working");
  kill(pane.DemoPid(), SIGTERM);
  EXPECT_EQ(pane.ExitStatus(), 128 + SIGTERM);
  ExpectRestored(pane, 35);
  // The shell's "Terminated" lands behind the text.
  EXPECT_EQ(pane.Row(row), "workingTerminated") << pane.Tmux("capture-pane -p -t pane");
}

// The input modes of the pane's terminal, read from outside while the program runs.
std::vector<std::string> ModesFromOutside(TmuxPane& pane) {
  std::istringstream words(
      test::RunShell("stty -a -F " + test::ShellQuote(pane.Display("#{pane_tty}"))));
  std::vector<std::string> settings;
  for (std::string word; words >> word;) settings.push_back(word);
  return settings;
}

bool Has(const std::vector<std::string>& settings, const char* setting) {
  return std::find(settings.begin(), settings.end(), setting) != settings.end();
}

// SIGTSTP from outside stops the program with the terminal put back as the shell wants
// it; SIGCONT gives the program its raw mode and its window again, and the line input
// goes on.
TEST_F(ConsoleTmux, AStopPutsTheTerminalBackAndAContinueTakesItAgain) {
  TmuxPane pane("scroll");
  ASSERT_TRUE(pane.RowBecomes(24, "Done ?")) << pane.Row(24);
  pane.Text("ab");
  ASSERT_TRUE(pane.RowBecomes(24, "Done ? ab"));
  ASSERT_EQ(pane.Display("#{scroll_region_upper},#{scroll_region_lower}"), "0,23");
  ASSERT_FALSE(Has(ModesFromOutside(pane), "icanon"));
  const int pid = pane.DemoPid();
  ASSERT_GT(pid, 0);

  kill(pid, SIGTSTP);
  EXPECT_TRUE(test::Eventually([&] {
    return pane.Display("#{scroll_region_upper},#{scroll_region_lower}") == "0,24";
  })) << "the whole screen scrolls while the program is stopped";
  EXPECT_EQ(pane.Display("#{cursor_flag}"), "1");
  auto settings = ModesFromOutside(pane);
  for (const char* setting : {"icanon", "echo", "isig", "icrnl", "ixon"}) {
    EXPECT_TRUE(Has(settings, setting)) << setting << " while stopped";
  }

  kill(pid, SIGCONT);
  EXPECT_TRUE(test::Eventually([&] { return Has(ModesFromOutside(pane), "-icanon"); }))
      << "raw mode again after the continue";
  settings = ModesFromOutside(pane);
  for (const char* setting : {"-icanon", "-echo", "-isig", "-icrnl", "-ixon"}) {
    EXPECT_TRUE(Has(settings, setting)) << setting << " after the continue";
  }
  pane.Text("c");
  pane.Keys("Enter");
  EXPECT_EQ(pane.ExitStatus(), 0);
  // The line end below the reply scrolled the window only: the marker stayed.
  EXPECT_EQ(pane.Row(23), "Done ? abc");
  EXPECT_EQ(pane.Row(25), "ROW 25 MARKER");
  ExpectRestored(pane);
}

// A signal from outside: the terminal is put back, then the signal ends the program.
// The demo waits below a scrolled window, so its scrolling region is set when the signal
// comes and the restore has something to undo.
TEST_F(ConsoleTmux, SignalsRestoreTheTerminal) {
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGABRT, SIGSEGV}) {
    // SIGABRT and SIGSEGV end the program as its faults do; no core file is wanted.
    TmuxPane pane("scroll", "ulimit -c 0; ");
    ASSERT_TRUE(pane.RowBecomes(24, "Done ?")) << signalNumber;
    pane.Text("ab");
    ASSERT_TRUE(pane.RowBecomes(24, "Done ? ab")) << signalNumber;
    ASSERT_EQ(pane.Display("#{scroll_region_upper},#{scroll_region_lower}"), "0,23");
    const int pid = pane.DemoPid();
    ASSERT_GT(pid, 0);
    kill(pid, signalNumber);
    EXPECT_EQ(pane.ExitStatus(), 128 + signalNumber) << signalNumber;
    ExpectRestored(pane);
    // The cursor went back behind the typed text: the shell's word for the signal
    // ("Terminated", "Hangup"; none for SIGINT) lands there.
    EXPECT_EQ(pane.Row(24).substr(0, 9), "Done ? ab") << signalNumber;
    if (signalNumber == SIGINT) {
      EXPECT_EQ(pane.Display("#{cursor_x},#{cursor_y}"), "9,23");
    }
  }
}

}  // namespace
