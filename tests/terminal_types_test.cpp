// What the console demo writes to terminals of different types, and the keys it takes
// from them: the terminal is a pseudo-terminal played by the test, TERM names its type,
// and the program sends only what that type's terminfo entry advertises.
#include <algorithm>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/binaries.h"
#include "support/pty_terminal.h"
#include "support/shell.h"

namespace {

// Every cursor-shape sequence (DECSCUSR, ESC [ n SP q) in the output, in order.
std::vector<std::string> CursorShapes(const std::string& output) {
  std::vector<std::string> found;
  for (std::size_t at = output.find("\x1b["); at != std::string::npos;
       at = output.find("\x1b[", at + 1)) {
    std::size_t end = at + 2;
    while (end < output.size() && output[end] >= '0' && output[end] <= '9') ++end;
    if (output.compare(end, 2, " q") == 0) found.push_back(output.substr(at, end + 2 - at));
  }
  return found;
}

// The escape sequences in a text, in order: control sequences (ESC [ ... final), the
// character-set choices (ESC ( B) and the two-byte ones (ESC 7).
std::vector<std::string> EscapeSequences(const std::string& text) {
  std::vector<std::string> found;
  for (std::size_t at = text.find('\x1b'); at != std::string::npos; at = text.find('\x1b', at + 1)) {
    std::size_t end = at + 1;
    if (end < text.size() && text[end] == '[') {
      ++end;
      while (end < text.size() && text[end] >= 0x30 && text[end] <= 0x3F) ++end;
      while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2F) ++end;
      ++end;
    } else if (end < text.size() && (text[end] == '(' || text[end] == ')')) {
      end += 2;
    } else {
      ++end;
    }
    found.push_back(text.substr(at, std::min(end, text.size()) - at));
  }
  return found;
}

// A sequence with every run of digits as "#", so that the numbers do not count.
std::string Shape(const std::string& sequence) {
  std::string shape;
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    if (sequence[i] >= '0' && sequence[i] <= '9') {
      if (shape.empty() || shape.back() != '#') shape += '#';
    } else {
      shape += sequence[i];
    }
  }
  return shape;
}

// The shapes of the sequences in the strings of `term`'s entry that the program may send,
// as tput gives them (with numbers where they take some).
std::vector<std::string> EntryShapes(const std::string& term) {
  const char* capabilities[] = {"cup 2 4", "csr 2 4", "ind",  "el",   "sgr0", "rmam",
                                "smam",    "civis",   "cnorm", "cvvis", "Ss 1", "Ss 3",
                                "Se",      "u7",      "sc",   "rc"};
  std::vector<std::string> shapes;
  for (const char* capability : capabilities) {
    const std::string text = test::RunShell("tput -T " + term + " " + capability);
    for (const auto& sequence : EscapeSequences(text)) shapes.push_back(Shape(sequence));
  }
  return shapes;
}

// The three ways out of a line input whose cursor has changed shape (Ins was pressed).
struct Ending {
  const char* name;
  std::function<void(test::PtyTerminal&)> end;
  int status;
};

const Ending kEndings[] = {
    {"a normal end", [](test::PtyTerminal& t) { t.Type("end\r"); }, 0},
    {"a break",
     [](test::PtyTerminal& t) {
       t.Type("\x03");
       ASSERT_TRUE(t.WaitFor("Hit any key to return to system"));
       // The keys typed before the program empties the keyboard, just after the
       // message, are thrown away: a second key comes a moment later.
       t.Type("k");
       std::this_thread::sleep_for(std::chrono::milliseconds(300));
       t.Type("k");
     },
     0},
    {"SIGTERM", [](test::PtyTerminal& t) { t.Signal(SIGTERM); }, 128 + SIGTERM},
};

// Types a reply into the demo's line input with Ins pressed in between (insert mode's
// cursor), accepts it, and presses Ins in the next line input.
void EditALine(test::PtyTerminal& terminal) {
  ASSERT_TRUE(terminal.WaitFor("Line "));
  terminal.Type("ab\x1b[2~c\r");
  ASSERT_TRUE(terminal.WaitFor("[abc]"));
  terminal.Type("\x1b[2~");  // the next line in insert mode: each ending starts from there
}

class TerminalTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test::ConsoleDemoBinary().empty()) << "CONSOLE_DEMO names the demo program";
  }
};

// xterm's entry names the shapes (Ss) and the normal one (Se, a steady block): the
// line editor's underline and block, and the normal shape at every end.
TEST_F(TerminalTypes, XtermGetsItsNormalShapeBack) {
  for (const auto& ending : kEndings) {
    test::PtyTerminal terminal({test::ConsoleDemoBinary(), "edit"}, "xterm");
    EditALine(terminal);
    ending.end(terminal);
    EXPECT_EQ(terminal.Wait(), ending.status) << ending.name;
    const auto shapes = CursorShapes(terminal.Output());
    ASSERT_FALSE(shapes.empty()) << ending.name;
    EXPECT_NE(std::find(shapes.begin(), shapes.end(), "\x1b[3 q"), shapes.end())
        << ending.name << ": the underline of overwrite mode";
    EXPECT_NE(std::find(shapes.begin(), shapes.end(), "\x1b[1 q"), shapes.end())
        << ending.name << ": the block of insert mode";
    EXPECT_EQ(shapes.back(), "\x1b[2 q") << ending.name << ": the normal shape at the end";
  }
}

// The Linux console's entry has no cursor shapes: none is ever sent (it would show as a
// stray "q"). Insert mode shows the cursor very visibly instead (cvvis), and the end
// shows it normally (cnorm).
TEST_F(TerminalTypes, TheLinuxConsoleGetsNoCursorShape) {
  const std::string veryVisible = "\x1b[?25h\x1b[?8c", normal = "\x1b[?25h\x1b[?0c";
  for (const auto& ending : kEndings) {
    test::PtyTerminal terminal({test::ConsoleDemoBinary(), "edit"}, "linux");
    EditALine(terminal);
    ending.end(terminal);
    EXPECT_EQ(terminal.Wait(), ending.status) << ending.name;
    const std::string& output = terminal.Output();
    EXPECT_EQ(CursorShapes(output), std::vector<std::string>{}) << ending.name;
    const auto lastVeryVisible = output.rfind(veryVisible);
    ASSERT_NE(lastVeryVisible, std::string::npos) << ending.name;
    EXPECT_NE(output.find(normal, lastVeryVisible), std::string::npos) << ending.name;
  }
}

// A terminal type without an entry gets the VT100/xterm set, without cursor shapes.
TEST_F(TerminalTypes, AnUnknownTypeGetsTheBuiltInSet) {
  test::PtyTerminal terminal({test::ConsoleDemoBinary(), "edit"}, "labelconv-no-such-terminal");
  EditALine(terminal);
  terminal.Type("end\x1b[D\x1b[3~\x1bOM");  // Left, Del, keypad Enter: "end" less its "d"
  ASSERT_TRUE(terminal.WaitFor("[en]"));
  terminal.Type("end\r");
  EXPECT_EQ(terminal.Wait(), 0);
  EXPECT_EQ(CursorShapes(terminal.Output()), std::vector<std::string>{});
}

// Everything the demo sends a terminal, through a line input with insert mode, a reply
// over two rows, a narrower terminal and the end, is one of the strings of its entry.
TEST_F(TerminalTypes, OnlyWhatTheEntryHas) {
  for (const char* term : {"xterm", "xterm-256color", "rxvt-unicode-256color", "screen",
                           "tmux-256color", "linux"}) {
    const auto shapes = EntryShapes(term);
    ASSERT_FALSE(shapes.empty()) << term << ": no entry";
    test::PtyTerminal terminal({test::ConsoleDemoBinary(), "edit"}, term);
    EditALine(terminal);
    terminal.Type(std::string(100, 'w'));
    const auto typed = [&] {
      const std::string& output = terminal.Output();  // reads what came: once
      return std::count(output.begin(), output.end(), 'w');
    };
    for (int wait = 0; wait < 250 && typed() < 100; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    terminal.Resize(50, 20);
    terminal.Type("\r");
    ASSERT_TRUE(terminal.WaitFor("]")) << term;
    terminal.Type("end\r");
    EXPECT_EQ(terminal.Wait(), 0) << term;
    for (const auto& sequence : EscapeSequences(terminal.Output())) {
      EXPECT_NE(std::find(shapes.begin(), shapes.end(), Shape(sequence)), shapes.end())
          << term << ": \\e" << sequence.substr(1);
    }
  }
}

// A terminal whose entry cannot place the cursor (dumb) or has no scrolling region (ansi)
// is written to as redirected output is: no escape sequence, lines ended by CR LF; the
// code page's characters still show as their glyphs.
TEST_F(TerminalTypes, AnEntryWithoutAddressingGetsPlainOutput) {
  for (const char* term : {"dumb", "ansi"}) {
    test::PtyTerminal terminal({test::ConsoleDemoBinary(), "edit"}, term);
    ASSERT_TRUE(terminal.WaitFor("Line ? ")) << term;
    terminal.Type("abc\r\xC3\xA9\r");
    ASSERT_TRUE(terminal.WaitFor("[\xC3\xA9]")) << term << ": " << terminal.Output();
    terminal.Type("end\r");
    EXPECT_EQ(terminal.Wait(), 0) << term;
    // The terminal itself turns each LF into CR LF.
    EXPECT_EQ(terminal.Output(),
              "Line ? abc\r\r\n[abc]\r\r\nLine ? \xC3\xA9\r\r\n[\xC3\xA9]\r\r\n"
              "Line ? end\r\r\n[end]\r\r\n")
        << term;
  }
}

// Keys as the terminal's own entry names them: rxvt-unicode's Ctrl-Left (ESC O d) and
// Ctrl-End (ESC [ 8 ^), keypad Enter (ESC O M) in xterm.
TEST_F(TerminalTypes, KeysOfTheTerminalsEntry) {
  struct Case {
    const char* term;
    std::string typed;
    std::string shown;
  };
  const Case cases[] = {
      {"rxvt-unicode-256color", "one two\x1bOd\x1b[8^\r", "[one]"},
      {"rxvt-unicode-256color", "one two\x1bOd\x1bOd\x1bOcX\r", "[one Xwo]"},
      {"rxvt-unicode-256color", "keypad\x1bOM", "[keypad]"},
      {"xterm", "keypad\x1bOM", "[keypad]"},
      {"xterm", "one two\x1b[1;5D\x1b[1;5F\r", "[one]"},
  };
  for (const auto& c : cases) {
    test::PtyTerminal terminal({test::ConsoleDemoBinary(), "edit"}, c.term);
    ASSERT_TRUE(terminal.WaitFor("Line ")) << c.term;
    terminal.Type(c.typed);
    EXPECT_TRUE(terminal.WaitFor(c.shown)) << c.term << ": " << c.shown;
    terminal.Type("end\r");
    EXPECT_EQ(terminal.Wait(), 0) << c.term;
  }
}

// A change of size during the wait that tells a lone Esc from a sequence: the wait goes
// on, and ESC then [ A is still Up (0 72), not Esc (which would end the demo).
TEST_F(TerminalTypes, AResizeDuringAnEscapeSequence) {
  test::PtyTerminal terminal({test::ConsoleDemoBinary(), "keys"}, "xterm");
  ASSERT_TRUE(terminal.WaitFor("Key? "));
  terminal.Type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  terminal.Resize(81, 25);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  terminal.Type("[A");
  EXPECT_TRUE(terminal.WaitFor(" 72 ")) << terminal.Output();
  terminal.Type("\x1b");
  EXPECT_EQ(terminal.Wait(), 0);
}

// The answer to the cursor-position question comes after the program has stopped
// waiting for it: it is not a key, though for row 1 it reads as Shift-F3 (0 86).
TEST_F(TerminalTypes, ALateCursorReportIsNoKey) {
  test::PtyTerminal terminal({test::ConsoleDemoBinary(), "keys"}, "xterm", false);
  ASSERT_TRUE(terminal.WaitFor("\x1b[6n"));
  ASSERT_TRUE(terminal.WaitFor("Key? ")) << "the program goes on without the answer";
  terminal.Type("\x1b[1;2R");
  terminal.Type("a");
  EXPECT_TRUE(terminal.WaitFor(" 97 ")) << terminal.Output();
  EXPECT_EQ(terminal.Output().find(" 86 "), std::string::npos) << "the answer taken for a key";
  terminal.Type("\x1b");
  EXPECT_EQ(terminal.Wait(), 0);
}

}  // namespace
