// The console layer on a real terminal: the demo program runs in a tmux pane of 80 by 25,
// keys go in with send-keys and the screen comes back with capture-pane.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command and returns what it printed.
std::string Run(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, count);
    pclose(pipe);
  }
  return out;
}

bool TmuxInstalled() { return Run("command -v tmux") != ""; }

std::string DemoBinary() {
  const char* path = std::getenv("CONSOLE_DEMO");
  return path ? path : "";
}

// Waits for a condition that the program brings about; the bound only keeps a broken
// run from hanging the suite.
template <class Condition>
bool Eventually(Condition condition) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One tmux server of its own (its own socket name), one session of 80 by 25.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& demoArguments, const std::string& before = "") {
    static int counter = 0;
    socket_ = "labelconv-console-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    char dirTemplate[] = "/tmp/labelconv-console-XXXXXX";
    dir_ = mkdtemp(dirTemplate);
    // After the demo: the terminal's modes and then its exit status into files; then the
    // pane stays, so that the screen can still be read.
    const std::string script = before + "env LC_ALL=C.UTF-8 DEMO_PID_FILE=" + Pid() + " " +
                               DemoBinary() + " " + demoArguments + "; status=$?; stty -a > " +
                               dir_ + "/stty; echo $status > " + Status() + "; exec sleep 600";
    Tmux("-f /dev/null new-session -d -x 80 -y 25 -s demo " + Quote("sh -c " + Quote(script)));
  }
  ~TmuxPane() {
    Tmux("kill-server");
    std::filesystem::remove_all(dir_);
  }

  std::string Tmux(const std::string& arguments) {
    // A server of its own even when the tests themselves run inside tmux.
    return Run("env -u TMUX tmux -L " + socket_ + " " + arguments);
  }

  /// The rows of the pane, 1 to 25, without trailing blanks.
  std::vector<std::string> Screen() {
    std::vector<std::string> rows;
    std::istringstream lines(Tmux("capture-pane -p -t demo"));
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    rows.resize(25);
    return rows;
  }
  std::string Row(int row) { return Screen()[static_cast<std::size_t>(row - 1)]; }

  /// Waits until row `row` reads `text`.
  bool RowBecomes(int row, const std::string& text) {
    return Eventually([&] { return Row(row) == text; });
  }

  void Keys(const std::string& keys) { Tmux("send-keys -t demo " + keys); }
  void Text(const std::string& text) { Tmux("send-keys -t demo -l " + Quote(text)); }
  std::string Display(const std::string& format) {
    std::string value = Tmux("display-message -p -t demo " + Quote(format));
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  /// The demo's exit status, once it has ended; -1 when it did not end.
  int ExitStatus() {
    if (!Eventually([&] { return ReadFile(Status()).find('\n') != std::string::npos; })) {
      return -1;
    }
    return std::stoi(ReadFile(Status()));
  }
  std::string Modes() { return ReadFile(dir_ + "/stty"); }
  int DemoPid() {
    Eventually([&] { return ReadFile(Pid()).find('\n') != std::string::npos; });
    return std::atoi(ReadFile(Pid()).c_str());
  }

 private:
  std::string Status() const { return dir_ + "/status"; }
  std::string Pid() const { return dir_ + "/pid"; }

  std::string socket_;
  std::string dir_;
};

// The terminal is as a shell wants it: line editing and echo on, the whole screen
// scrolling, the cursor shown.
void ExpectRestored(TmuxPane& pane) {
  const std::string modes = pane.Modes();
  std::istringstream words(modes);
  std::vector<std::string> settings;
  for (std::string word; words >> word;) settings.push_back(word);
  for (const char* setting : {"icanon", "echo", "isig", "icrnl", "ixon"}) {
    EXPECT_NE(std::find(settings.begin(), settings.end(), setting), settings.end())
        << setting << " in " << modes;
  }
  EXPECT_EQ(pane.Display("#{cursor_flag}"), "1");
  EXPECT_EQ(pane.Display("#{scroll_region_upper},#{scroll_region_lower}"), "0,24");
}

class ConsoleTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TmuxInstalled()) << "tmux is needed for these tests";
    ASSERT_FALSE(DemoBinary().empty()) << "CONSOLE_DEMO names the demo program";
  }
};

TEST_F(ConsoleTmux, WrapScrollAndTheLastRow) {
  TmuxPane pane("scroll");
  ASSERT_TRUE(pane.RowBecomes(24, "Done ?")) << pane.Row(24);
  const auto rows = pane.Screen();
  EXPECT_EQ(rows[24], "ROW 25 MARKER") << "the last row never scrolls";
  EXPECT_EQ(rows[18], "line 30");
  std::string digits;
  for (int i = 0; i < 10; ++i) digits += "0123456789";
  EXPECT_EQ(rows[19], digits.substr(0, 80));
  EXPECT_EQ(rows[20], digits.substr(80));
  EXPECT_EQ(rows[21], std::string(30, '-'));
  EXPECT_EQ(rows[22], std::string(60, '+'));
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

// A signal from outside: the terminal is put back, then the signal ends the program.
TEST_F(ConsoleTmux, SignalsRestoreTheTerminal) {
  for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
    TmuxPane pane("edit");
    ASSERT_TRUE(pane.RowBecomes(1, "Line ?")) << signalNumber;
    pane.Text("ab");
    ASSERT_TRUE(pane.RowBecomes(1, "Line ? ab")) << signalNumber;
    const int pid = pane.DemoPid();
    ASSERT_GT(pid, 0);
    kill(pid, signalNumber);
    EXPECT_EQ(pane.ExitStatus(), 128 + signalNumber) << signalNumber;
    ExpectRestored(pane);
    // The cursor went back behind the typed text: the shell's word for the signal
    // ("Terminated", "Hangup"; none for SIGINT) lands there.
    EXPECT_EQ(pane.Row(1).substr(0, 9), "Line ? ab") << signalNumber;
    if (signalNumber == SIGINT) {
      EXPECT_EQ(pane.Display("#{cursor_x},#{cursor_y}"), "9,0");
    }
  }
}

}  // namespace
