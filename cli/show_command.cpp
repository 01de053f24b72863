#include "cli/show_command.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "platform/code_page.h"
#include "platform/posix/terminal/terminal_width_posix.h"
#include "show/show_files.h"

namespace {

constexpr std::string_view kCommand = "show";

constexpr std::string_view kHelp =
    "Usage: labelconv show [--csv] FILE...\n"
    "\n"
    "Shows what label files hold, Version 2.xx or Version III: the layout of each\n"
    "file, then every label. At a terminal the labels stand side by side, as many as\n"
    "fit its width; into a pipe or a file, one under the other.\n"
    "\n"
    "  --csv       one row per label instead, as CSV in UTF-8 with CR LF row ends:\n"
    "              the file name, the label's number, then one column per line\n"
    "  -h, --help  show this text and exit\n"
    "\n"
    "Exit status: 0 when every file was shown, 1 when any could not be, 2 for a\n"
    "usage error.\n";

enum ShowOption { kCsv = 0x101 };

constexpr option kLongOptions[] = {
    {"csv", no_argument, nullptr, kCsv},
};

}  // namespace

int RunShowCommand(platform::DosFiles& files, int argc, char** argv) {
  bool csv = false;
  std::vector<std::string> operands;
  const auto onOption = [&](int code, const char*) {
    if (code == kCsv) csv = true;
  };
  if (const auto exit = ParseOptions({kCommand, kHelp, "", kLongOptions}, argc, argv, onOption,
                                     operands)) {
    return *exit;
  }
  if (operands.empty()) return UsageError(kCommand, "no FILE given");
  const show::ShowOutput output{std::cout, std::cerr,
                                csv ? 0 : platform::TerminalColumns(STDOUT_FILENO).value_or(0),
                                platform::HostUsesUtf8()};
  return show::RunShow(operands, csv, files, output);
}
