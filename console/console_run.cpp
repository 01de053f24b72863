// The console's run: its one state, and the opening that sets it afresh.
#include "console/console_run.h"

#include <algorithm>
#include <cstdlib>

#include "console/console_platform.h"

namespace console_layer {

// Keeps the layer's one shared state, which opening replaces whole before taking size, window and
// starting cursor from the screen, if there is one.
ConsoleRun run;

void EnsureOpen() {
  if (!run.opened) std::abort();
}

}  // namespace console_layer

using namespace console_layer;

void OpenConsoleOn(const ConsolePlatform& platform) {
  run = ConsoleRun{};
  run.io = platform;
  run.opened = true;
  if (!run.io.screen) return;
  const int width = std::clamp(run.io.screen->Width(), 1, 255);
  // At least 2, so that windowBottom, one row less, never falls below windowTop; at most 255, to
  // fit eight bits.
  const int height = std::clamp(run.io.screen->Height(), 2, 255);
  run.state.screenWidth = static_cast<std::uint8_t>(width);
  run.state.screenHeight = static_cast<std::uint8_t>(height);
  run.state.windowTop = 1;
  run.state.windowBottom = static_cast<std::uint8_t>(height - 1);
  run.heightAtCursorRow = height;
  int row = 1, column = 1;
  run.io.screen->StartCursor(row, column);
  run.state.row = std::clamp(row, 1, height);
  run.state.column = std::clamp(column, 1, width);
  // The bottom row lies outside the window: on 25 rows, a start at 25 becomes 24, and the flag
  // records that a scroll is still due.
  if (run.state.row == run.state.screenHeight) {
    run.state.row = run.state.windowBottom;
    run.scrollAtFirstAccess = true;
  }
}
