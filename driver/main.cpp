// labelconv: converts version 2 label files into version 3 files, through a dialogue.
// The one place that picks the real hosts: the file functions and the console of this
// process, handed down to the layers that use them.
#include <cstdio>
#include <cstring>
#include <memory>

#include "console/console_platform.h"
#include "driver/driver.h"
#include "files/file_services_setup.h"
#include "platform/dos_console.h"
#include "platform/dos_files_posix.h"
#include "show/show_command.h"

namespace {

constexpr const char* kUsage =
    "Usage: labelconv [--help | --version]\n"
    "\n"
    "Converts Version 2.xx label files (*.LAB) into Version III label files.\n"
    "Run without arguments: the program asks for the directory of the old files,\n"
    "the directory for the new ones and, file by file, whether to convert it.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

constexpr const char* kVersion = "labelconv 1.0.0\n";

}  // namespace

int main(int argc, char** argv) {
  // TEMPORARY, until the command line's table of subcommands lands: `labelconv show`.
  if (argc > 1 && std::strcmp(argv[1], "show") == 0) {
    const std::unique_ptr<platform::DosFiles> files = platform::MakeHostDosFiles();
    return show::ShowCommand(argc - 1, argv + 1, *files);
  }
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::fputs(kVersion, stdout);
      return 0;
    }
    std::fprintf(stderr, "labelconv: unexpected argument '%s' (see labelconv --help)\n", argv[1]);
    return 2;
  }
  const std::unique_ptr<platform::DosFiles> files = platform::MakeHostDosFiles();
  UseDosFiles(*files);
  const platform::HostConsole console = platform::OpenHostConsole();
  OpenConsoleOn({console.screen.get(), console.keyboard.get(), console.system.get()});
  RunConversion();
}
