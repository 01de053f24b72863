// Fuzz target: arbitrary keys into the line editor, its lines into the reply rule, and
// the same keys through the console's line input on an in-memory screen of any size
// (or as redirected input). The in-memory screen refuses every cell and cursor position
// outside it, so a drawing slip ends the run as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/console_platform.h"
#include "console/line_editor.h"
#include "console/reply_rule.h"
#include "fuzz/key_script.h"
#include "support/fake_dos_console.h"
#include "support/fake_keyboard.h"
#include "support/fake_screen.h"

namespace {

using platform::Key;
using platform::KeyKind;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "line_editor_fuzz: %s\n", what.c_str());
  std::abort();
}

// What any reply read from any line must satisfy.
void CheckReply(std::string_view line) {
  std::string reply;
  if (!ReadReply(line, reply)) {
    if (!reply.empty()) Fail("an invalid line gave a reply");
    return;
  }
  if (reply.size() > line.size() || line.find(reply) == std::string_view::npos) {
    Fail("the reply is not a part of the line");
  }
  const std::size_t start = line.find_first_not_of(' ');
  const bool quoted = start != std::string_view::npos && line[start] == '"';
  if (!quoted && !reply.empty() &&
      (reply.front() == ' ' || reply.back() == ' ' || reply.find(',') != std::string::npos)) {
    Fail("an unquoted reply kept a blank at its ends or a comma");
  }
  // Quoting a reply gives it back unchanged.
  if (reply.find('"') == std::string::npos) {
    std::string again;
    if (!ReadReply("\"" + reply + "\"", again) || again != reply) {
      Fail("the quoted reply does not read back");
    }
  }
}

// The bare editor, key by key, against what every key must leave.
void EditKeys(const std::vector<Key>& keys, int limit) {
  EditLine line;
  EditEffect effect;
  for (const Key& key : keys) {
    const EditLine before = line;
    ApplyEditKey(line, key, effect, limit);

    if (line.cursorIndex < 0 || line.cursorIndex > line.editLength ||
        line.editLength > limit || line.editLength > kEditLimit) {
      Fail("cursorIndex " + std::to_string(line.cursorIndex) + ", editLength " +
           std::to_string(line.editLength) + ", limit " + std::to_string(limit));
    }
    if (effect.oldLength != before.editLength) Fail("oldLength is not the length before");
    // Everything in front of redrawFrom is as it was; nothing changed without it.
    const std::size_t same = effect.redrawFrom < 0 ? std::string_view::npos
                                                   : static_cast<std::size_t>(effect.redrawFrom);
    if (effect.redrawFrom > std::max(before.editLength, line.editLength) ||
        line.Text().substr(0, same) != before.Text().substr(0, same)) {
      Fail("the text changed in front of redrawFrom " + std::to_string(effect.redrawFrom));
    }
    const bool unchanged = line.Text() == before.Text() &&
                           line.cursorIndex == before.cursorIndex &&
                           line.insertMode == before.insertMode;
    if (key.kind == KeyKind::kNoGlyph && (!effect.beep || !unchanged)) {
      Fail("a character the code page lacks did more than beep");
    }
    if (key.kind == KeyKind::kCharacter && key.code == 27 &&
        (line.editLength != 0 || line.cursorIndex != 0)) {
      Fail("Esc left text");
    }
    if (key.kind == KeyKind::kExtended && key.code == platform::scan::kInsert &&
        (line.insertMode == before.insertMode || line.Text() != before.Text())) {
      Fail("Ins did not just switch the mode");
    }
    if (key.kind == KeyKind::kCharacter && key.code >= 32 && !effect.beep &&
        line.editText[static_cast<std::size_t>(line.cursorIndex) - 1] !=
            static_cast<char>(key.code)) {
      Fail("a typed character is not behind the cursor");
    }
    if (effect.action != EditAction::kEditing) {
      if (!unchanged) Fail("Enter or a break changed the line");
      CheckReply(line.Text());
      line = EditLine{};
    }
  }
}

// The console's line input until the keys run out, which ends the program.
void InputLines(const fuzz::ScriptHeader& h, const std::uint8_t* keyBytes, std::size_t size,
                const std::vector<Key>& keys) {
  const bool redirected = (h.mode & 1) != 0;
  const bool printBetween = (h.mode & 2) != 0;
  const int width = 1 + h.width % 255;
  const int height = 2 + h.height % 254;
  test::FakeScreen screen(width, height, 1 + h.row % height, 1 + h.column % width);
  test::FakeKeyboard keyboard;
  for (const Key& key : keys) keyboard.Type({key});
  test::FakeDosConsole system(redirected ? std::string(reinterpret_cast<const char*>(keyBytes), size)
                                         : std::string());
  if (redirected) {
    OpenConsoleOn({nullptr, nullptr, &system});
  } else {
    OpenConsoleOn({&screen, &keyboard, &system});
  }
  try {
    for (;;) {
      const std::string reply = InputLine("Enter path for version 2.xx label files ");
      if (reply.size() > static_cast<std::size_t>(kEditLimit)) Fail("a reply over 255 bytes");
      if (!redirected && (CursorRow() < 1 || CursorRow() > height)) Fail("cursor row off the screen");
      if (printBetween) {
        PrintText(reply);
        PollKey();
      }
    }
  } catch (const test::ProgramExit& end) {
    if (end.code != 0) Fail("exit code " + std::to_string(end.code));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < fuzz::kHeaderBytes) return -1;  // not worth keeping in the corpus
  const fuzz::ScriptHeader h{data[0], data[1], data[2], data[3], data[4], data[5]};
  const std::uint8_t* keyBytes = data + fuzz::kHeaderBytes;
  const std::size_t keyCount = size - fuzz::kHeaderBytes;
  const std::vector<Key> keys = fuzz::DecodeKeys(keyBytes, keyCount);

  EditKeys(keys, h.limit);
  CheckReply(std::string_view(reinterpret_cast<const char*>(keyBytes), keyCount));
  InputLines(h, keyBytes, keyCount, keys);
  return 0;
}
