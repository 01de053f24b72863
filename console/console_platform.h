// The console layer's stand-ins, for opening it on something other than this process's
// own terminal (the tests' in-memory screen and keyboard).
#pragma once

#include <cstdint>

#include "platform/dos_console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

struct ConsolePlatform {
  platform::Screen* screen = nullptr;      ///< null: standard output is redirected
  platform::Keyboard* keyboard = nullptr;  ///< null: standard input is redirected
  platform::DosConsole* system = nullptr;  ///< never null
};

/// Opens the console on the given screen, keyboard and standard handles (main passes the
/// process's own, tests their stand-ins), which must outlive its use. Starts a run
/// afresh: nothing of an earlier run survives. Every other operation of the layer needs
/// the console opened first.
void OpenConsoleOn(const ConsolePlatform& platform);

/// Fatal-error numbers of the console layer's own failures, reported as "Internal error".
constexpr std::uint16_t kOutputFailed = 1001;  ///< redirected standard output took no more
constexpr std::uint16_t kInputFailed = 1002;   ///< redirected standard input could not be read

/// The module name that fatal-error reports give.
constexpr const char* kModuleName = "LABELCNV";
