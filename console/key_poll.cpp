// PollKey and WaitForInput: the keys the driver takes one at a time.
#include <string>

#include "console/console.h"
#include "console/console_run.h"

using namespace console_layer;

// Takes at most one key per call: an empty string means none, one character a typed key, two with
// a leading NUL an extended one. Gathered output is sent before input is looked for.
std::string PollKey() {
  EnsureOpen();
  SendGathered();
  Finish();
  if (!run.io.keyboard) return PollInputByte();
  TakeChange();
  Finish();
  if (!run.io.keyboard->KeyWaiting()) {
    // Checked only when no key waits, so pending keys are still returned before the program ends.
    if (run.io.keyboard->InputEnded()) EndProgram();
    return "";
  }
  const platform::Key key = run.io.keyboard->TakeKey();
  switch (key.kind) {
    case platform::KeyKind::kCharacter:
      return std::string(1, static_cast<char>(key.code));
    case platform::KeyKind::kExtended:
      return std::string{'\0', static_cast<char>(key.code)};
    case platform::KeyKind::kNoGlyph:
      Beep();
      Finish();
      return "";
    case platform::KeyKind::kBreak:
      break;
  }
  return "";
}

void WaitForInput() {
  EnsureOpen();
  SendGathered();
  Finish();
  if (run.io.keyboard) run.io.keyboard->WaitForKey();
}
