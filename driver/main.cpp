// labelconv: converts version 2 label files into version 3 files, through a dialogue.
#include <cstdio>
#include <cstring>

#include "driver/console.h"
#include "driver/driver.h"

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
  OpenConsole();
  RunConversion();
}
