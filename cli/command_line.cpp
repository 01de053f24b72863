#include "cli/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/convert_command.h"
#include "cli/show_command.h"
#include "platform/code_page.h"
#include "platform/program_version.h"

namespace {

// One row per subcommand; `labelconv --help` lists them in this order.
constexpr Subcommand kSubcommands[] = {
    {"convert", RunConvertCommand, "convert the files named on the command line, one line per file"},
    {"show", RunShowCommand, "show what label files of either format hold, as text or CSV"},
};

constexpr std::string_view kUsageHead =
    "Usage: labelconv\n"
    "       labelconv COMMAND [OPTIONS] [ARGUMENTS]\n"
    "       labelconv --help | --version\n"
    "\n"
    "Converts Version 2.xx label files (*.LAB) into Version III label files.\n"
    "Without arguments the program asks, in a dialogue, for the directory of the old\n"
    "files, the directory for the new ones and, file by file, whether to convert it.\n"
    "\n"
    "Commands:\n";

constexpr std::string_view kUsageTail =
    "\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "labelconv COMMAND --help shows the options of a command.\n";

// The rows of a getopt_long table before its closing zero row.
std::size_t RowCount(const option* rows) {
  std::size_t count = 0;
  while (rows[count].name != nullptr) ++count;
  return count;
}

// The top level's own options.
enum TopOption { kHelp = 'h', kVersion = 'V' };
constexpr option kTopOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The option getopt_long stopped at, as the user typed it. A long option is a whole
// argument, and optind has moved past it; a short one is named by optopt, wherever it
// stood in its group. optopt is also set for a long option given an argument it does not
// take: its row's code, which may be a letter, so the argument decides.
std::string OptionAsTyped(int argc, char** argv, const option* rows) {
  const int at = optind - 1;
  const std::string_view typed = at > 0 && at < argc ? argv[at] : "";
  if (typed.starts_with("--")) {
    const std::string_view name = typed.substr(2, typed.find('=') - 2);
    const bool named = std::any_of(rows, rows + RowCount(rows), [&](const option& row) {
      return name == row.name && row.val == optopt;
    });
    if (optopt == 0 || optopt >= 0x100 || named) return std::string(typed);
  }
  if (optopt > 0 && optopt < 0x100) return std::string("-") + static_cast<char>(optopt);
  return typed.empty() ? "?" : std::string(typed);
}

// What is wrong with the option getopt_long refused with '?': an argument given to a
// long option that takes none (optopt is then its row's code, and the name typed may be
// an abbreviation, so the row gives the name), or an option of no row.
std::string RefusedOption(int argc, char** argv, const option* rows) {
  const int at = optind - 1;
  const std::string_view typed = at > 0 && at < argc ? argv[at] : "";
  if (typed.starts_with("--") && typed.find('=') != std::string_view::npos && optopt != 0) {
    const option* end = rows + RowCount(rows);
    const option* row = std::find_if(rows, end, [](const option& r) {
      return r.val == optopt && r.has_arg == no_argument;
    });
    if (row != end) return "option '--" + std::string(row->name) + "' takes no argument";
  }
  return "unknown option '" + OptionAsTyped(argc, argv, rows) + "'";
}

std::string UsageText() {
  std::string text(kUsageHead);
  for (const Subcommand& command : kSubcommands) {
    std::string row = "  " + std::string(command.name);
    row.resize(std::max<std::size_t>(row.size() + 2, 12), ' ');
    text += row + std::string(command.summary) + "\n";
  }
  text += kUsageTail;
  return text;
}

// A standard stream the program was started without is taken by /dev/null, opened for
// reading only: otherwise the first file opened would become it, and lines meant for
// standard output would go into that file. Writes to it fail, and are reported.
void HoldStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as the ones below it are open.
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) close(held);
  }
}

// Text that ends the run on standard output (--help, --version): the exit code, or
// kExitFailure with one line on standard error when it could not be written.
int PrintAndExit(std::string_view command, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (const int error = FlushStandardOutput(); error != 0) {
    return StandardOutputFailed(command, error);
  }
  return kExitSuccess;
}

int TopLevelError(const std::string& message) {
  std::fprintf(stderr, "labelconv: %s (see labelconv --help)\n",
               platform::PrintableName(message).c_str());
  return kExitUsage;
}

}  // namespace

std::span<const Subcommand> Subcommands() { return kSubcommands; }

std::string VersionText() {
  return "labelconv " + std::string(platform::ProgramVersion()) + "\n";
}

int RunCommandLine(int argc, char** argv, platform::DosFiles& files) {
  HoldStandardStreams();
  // "+": options stop at the command's name; what follows it is the command's.
  opterr = 0;
  optind = 0;
  for (;;) {
    const int code = getopt_long(argc, argv, "+:h", kTopOptions, nullptr);
    if (code == -1) break;
    if (code == kHelp) return PrintAndExit("", UsageText());
    if (code == kVersion) return PrintAndExit("", VersionText());
    return TopLevelError(RefusedOption(argc, argv, kTopOptions));
  }
  if (optind >= argc) return TopLevelError("no command after the options");
  const std::string_view name = argv[optind];
  for (const Subcommand& command : kSubcommands) {
    if (command.name == name) return command.run(files, argc - optind, argv + optind);
  }
  return TopLevelError("unknown command '" + std::string(name) + "'");
}

std::optional<int> ParseOptions(const CommandOptions& options, int argc, char** argv,
                                const std::function<void(int code, const char* argument)>& onOption,
                                std::vector<std::string>& operands) {
  // The command's rows, then --help, then the zero row getopt_long ends at.
  constexpr int kCommandHelp = 'h';
  std::vector<option> rows(options.longOptions.begin(), options.longOptions.end());
  rows.push_back({"help", no_argument, nullptr, kCommandHelp});
  rows.push_back({nullptr, 0, nullptr, 0});
  // ":" first: a missing argument is told apart from an unknown option.
  const std::string shortOptions = std::string(":") + options.shortOptions + "h";

  opterr = 0;
  optind = 0;
  for (;;) {
    const int code = getopt_long(argc, argv, shortOptions.c_str(), rows.data(), nullptr);
    if (code == -1) break;
    if (code == kCommandHelp) return PrintAndExit(options.command, options.help);
    if (code == '?') return UsageError(options.command, RefusedOption(argc, argv, rows.data()));
    if (code == ':') {
      return UsageError(options.command,
                        "option '" + OptionAsTyped(argc, argv, rows.data()) + "' needs an argument");
    }
    onOption(code, optarg);
  }
  operands.assign(argv + optind, argv + argc);
  return std::nullopt;
}

void Complain(std::string_view command, std::string_view what, std::string_view reason) {
  std::string line = "labelconv";
  if (!command.empty()) line += " " + std::string(command);
  line += ": ";
  if (!what.empty()) line += std::string(what) + ": ";
  line += std::string(reason);
  line = platform::PrintableName(line) + "\n";
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
}

int FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) != EOF && !std::ferror(stdout)) return 0;
  return errno != 0 ? errno : EIO;
}

int StandardOutputFailed(std::string_view command, int error) {
  Complain(command, "standard output", std::strerror(error));
  return kExitFailure;
}

int UsageError(std::string_view command, std::string_view message) {
  const std::string name = "labelconv " + std::string(command);
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s (see %s --help)\n", name.c_str(),
               platform::PrintableName(message).c_str(), name.c_str());
  return kExitUsage;
}
