// The ways out: the closing sequence, the break and the normal end.
#include <cstdlib>

#include "console/console.h"
#include "console/console_run.h"

namespace console_layer {
namespace {

constexpr std::uint16_t kBreakStatus = 0xFFFF;

}  // namespace

[[noreturn]] void ExitProcess() {
  run.io.system->Exit(0);
  std::abort();  // an Exit that came back would be a broken stand-in
}

[[noreturn]] void Break() {
  if (run.io.keyboard) run.io.keyboard->FlushKeys();
  WriteCharacters("*Break*");
  PlaceCursor();
  run.state.endStatus = kBreakStatus;
  CloseConsole();
}

void CloseConsole() {
  if (run.closing) ExitProcess();  // a failure while closing: nothing more to put back
  run.closing = true;
  TakeChange();
  if (run.state.endStatus != 0 && run.io.screen && run.io.keyboard) {
    LineEnd();
    WriteCharacters("Hit any key to return to system");
    PlaceCursor();
    Finish();
    run.io.keyboard->FlushKeys();
    while (!run.io.keyboard->KeyWaiting() && !run.io.keyboard->InputEnded()) {
      run.io.keyboard->WaitForKey();
      TakeChange();
      Finish();
    }
    if (run.io.keyboard->KeyWaiting()) run.io.keyboard->TakeKey();
    LineEnd();
    PlaceCursor();
  }
  SendGathered();
  if (run.io.screen) {
    // The screen is put back at the size it has now.
    TakeChange();
    run.io.screen->Flush();
    run.io.screen->Close();
  }
  if (run.io.keyboard) run.io.keyboard->Close();
  ExitProcess();
}

}  // namespace console_layer

using namespace console_layer;

void EndProgram() {
  EnsureOpen();
  CloseConsole();
}
