#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "console/console_platform.h"
#include "support/fake_dos_console.h"
#include "support/fake_keyboard.h"
#include "support/fake_screen.h"

namespace {

using platform::CharacterKey;
using platform::CursorShape;
using platform::ExtendedKey;
using platform::Key;
using platform::KeyKind;
using test::FakeDosConsole;
using test::FakeKeyboard;
using test::FakeScreen;
using test::ProgramExit;

const std::string kReportTail = " in module LABELCNV at address 0000:0000";

class Console : public ::testing::Test {
 protected:
  // A terminal on both standard handles.
  void OpenTerminal(int width = 80, int height = 25, int row = 1, int column = 1) {
    screen = std::make_unique<FakeScreen>(width, height, row, column);
    system = std::make_unique<FakeDosConsole>();
    OpenConsoleOn({screen.get(), &keyboard, system.get()});
  }
  // Standard output redirected; standard input redirected too unless `keys` is set.
  void OpenRedirected(const std::string& input, bool keys = false) {
    system = std::make_unique<FakeDosConsole>(input);
    OpenConsoleOn({nullptr, keys ? &keyboard : nullptr, system.get()});
  }
  // The screen on standard output, standard input redirected.
  void OpenScreenWithInput(const std::string& input) {
    screen = std::make_unique<FakeScreen>();
    system = std::make_unique<FakeDosConsole>(input);
    OpenConsoleOn({screen.get(), nullptr, system.get()});
  }

  // Runs `steps`, which must end the program, and returns the exit code.
  int Ends(const std::function<void()>& steps) {
    try {
      steps();
    } catch (const ProgramExit& end) {
      return end.code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }

  std::unique_ptr<FakeScreen> screen;
  FakeKeyboard keyboard;
  std::unique_ptr<FakeDosConsole> system;
};

// ---------------------------------------------------------------------------------
// The output rule on the screen.

TEST_F(Console, OutputRule) {
  struct Case {
    const char* name;
    int startColumn;
    std::string text;
    std::vector<std::string> rows;  // rows 1.. as their text
    int row, column;                // the layer's cursor: CursorRow and the screen's
  };
  const std::string a30(30, 'a'), b100(100, 'b'), c80(80, 'c');
  const Case cases[] = {
      {"fits", 1, "hello", {"hello"}, 1, 6},
      {"30 characters from column 60 start on the next row", 60, a30, {"", a30}, 2, 31},
      {"100 characters from column 1 wrap", 1, b100, {std::string(80, 'b'), std::string(20, 'b')},
       2, 21},
      {"CR makes a line end", 1, "ab\rcd", {"ab", "cd"}, 2, 3},
      {"empty text writes nothing", 60, "", {""}, 1, 60},
      {"255 characters from column 1 need no line end first", 1, std::string(255, 'x'),
       {std::string(80, 'x'), std::string(80, 'x'), std::string(80, 'x'), std::string(15, 'x')},
       4, 16},
      {"256 characters count as not fitting", 2, std::string(256, 'y'),
       {"", std::string(80, 'y'), std::string(80, 'y'), std::string(80, 'y'),
        std::string(16, 'y')},
       5, 17},
  };
  for (const auto& c : cases) {
    OpenTerminal();
    if (c.startColumn != 1) MoveCursor(1, static_cast<std::int16_t>(c.startColumn));
    PrintText(c.text);
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      EXPECT_EQ(screen->RowText(static_cast<int>(r) + 1), c.rows[r]) << c.name << ", row " << r + 1;
    }
    EXPECT_EQ(screen->RowText(static_cast<int>(c.rows.size()) + 1), "") << c.name;
    EXPECT_EQ(CursorRow(), c.row) << c.name;
    EXPECT_EQ(screen->cursorRow, c.row) << c.name;
    EXPECT_EQ(screen->cursorColumn, c.column) << c.name;
  }
}

TEST_F(Console, PastTheRightEdge) {
  OpenTerminal();
  PrintText(std::string(80, 'c'));
  // The cursor shows on the last column, but the next character goes to the next row.
  EXPECT_EQ(screen->cursorRow, 1);
  EXPECT_EQ(screen->cursorColumn, 80);
  EXPECT_EQ(CursorRow(), 2);
  PrintLine("");  // one row down, no empty row left
  EXPECT_EQ(CursorRow(), 2);
  PrintText("next");
  EXPECT_EQ(screen->RowText(2), "next");

  PrintLine("");
  PrintText(std::string(80, 'd'));
  PrintText("e");  // the fit step moves it on; no empty row between
  EXPECT_EQ(screen->RowText(3), std::string(80, 'd'));
  EXPECT_EQ(screen->RowText(4), "e");
}

TEST_F(Console, LineEndOnRow24ScrollsTheWindowOnly) {
  OpenTerminal();
  screen->Put(25, 1, "MARKER");
  for (int i = 1; i <= 24; ++i) PrintLine("line " + std::to_string(i));
  // 24 line ends from row 1: the last one scrolled once.
  EXPECT_EQ(screen->scrolls, 1);
  EXPECT_EQ(screen->RowText(1), "line 2");
  EXPECT_EQ(screen->RowText(23), "line 24");
  EXPECT_EQ(screen->RowText(24), "");
  EXPECT_EQ(screen->RowText(25), "MARKER");
  EXPECT_EQ(CursorRow(), 24);
  PrintText(std::string(100, 'z'));  // wraps from row 24: scrolls again
  EXPECT_EQ(screen->RowText(23), std::string(80, 'z'));
  EXPECT_EQ(screen->RowText(24), std::string(20, 'z'));
  EXPECT_EQ(screen->RowText(25), "MARKER");
}

TEST_F(Console, StartOnTheLastRow) {
  struct Case {
    const char* name;
    int startRow;
    int firstRow;  // where the first output lands
    int scrolls;
  };
  const Case cases[] = {
      {"on the last row: the window scrolls once, output on the row above", 25, 24, 1},
      {"on the window's last row: no scroll", 24, 24, 0},
      {"higher up: no scroll", 10, 10, 0},
  };
  for (const auto& c : cases) {
    screen = std::make_unique<FakeScreen>(80, 25, c.startRow, 1);
    screen->Put(24, 1, "$ labelconv");
    screen->Put(25, 1, "status");
    system = std::make_unique<FakeDosConsole>();
    OpenConsoleOn({screen.get(), &keyboard, system.get()});
    EXPECT_EQ(CursorRow(), c.firstRow) << c.name;
    EXPECT_EQ(screen->scrolls, 0) << c.name << ": nothing before the first access";
    PrintText("hi");
    EXPECT_EQ(screen->scrolls, c.scrolls) << c.name;
    EXPECT_EQ(screen->Row(c.firstRow).substr(0, 2), "hi") << c.name;
    EXPECT_EQ(screen->RowText(25), "status") << c.name;
    if (c.scrolls == 1) {
      EXPECT_EQ(screen->RowText(23), "$ labelconv") << c.name;
    }
  }
}

TEST_F(Console, LastRowIsOutsideTheWindow) {
  OpenTerminal();
  MoveCursor(25, 1);
  PrintText("bottom");
  EXPECT_EQ(screen->RowText(25), "bottom");
  EXPECT_EQ(CursorRow(), 25);
  MoveCursor(25, 75);
  PrintText(std::string(10, 'w'));  // does not fit: the line end from row 25 scrolls
  EXPECT_EQ(screen->RowText(25), "bottom");
  EXPECT_EQ(screen->RowText(24), std::string(10, 'w'));
  EXPECT_EQ(screen->scrolls, 1);
  MoveCursor(25, 1);
  PrintText(std::string(80, 'v'));
  EXPECT_EQ(CursorRow(), 24) << "past the edge on the last row: the next row is row 24";
}

TEST_F(Console, IntegerTexts) {
  struct Case {
    std::int32_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, " 0 "},           {42, " 42 "},         {-7, "-7 "},
      {-32768, "-32768 "},  {32767, " 32767 "},   {33000, " 33000 "},
      {INT32_MIN, "-2147483648 "},
  };
  for (const auto& c : cases) {
    OpenRedirected("");
    PrintInteger(c.value);
    Ends([] { EndProgram(); });
    EXPECT_EQ(system->output, c.text) << c.value;
  }
}

TEST_F(Console, IntegerFitsAsOnePiece) {
  OpenTerminal();
  MoveCursor(1, 78);
  PrintInteger(42);  // " 42 " needs columns 78 to 81
  EXPECT_EQ(screen->RowText(1), "");
  EXPECT_EQ(screen->RowText(2), " 42");
  EXPECT_EQ(screen->cursorColumn, 5);
}

TEST_F(Console, CursorStaysHiddenUntilShown) {
  OpenTerminal();
  EXPECT_TRUE(screen->cursorVisible) << "untouched before the first access";
  PrintText("a");
  EXPECT_FALSE(screen->cursorVisible);
  ShowCursor();
  EXPECT_TRUE(screen->cursorVisible);
  EXPECT_EQ(screen->cursorColumn, 2);
  PrintLine("b");
  MoveCursor(5, 3);
  EXPECT_TRUE(screen->cursorVisible);
  EXPECT_EQ(screen->cursorRow, 5);
  EXPECT_EQ(screen->cursorColumn, 3);
}

TEST_F(Console, MoveCursorBounds) {
  struct Case {
    std::int16_t row, column;
    bool fine;
  };
  const Case cases[] = {
      {1, 1, true},   {24, 80, true}, {25, 1, true},  {25, 80, true}, {0, 1, false},
      {26, 1, false}, {1, 0, false},  {1, 81, false}, {-1, 5, false},
  };
  for (const auto& c : cases) {
    OpenTerminal();
    keyboard = FakeKeyboard();
    keyboard.Later();
    keyboard.Type("k");
    if (c.fine) {
      MoveCursor(c.row, c.column);
      EXPECT_EQ(screen->cursorRow, c.row) << c.row << "," << c.column;
      EXPECT_EQ(screen->cursorColumn, c.column) << c.row << "," << c.column;
      continue;
    }
    PrintText("x");
    EXPECT_EQ(Ends([&] { MoveCursor(c.row, c.column); }), 0);
    EXPECT_EQ(screen->RowText(2), "Error 05 occurred" + kReportTail) << c.row << "," << c.column;
    EXPECT_EQ(screen->RowText(4), "Hit any key to return to system");
  }
}

// ---------------------------------------------------------------------------------
// Keys.

TEST_F(Console, PollKey) {
  struct Case {
    const char* name;
    Key key;
    std::string text;
    int beeps;
  };
  const Case cases[] = {
      {"letter", CharacterKey('y'), "y", 0},
      {"Esc", CharacterKey(27), "\x1b", 0},
      {"Enter", CharacterKey(13), "\r", 0},
      {"Ctrl-C is a character here", CharacterKey(3), "\x03", 0},
      {"code page character", CharacterKey(0x82), "\x82", 0},
      {"F1", ExtendedKey(59), std::string{'\0', 59}, 0},
      {"Up", ExtendedKey(72), std::string{'\0', 72}, 0},
      {"Alt-A", ExtendedKey(30), std::string{'\0', 30}, 0},
      {"Ctrl-Break is dropped", Key{KeyKind::kBreak, 0}, "", 0},
      {"a character without a glyph beeps", Key{KeyKind::kNoGlyph, 0}, "", 1},
  };
  for (const auto& c : cases) {
    OpenTerminal();
    keyboard = FakeKeyboard();
    keyboard.Type({c.key});
    EXPECT_EQ(PollKey(), c.text) << c.name;
    EXPECT_EQ(screen->beeps, c.beeps) << c.name;
    EXPECT_EQ(PollKey(), "") << c.name << ": taken";
  }
}

TEST_F(Console, PollKeyWithNothingWaiting) {
  OpenTerminal();
  keyboard.Later();
  keyboard.Type("a");
  EXPECT_EQ(PollKey(), "");
  EXPECT_EQ(keyboard.waits, 0) << "a poll never waits";
  WaitForInput();
  EXPECT_EQ(PollKey(), "a");
  // The terminal has gone: the poll ends the program as EndProgram does.
  WaitForInput();
  EXPECT_EQ(Ends([] { PollKey(); }), 0);
  EXPECT_EQ(screen->RowText(1), "");
}

// ---------------------------------------------------------------------------------
// Line input on the screen.

TEST_F(Console, InputLineOnTheScreen) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string reply;
    std::vector<std::string> rows;
  };
  const auto keys = [](std::string_view s) {
    std::vector<Key> k;
    for (char c : s) k.push_back(CharacterKey(static_cast<unsigned char>(c)));
    return k;
  };
  const Case cases[] = {
      {"plain", keys("c:\\labels\r"), "c:\\labels", {"Path ? c:\\labels", ""}},
      {"blanks around", keys("  a b  \r"), "a b", {"Path ?   a b", ""}},
      {"quoted", keys("\" a,b \"\r"), " a,b ", {"Path ? \" a,b \"", ""}},
      {"empty", keys("\r"), "", {"Path ?", ""}},
      {"comma: redo from start",
       keys("a,b\rok\r"),
       "ok",
       {"Path ? a,b", "", "Redo from start", "Path ? ok", ""}},
      {"text after the quote: redo",
       keys("\"a\"b\r\r"),
       "",
       {"Path ? \"a\"b", "", "Redo from start", "Path ?", ""}},
      {"edited",
       {CharacterKey('a'), CharacterKey('b'), CharacterKey('d'), ExtendedKey(0x4B),
        ExtendedKey(0x52), CharacterKey('c'), CharacterKey(13)},
       "abcd",
       {"Path ? abcd", ""}},
  };
  for (const auto& c : cases) {
    OpenTerminal();
    keyboard = FakeKeyboard();
    for (const Key& k : c.keys) keyboard.Type({k});
    EXPECT_EQ(InputLine("Path "), c.reply) << c.name;
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      EXPECT_EQ(screen->RowText(static_cast<int>(r) + 1), c.rows[r]) << c.name << ", row " << r + 1;
    }
    EXPECT_EQ(CursorRow(), static_cast<int>(c.rows.size())) << c.name;
    EXPECT_EQ(screen->cursorColumn, 1) << c.name;
  }
}

TEST_F(Console, PromptIsNotMovedByTheFitStep) {
  OpenTerminal();
  MoveCursor(1, 70);
  keyboard.Type("x\r");
  InputLine("Enter path ");  // 13 characters from column 70: wraps, no line end first
  EXPECT_EQ(screen->RowText(1), std::string(69, ' ') + "Enter path");
  EXPECT_EQ(screen->RowText(2), "? x");
}

TEST_F(Console, EditorShowsTheCursorWhileItWaits) {
  // A keyboard that notes the screen's cursor each time the program looks for a key.
  struct Watching : platform::Keyboard {
    FakeKeyboard keys;
    FakeScreen* screen = nullptr;
    std::vector<std::tuple<int, int, bool, CursorShape>> seen;
    bool KeyWaiting() override {
      seen.emplace_back(screen->cursorRow, screen->cursorColumn, screen->cursorVisible,
                        screen->cursorShape);
      return keys.KeyWaiting();
    }
    Key TakeKey() override { return keys.TakeKey(); }
    void WaitForKey() override { keys.WaitForKey(); }
    bool InputEnded() override { return keys.InputEnded(); }
    void FlushKeys() override { keys.FlushKeys(); }
    void Close() override {}
  } watching;
  screen = std::make_unique<FakeScreen>();
  system = std::make_unique<FakeDosConsole>();
  watching.screen = screen.get();
  watching.keys.Type({CharacterKey('a'), ExtendedKey(0x52), CharacterKey('b'),
                      CharacterKey(13)});
  OpenConsoleOn({screen.get(), &watching, system.get()});
  InputLine("P ");
  using Seen = std::tuple<int, int, bool, CursorShape>;
  ASSERT_EQ(watching.seen.size(), 4u);
  EXPECT_EQ(watching.seen[0], Seen(1, 5, true, CursorShape::kUnderline));
  EXPECT_EQ(watching.seen[1], Seen(1, 6, true, CursorShape::kUnderline));
  EXPECT_EQ(watching.seen[2], Seen(1, 6, true, CursorShape::kBlock));
  EXPECT_EQ(watching.seen[3], Seen(1, 7, true, CursorShape::kBlock));
}

TEST_F(Console, LongLineWrapsAndRedraws) {
  OpenTerminal();
  keyboard.Type(std::string(100, 'a'));
  keyboard.Type({ExtendedKey(0x47)});  // Home
  keyboard.Type({ExtendedKey(0x53)});  // Del: everything moves left across the rows
  keyboard.Type("\r");
  EXPECT_EQ(InputLine("P "), std::string(99, 'a'));
  EXPECT_EQ(screen->RowText(1), "P ? " + std::string(76, 'a'));
  EXPECT_EQ(screen->RowText(2), std::string(23, 'a'));
  EXPECT_EQ(CursorRow(), 3) << "output goes on below the whole reply";
}

TEST_F(Console, LongLineAtTheBottomScrolls) {
  OpenTerminal();
  screen->Put(25, 1, "MARKER");
  for (int i = 0; i < 23; ++i) PrintLine("");
  ASSERT_EQ(CursorRow(), 24);
  keyboard.Type(std::string(180, 'b'));
  keyboard.Type({ExtendedKey(0x47)});  // Home: the cursor goes to the reply's first row
  keyboard.Type("\r");
  EXPECT_EQ(InputLine("P "), std::string(180, 'b'));
  EXPECT_EQ(screen->scrolls, 3);  // two rows for the reply, one for the line end
  EXPECT_EQ(screen->RowText(21), "P ? " + std::string(76, 'b'));
  EXPECT_EQ(screen->RowText(22), std::string(80, 'b'));
  EXPECT_EQ(screen->RowText(23), std::string(24, 'b'));
  EXPECT_EQ(screen->RowText(24), "");
  EXPECT_EQ(screen->RowText(25), "MARKER");
  EXPECT_EQ(CursorRow(), 24);
}

TEST_F(Console, ReplyEndingInTheLastColumn) {
  OpenTerminal();
  keyboard.Type(std::string(76, 'c') + "\r");
  InputLine("P ");
  EXPECT_EQ(screen->RowText(1), "P ? " + std::string(76, 'c'));
  EXPECT_EQ(CursorRow(), 2) << "one row down, no empty row";
  EXPECT_EQ(screen->RowText(2), "");
}

TEST_F(Console, TheLongestLine) {
  OpenTerminal();
  keyboard.Type(std::string(256, 'x') + "\r");
  EXPECT_EQ(InputLine("P "), std::string(255, 'x'));
  EXPECT_EQ(screen->beeps, 1);
}

TEST_F(Console, LineInputOnTheLastRowStaysOnIt) {
  OpenTerminal();
  MoveCursor(25, 70);
  keyboard.Type("abcdefghijkl\r");
  EXPECT_EQ(InputLine("P "), "abcdefg");
  EXPECT_EQ(screen->beeps, 5);
  EXPECT_EQ(screen->RowText(25), std::string(69, ' ') + "P ? abcdefg");
  EXPECT_EQ(CursorRow(), 24);
}

TEST_F(Console, BreakDuringLineInput) {
  struct Case {
    const char* name;
    Key breakKey;
  };
  const Case cases[] = {
      {"Ctrl-C", CharacterKey(3)},
      {"Ctrl-Break", Key{KeyKind::kBreak, 0}},
  };
  for (const auto& c : cases) {
    OpenTerminal();
    keyboard = FakeKeyboard();
    keyboard.Type("abc");
    keyboard.Type({ExtendedKey(0x47), c.breakKey});  // Home, then the break
    keyboard.Type("typed ahead");                     // emptied before the prompt
    keyboard.Later();
    keyboard.Type("k");  // the key for the closing prompt
    EXPECT_EQ(Ends([] { InputLine("Enter path "); }), 0) << c.name;
    EXPECT_EQ(screen->RowText(1), "Enter path ? abc*Break*") << c.name;
    EXPECT_EQ(screen->RowText(2), "Hit any key to return to system") << c.name;
    EXPECT_EQ(screen->cursorRow, 3) << c.name;
    EXPECT_EQ(keyboard.flushedKeys, 11) << c.name;
    EXPECT_FALSE(keyboard.KeyWaiting()) << c.name << ": the closing key was taken";
    EXPECT_TRUE(screen->closed) << c.name;
    EXPECT_TRUE(keyboard.closed) << c.name;
  }
}

TEST_F(Console, EndProgramLeavesTheScreenAlone) {
  OpenTerminal();
  PrintText("Press Esc ");
  ShowCursor();
  EXPECT_EQ(Ends([] { EndProgram(); }), 0);
  EXPECT_EQ(screen->RowText(1), "Press Esc");
  EXPECT_EQ(screen->RowText(2), "");
  EXPECT_EQ(screen->cursorRow, 1);
  EXPECT_EQ(screen->cursorColumn, 11);
  EXPECT_TRUE(screen->closed);
  EXPECT_TRUE(keyboard.closed);
  EXPECT_EQ(keyboard.waits, 0);
}

TEST_F(Console, EndOfKeyboardInputDuringLineInput) {
  OpenTerminal();
  keyboard.Type("ab");
  EXPECT_EQ(Ends([] { InputLine("P "); }), 0);
  EXPECT_EQ(screen->RowText(1), "P ? ab");
  EXPECT_EQ(screen->RowText(2), "Error 62 occurred" + kReportTail);
  EXPECT_EQ(screen->RowText(3), "");
  EXPECT_EQ(screen->RowText(4), "Hit any key to return to system");
}

TEST_F(Console, EndOfInputDuringAWrappedLineReportsBelowIt) {
  OpenScreenWithInput(std::string(150, 'a'));
  EXPECT_EQ(Ends([] { InputLine("P "); }), 0);
  EXPECT_EQ(screen->RowText(1), "P ? " + std::string(76, 'a'));
  EXPECT_EQ(screen->RowText(2), std::string(74, 'a'));
  EXPECT_EQ(screen->RowText(3), "Error 62 occurred" + kReportTail);
}

TEST_F(Console, FatalErrorOnTheScreenWaitsForAKey) {
  OpenTerminal();
  PrintText("working");
  keyboard.Type("x");  // typed before the report: emptied
  keyboard.Later();
  keyboard.Type("y");
  EXPECT_EQ(Ends([] { FatalError(61); }), 0);
  EXPECT_EQ(screen->RowText(1), "working");
  EXPECT_EQ(screen->RowText(2), "Error 61 occurred" + kReportTail);
  EXPECT_EQ(screen->RowText(3), "");
  EXPECT_EQ(screen->RowText(4), "Hit any key to return to system");
  EXPECT_EQ(screen->cursorRow, 5);
  EXPECT_EQ(keyboard.flushedKeys, 1);
  EXPECT_FALSE(keyboard.KeyWaiting());
}

// ---------------------------------------------------------------------------------
// The terminal changes its size (the fake keeps its rows as xterm does, and moves them
// up when the cursor's row would be lost).

// The driver's question for a file: the row is taken, a key waited for, and the row
// rewritten with the outcome.
void AskAndRewrite(test::FakeKeyboard& keyboard) {
  PrintText("Convert A.LAB? (Y/n/All) ");
  const std::int16_t row = CursorRow();
  ShowCursor();
  std::string key = PollKey();
  while (key.empty()) {
    WaitForInput();
    key = PollKey();
  }
  EXPECT_EQ(key, "y");
  EXPECT_FALSE(keyboard.KeyWaiting());
  MoveCursor(row, 1);
  PrintText(std::string(60, ' '));
  MoveCursor(row, 1);
  PrintText("A.LAB         Converted correctly.");
  PrintLine("");
}

TEST_F(Console, ResizeAtAKeyQuestion) {
  struct Case {
    const char* name;
    int width, height;
    int statusRow;  // where the rewritten status stands after its line end
  };
  const Case cases[] = {
      {"taller and wider: the window grows to row 34", 100, 35, 24},
      {"lower: the question moves up with the rows, to the new window's bottom", 80, 18, 16},
      {"narrower than the status rewrite: it wraps, the status stays", 40, 25, 23},
  };
  for (const auto& c : cases) {
    OpenTerminal();
    keyboard = FakeKeyboard();
    screen->Put(25, 1, "MARKER");
    for (int i = 1; i <= 30; ++i) PrintLine("line " + std::to_string(i));
    keyboard.Later([&] { screen->Resize(c.width, c.height); });
    keyboard.Type("y");
    AskAndRewrite(keyboard);
    EXPECT_EQ(screen->RowText(c.statusRow), "A.LAB         Converted correctly.") << c.name;
    // Output goes on in the new window; the new last row never scrolls.
    for (int i = 1; i <= 40; ++i) PrintLine("after " + std::to_string(i));
    EXPECT_EQ(CursorRow(), c.height - 1) << c.name;
    EXPECT_EQ(screen->RowText(c.height - 2), "after 40") << c.name;
    EXPECT_EQ(screen->RowText(c.height - 1), "") << c.name;
    EXPECT_EQ(screen->RowText(c.height), c.height == 25 ? "MARKER" : "") << c.name;
  }
}

TEST_F(Console, ResizeDuringALineInput) {
  struct Case {
    const char* name;
    int blankLines;  // printed before the prompt
    int width, height;
    std::vector<std::pair<int, std::string>> rows;  // after the reply
    int nextRow;                                    // where output goes on
  };
  const std::string prompt = "Enter path for version 2.xx label files ";
  const Case cases[] = {
      {"narrower: the prompt and the line wrap at the new width", 0, 30, 25,
       {{1, "Enter path for version 2.xx la"}, {2, "bel files ? abcd"}, {3, ""}}, 3},
      {"lower: the line moves up with the rows", 23, 80, 18,
       {{16, prompt + "? abcd"}, {17, ""}, {18, ""}}, 17},
      {"taller: the line stays, the window reaches below it", 23, 100, 35,
       {{24, prompt + "? abcd"}, {25, ""}}, 25},
  };
  for (const auto& c : cases) {
    OpenTerminal();
    keyboard = FakeKeyboard();
    for (int i = 0; i < c.blankLines; ++i) PrintLine("");
    keyboard.Type("abc");
    keyboard.Later([&] { screen->Resize(c.width, c.height); });
    keyboard.Type("d\r");
    EXPECT_EQ(InputLine(prompt), "abcd") << c.name;
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(screen->RowText(row), text) << c.name << ", row " << row;
    }
    EXPECT_EQ(CursorRow(), c.nextRow) << c.name;
  }
}

// A resize between two operations, with no key wait in between: the next operation
// takes it before it draws anything.
TEST_F(Console, ResizeBetweenTwoOutputs) {
  struct Case {
    const char* name;
    int width, height;
    int lastRow;  // where the last "after" line stands
  };
  const Case cases[] = {
      {"taller: output goes on down to the new window's bottom", 80, 35, 33},
      {"lower: output stays within the new window", 80, 18, 16},
      {"narrower: a text wraps at the new width", 40, 25, 23},
  };
  for (const auto& c : cases) {
    OpenTerminal();
    for (int i = 1; i <= 30; ++i) PrintLine("before " + std::to_string(i));
    PrintText(std::string(70, '-'));
    screen->Resize(c.width, c.height);
    PrintText("x");
    PrintLine("");
    for (int i = 1; i <= 20; ++i) PrintLine("after " + std::to_string(i));
    EXPECT_EQ(screen->RowText(c.lastRow), "after 20") << c.name;
    EXPECT_EQ(screen->RowText(c.lastRow + 1), "") << c.name;
    EXPECT_EQ(CursorRow(), c.height - 1) << c.name;
  }
}

// The driver rewrites a file's status row with blanks and then the outcome, moving to a
// row it took before; the terminal changes its size at any step of it.
TEST_F(Console, ResizeDuringAStatusRewrite) {
  struct Case {
    const char* name;
    int step;  // the resize comes after this step
    int width, height;
    int statusRow;  // where the status stands after its line end
  };
  const Case cases[] = {
      {"lower, before the first move", 1, 80, 18, 16},
      {"lower, before the blanks", 2, 80, 18, 16},
      {"lower, between the blanks and the second move", 3, 80, 18, 16},
      {"taller, between the blanks and the second move", 3, 100, 35, 24},
      {"narrower, before the outcome", 4, 40, 25, 23},
  };
  for (const auto& c : cases) {
    OpenTerminal();
    for (int i = 1; i <= 30; ++i) PrintLine("line " + std::to_string(i));
    const auto step = [&](int done) {
      if (done == c.step) screen->Resize(c.width, c.height);
    };
    PrintText("Convert A.LAB? (Y/n/All) ");
    const std::int16_t row = CursorRow();
    step(1);
    MoveCursor(row, 1);
    step(2);
    PrintText(std::string(60, ' '));
    step(3);
    MoveCursor(row, 1);
    step(4);
    PrintText("A.LAB         Converted correctly.");
    PrintLine("");
    EXPECT_EQ(screen->RowText(c.statusRow), "A.LAB         Converted correctly.") << c.name;
    EXPECT_EQ(screen->RowText(c.statusRow - 1), "line 30") << c.name;
    EXPECT_EQ(CursorRow(), std::min(c.statusRow + 1, c.height - 1)) << c.name;
  }
}

// The line's start is found from the cursor, wherever it is in the line.
TEST_F(Console, ResizeRedrawsALongLineFromItsStart) {
  OpenTerminal();
  keyboard.Type(std::string(100, 'a'));
  keyboard.Type({ExtendedKey(0x47)});  // Home: the cursor on the line's first row
  keyboard.Later([&] { screen->Resize(60, 25); });
  keyboard.Type("X\r");
  EXPECT_EQ(InputLine("P "), "X" + std::string(99, 'a'));
  EXPECT_EQ(screen->RowText(1), "P ? X" + std::string(55, 'a'));
  EXPECT_EQ(screen->RowText(2), std::string(44, 'a'));
  EXPECT_EQ(screen->RowText(3), "");
  EXPECT_EQ(CursorRow(), 3);
}

// The terminal gets narrower during a line input. Terminals keep their rows (xterm) or
// wrap each row anew (tmux by the cells written, screen by the cells shown): whichever
// it is, the rows above the line are never drawn over, and the prompt and the line are
// drawn whole at the new width with nothing of the old copy below them. Where the
// cursor's place tells how the rows were treated, no old copy remains above either.
TEST_F(Console, NarrowerDuringALineInput) {
  using test::Rewrap;
  struct Case {
    const char* name;
    Rewrap rewrap;
    int oldWidth, newWidth;
    std::string typed;
    bool home;     // the cursor goes to the line's start before the resize
    bool oneCopy;  // the cursor's place tells how the rows were treated
  };
  const std::string a100(100, 'a');
  const std::string blankEnded = std::string(56, 'a') + std::string(20, ' ') + std::string(24, 'b');
  const Case cases[] = {
      {"kept rows, the cursor clamped to the last column", Rewrap::kNone, 100, 40,
       std::string(75, 'a'), false, true},
      {"kept rows, the cursor on the second row", Rewrap::kNone, 80, 40, a100, false, true},
      {"kept rows, the cursor on the first row", Rewrap::kNone, 80, 40, a100, true, true},
      {"tmux, one row wrapped in two", Rewrap::kWritten, 80, 40, std::string(50, 'a'), false,
       true},
      {"tmux, the cursor's row wrapped too", Rewrap::kWritten, 80, 20, a100, false, true},
      {"tmux, the cursor on the first row", Rewrap::kWritten, 80, 40, a100, true, true},
      {"tmux, each row wrapped in four", Rewrap::kWritten, 80, 23, a100, false, true},
      {"screen, each row wrapped in four", Rewrap::kShown, 80, 23, a100, false, true},
      {"tmux, the cursor's column as kept rows would have it", Rewrap::kWritten, 80, 60, a100,
       false, false},
      {"tmux, the cursor's column as kept rows would have it, width halved", Rewrap::kWritten,
       80, 40, a100, false, false},
      {"screen, a row ending in blanks", Rewrap::kShown, 80, 20, blankEnded, false, true},
      {"tmux, a row ending in blanks", Rewrap::kWritten, 80, 20, blankEnded, false, false},
  };
  for (const auto& c : cases) {
    screen = std::make_unique<FakeScreen>(c.oldWidth, 25, 1, 1, c.rewrap);
    system = std::make_unique<FakeDosConsole>();
    keyboard = FakeKeyboard();
    OpenConsoleOn({screen.get(), &keyboard, system.get()});
    for (int i = 1; i <= 10; ++i) PrintLine("row " + std::to_string(i));
    keyboard.Type(c.typed);
    if (c.home) keyboard.Type({ExtendedKey(0x47)});
    keyboard.Later([&] { screen->Resize(c.newWidth, 25); });
    keyboard.Type("\r");
    const std::string drawn = "P ? " + c.typed;
    EXPECT_EQ(InputLine("P "), c.typed.substr(0, c.typed.find_last_not_of(' ') + 1)) << c.name;

    // The rows above: each still reads as it did (a terminal that wrapped rows anew may
    // have lost some at the top).
    int marker = 0;
    for (int r = 1; r <= 24; ++r) {
      if (screen->RowText(r) == "row 10") marker = r;
    }
    if (marker == 0) {
      ADD_FAILURE() << c.name << ": \"row 10\" was drawn over";
      continue;
    }
    for (int r = std::max(1, marker - 9); r < marker; ++r) {
      EXPECT_EQ(screen->RowText(r), "row " + std::to_string(10 - (marker - r))) << c.name;
    }
    // The new copy ends the output; between the rows above and it only the first rows of
    // the old copy may remain.
    std::vector<std::string> copy;
    for (std::size_t at = 0; at < drawn.size(); at += c.newWidth) {
      std::string part = drawn.substr(at, c.newWidth);
      copy.push_back(part.substr(0, part.find_last_not_of(' ') + 1));
    }
    int last = 24;
    while (last > marker && screen->RowText(last).empty()) --last;
    const int first = last - static_cast<int>(copy.size()) + 1;
    for (std::size_t k = 0; k < copy.size(); ++k) {
      EXPECT_EQ(screen->RowText(first + static_cast<int>(k)), copy[k]) << c.name << ", row " << k;
    }
    for (int r = marker + 1; r < first; ++r) {
      EXPECT_FALSE(c.oneCopy) << c.name << ": row " << r << " is left of an old copy";
      EXPECT_NE(drawn.find(screen->RowText(r)), std::string::npos) << c.name << ": row " << r;
    }
    EXPECT_EQ(CursorRow(), last + 1) << c.name;
  }
}

// A row taken before the terminal got lower names the row it was then; its last row is
// the last row now.
TEST_F(Console, RowsTakenBeforeAResize) {
  OpenTerminal();
  for (int i = 1; i <= 30; ++i) PrintLine("line " + std::to_string(i));
  const std::int16_t row = CursorRow();  // 24, the window's bottom
  keyboard.Later([&] { screen->Resize(80, 18); });
  keyboard.Type("k");
  WaitForInput();
  EXPECT_EQ(PollKey(), "k");
  MoveCursor(25, 1);
  PrintText("bottom");
  EXPECT_EQ(screen->RowText(18), "bottom");
  MoveCursor(row, 1);
  PrintText("here");
  EXPECT_EQ(screen->RowText(17), "here");
  // Rows taken after the resize are the rows as they are.
  EXPECT_EQ(CursorRow(), 17);
  EXPECT_EQ(Ends([] { MoveCursor(24, 1); }), 0) << "row 24 is off the screen now";
}

// The program is stopped and continued; meanwhile the shell wrote its lines below the
// program's and left the cursor on a row of its own, or (at the end of a row of its
// text) on a row the program had written. Nothing of the shell's is drawn over: a line
// being typed is drawn afresh at the cursor, on a row of its own, and output goes on
// there; a row taken before names that row.
TEST_F(Console, ContinuedAfterAStop) {
  struct Case {
    const char* name;
    int column;  // where the shell left the cursor on the row below its text
    int at;      // the row the program's text goes on at
  };
  const Case cases[] = {
      {"the cursor at the start of a row", 1, 6},
      {"the cursor behind the shell's text", 5, 7},
  };
  const auto stopHere = [&](const Case& c) {
    screen->Put(4, 1, "[1]+  Stopped");
    screen->Put(5, 1, "$ fg");
    if (c.column != 1) screen->Put(6, 1, "zsh>");
    screen->Resume(6, c.column);
  };
  for (const auto& c : cases) {
    OpenTerminal();
    keyboard = FakeKeyboard();
    PrintLine("before");
    keyboard.Type("ab");
    keyboard.Later([&] { stopHere(c); });
    keyboard.Type("c\r");
    EXPECT_EQ(InputLine("Path "), "abc") << c.name;
    EXPECT_EQ(screen->RowText(2), "Path ? ab") << c.name << ": the old copy stays";
    EXPECT_EQ(screen->RowText(4), "[1]+  Stopped") << c.name;
    EXPECT_EQ(screen->RowText(5), "$ fg") << c.name;
    if (c.column != 1) {
      EXPECT_EQ(screen->RowText(6), "zsh>") << c.name;
    }
    EXPECT_EQ(screen->RowText(c.at), "Path ? abc") << c.name;
    EXPECT_EQ(CursorRow(), c.at + 1) << c.name;

    // At a key question, with the status rewritten on the row taken before the stop.
    OpenTerminal();
    keyboard = FakeKeyboard();
    PrintLine("before");
    PrintLine("");
    keyboard.Later([&] { stopHere(c); });
    keyboard.Type("y");
    PrintText("Convert A.LAB? (Y/n/All) ");
    const std::int16_t row = CursorRow();
    ShowCursor();
    while (PollKey().empty()) WaitForInput();
    MoveCursor(row, 1);
    PrintText(std::string(60, ' '));
    MoveCursor(row, 1);
    PrintText("A.LAB         Converted correctly.");
    PrintLine("");
    EXPECT_EQ(screen->RowText(3), "Convert A.LAB? (Y/n/All)") << c.name;
    EXPECT_EQ(screen->RowText(5), "$ fg") << c.name;
    EXPECT_EQ(screen->RowText(c.at), "A.LAB         Converted correctly.") << c.name;
  }
}

// Continued with the cursor where the program put it: nothing has moved, nothing is
// drawn again.
TEST_F(Console, ContinuedWithNothingMoved) {
  OpenTerminal();
  keyboard.Type("ab");
  keyboard.Later([&] { screen->Resume(1, 10); });
  keyboard.Type("c\r");
  EXPECT_EQ(InputLine("Path "), "abc");
  EXPECT_EQ(screen->RowText(1), "Path ? abc");
  EXPECT_EQ(screen->RowText(2), "");
  EXPECT_EQ(CursorRow(), 2);
}

// ---------------------------------------------------------------------------------
// Redirected standard input and output.

TEST_F(Console, FatalErrorReports) {
  struct Case {
    std::uint16_t number;
    std::string message;
  };
  const Case cases[] = {
      {2, "Error 02 occurred"},       {5, "Error 05 occurred"},
      {7, "Error 07 occurred"},       {8, "Unprintable error"},
      {9, "Error 09 occurred"},       {12, "Unprintable error"},
      {16, "Error 16 occurred"},      {27, "Error 27 occurred"},
      {28, "Unprintable error"},      {39, "Error 39 occurred"},
      {50, "Error 50 occurred"},      {59, "Error 59 occurred"},
      {60, "Unprintable error"},      {62, "Error 62 occurred"},
      {65, "Unprintable error"},      {67, "Error 67 occurred"},
      {76, "Error 76 occurred"},      {77, "Unprintable error"},
      {0, "Unprintable error"},       {1, "Unprintable error"},
      {kOutputFailed, "Internal error"}, {kInputFailed, "Internal error"},
  };
  for (const auto& c : cases) {
    OpenRedirected("");
    PrintText("before");
    EXPECT_EQ(Ends([&] { FatalError(c.number); }), 0) << c.number;
    // No closing prompt: the output is not the console.
    EXPECT_EQ(system->output, "before\r\n" + c.message + kReportTail + "\r\n") << c.number;
  }
}

TEST_F(Console, RedirectedOutputIsBytes) {
  OpenRedirected("");
  PrintText("ab");
  PrintLine("cd");
  PrintText(std::string(100, 'x'));  // no wrapping
  PrintText("1\r2");
  PrintLine("");
  PrintInteger(-7);
  PrintText("\x82\xC4");  // code page 437 bytes as they are
  MoveCursor(CursorRow(), 1);
  ShowCursor();
  PrintText("end");
  EXPECT_EQ(system->output, "") << "gathered until a read or the end";
  Ends([] { EndProgram(); });
  EXPECT_EQ(system->output,
            "abcd\r\n" + std::string(100, 'x') + "1\r\n2\r\n-7 \x82\xC4" + "end");
}

TEST_F(Console, StatusLineRewriteWhenRedirected) {
  OpenRedirected("");
  PrintText("Convert A.LAB? (Y/n/All) ");
  const std::int16_t row = CursorRow();
  MoveCursor(row, 1);
  PrintText(std::string(60, ' '));
  MoveCursor(row, 1);
  PrintText("A.LAB         Not converted.");
  PrintLine("");
  Ends([] { EndProgram(); });
  EXPECT_EQ(system->output, "Convert A.LAB? (Y/n/All) " + std::string(60, ' ') +
                                "A.LAB         Not converted.\r\n");
}

TEST_F(Console, RedirectedLineInput) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> replies;
    std::string output;
  };
  const Case cases[] = {
      {"CR LF", "abc\r\ndef\r\n", {"abc", "def"}, "P? abc\r\nP? def\r\n"},
      {"LF alone", "abc\ndef\n", {"abc", "def"}, "P? abc\r\nP? def\r\n"},
      {"an empty line after LF is kept", "abc\n\ndef\n", {"abc", "", "def"},
       "P? abc\r\nP? \r\nP? def\r\n"},
      {"an empty line after CR LF is kept", "abc\r\n\r\ndef\r", {"abc", "", "def"},
       "P? abc\r\nP? \r\nP? def\r\n"},
      {"CR CR", "abc\r\rdef\r", {"abc", "", "def"}, "P? abc\r\nP? \r\nP? def\r\n"},
      {"LF CR", "abc\n\rdef\r", {"abc", "", "def"}, "P? abc\r\nP? \r\nP? def\r\n"},
      {"bytes are keys", "abx\bc\r\x1bzz\x1bq\r", {"abc", "q"}, "P? abc\r\nP? q\r\n"},
      {"redo from start", "a,b\r\nok\r\n", {"ok"}, "P? a,b\r\n\r\nRedo from start\r\nP? ok\r\n"},
      {"code page bytes", "\x82t\xE9\r", {"\x82t\xE9"}, "P? \x82t\xE9\r\n"},
  };
  for (const auto& c : cases) {
    OpenRedirected(c.input);
    for (const auto& expected : c.replies) EXPECT_EQ(InputLine("P"), expected) << c.name;
    Ends([] { EndProgram(); });
    EXPECT_EQ(system->output, c.output) << c.name;
  }
}

TEST_F(Console, RedirectedKeyPolls) {
  OpenRedirected("abc\r\nYn");
  EXPECT_EQ(InputLine("P "), "abc");
  EXPECT_EQ(PollKey(), "\n") << "a key poll takes the next byte, whatever it is";
  EXPECT_EQ(PollKey(), "Y");
  WaitForInput();  // returns at once
  EXPECT_EQ(PollKey(), "n");
  EXPECT_EQ(Ends([] { PollKey(); }), 0) << "the end of input ends the program";
  EXPECT_EQ(system->output, "P ? abc\r\n");
}

TEST_F(Console, RedirectedKeyPollTakesAnyByte) {
  OpenRedirected(std::string("\0\x1b", 2));
  EXPECT_EQ(PollKey(), std::string(1, '\0'));
  EXPECT_EQ(PollKey(), "\x1b");
}

TEST_F(Console, OutputIsWrittenBeforeEveryRead) {
  OpenRedirected("kline\r");
  PrintText("Press a key ");
  PollKey();
  PrintLine("");
  InputLine("Path ");
  EXPECT_GE(system->outputAtRead.size(), 3u);
  EXPECT_EQ(system->output.substr(0, system->outputAtRead[0]), "Press a key ");
  EXPECT_EQ(system->output.substr(0, system->outputAtRead[1]), "Press a key \r\nPath ? ");
}

TEST_F(Console, EndOfRedirectedInputDuringLineInput) {
  OpenRedirected("ab");
  EXPECT_EQ(Ends([] { InputLine("P "); }), 0);
  EXPECT_EQ(system->output, "P ? \r\nError 62 occurred" + kReportTail + "\r\n");
}

TEST_F(Console, BreakInRedirectedInput) {
  OpenRedirected("ab\x03zz");
  EXPECT_EQ(Ends([] { InputLine("P "); }), 0);
  EXPECT_EQ(system->output, "P ? ab*Break*");
}

TEST_F(Console, RedirectedOutputThatFails) {
  OpenRedirected("");
  system->failWrites = true;
  PrintText("lost");
  EXPECT_EQ(Ends([] { EndProgram(); }), 0);
  EXPECT_EQ(system->errors, "Internal error" + kReportTail + "\n");
}

TEST_F(Console, RedirectedInputThatFails) {
  OpenRedirected("abc");
  system->failReads = true;
  EXPECT_EQ(Ends([] { PollKey(); }), 0);
  EXPECT_EQ(system->output, "\r\nInternal error" + kReportTail + "\r\n");
}

TEST_F(Console, KeyboardWithRedirectedOutput) {
  OpenRedirected("", true);
  keyboard.Type("ab");
  keyboard.Type({ExtendedKey(0x3B)});  // F1 beeps, but there is no screen to ring
  keyboard.Type("c\r");
  EXPECT_EQ(InputLine("P "), "abc");
  keyboard.Type("a,\r");
  keyboard.Later();
  keyboard.Type({CharacterKey(3)});
  EXPECT_EQ(Ends([] { InputLine("Q "); }), 0);
  // No closing prompt when the output is redirected.
  EXPECT_EQ(system->output,
            "P ? abc\r\nQ ? a,\r\n\r\nRedo from start\r\nQ ? *Break*");
}

TEST_F(Console, ScreenWithRedirectedInput) {
  OpenScreenWithInput("c:\\x\r\nq");
  EXPECT_EQ(InputLine("P "), "c:\\x");
  EXPECT_EQ(PollKey(), "\n");
  EXPECT_EQ(screen->RowText(1), "P ? c:\\x");
  EXPECT_EQ(Ends([] { FatalError(9); }), 0);
  EXPECT_EQ(screen->RowText(3), "Error 09 occurred" + kReportTail);
  EXPECT_EQ(screen->RowText(4), "") << "no closing prompt: the input is not the console";
  EXPECT_TRUE(screen->closed);
}

}  // namespace
