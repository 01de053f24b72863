// labelconv: converts version 2 label files into version 3 files, through a dialogue or
// from the command line. The one place that picks the real hosts: the file functions
// and the console of this process, handed down to the layers that use them.
#include <memory>

#include "cli/cancel_signals.h"
#include "cli/command_line.h"
#include "console/console_platform.h"
#include "driver/driver.h"
#include "platform/dos_console.h"
#include "platform/posix/files/dos_files_posix.h"

int main(int argc, char** argv) {
  const std::unique_ptr<platform::DosFiles> files = platform::MakeHostDosFiles();
  // Any argument is the command line's; it never opens the console.
  if (argc > 1) return RunCommandLine(argc, argv, *files);
  const platform::HostConsole console = platform::OpenHostConsole();
  // Over the console's own handlers, which a signal between files still reaches.
  CatchCancelSignals(CancelScope::eachConversion);
  OpenConsoleOn({console.screen.get(), console.keyboard.get(), console.system.get()});
  RunConversion(*files);
}
