#include "show/show_command.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <optional>

#include "files/file_services.h"
#include "files/file_services_setup.h"
#include "layout/label_layout.h"
#include "platform/code_page.h"
#include "platform/terminal_width_posix.h"
#include "show/label_view.h"
#include "version2/version2_reader.h"
#include "version3/version3_reader.h"

namespace show {

const char* const showUsage =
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

namespace {

// The drive that names the directory of the file being shown.
constexpr char showDrive = 'S';

struct Loaded {
  bool shown = false;
  std::string format;
  std::string problem;
};

// A file name from the command line as the DOS name of the file services: its
// directory becomes the drive, its name follows in code page 437.
std::optional<std::string> DosNameOf(const std::string& path, platform::DosFiles& dosFiles,
                                     std::string& problem) {
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The file services take a backslash for a separator and drop trailing blanks: such a
  // name would reach another file than the one meant.
  if (name.find('\\') != std::string::npos) {
    problem = "the name holds a backslash, which the DOS file functions take for a separator.";
    return std::nullopt;
  }
  if (!name.empty() && name.back() == ' ') {
    problem = "the name ends in a blank, which the DOS file functions drop.";
    return std::nullopt;
  }
  const std::optional<std::string> spelled = platform::FromHost(name);
  if (!spelled) {
    problem = "the name has no code page 437 spelling.";
    return std::nullopt;
  }
  // A directory that is not there: the file is missing, as the conversion would say.
  if (dosFiles.SubstituteDrive(showDrive, directory.c_str()) != 0) {
    problem = "Error loading ver 2.xx file.";
    return std::nullopt;
  }
  std::string dosName = std::string(1, showDrive) + ":\\" + *spelled;
  if (dosName.size() > kDosNameLimit) UseNameLimit(kLongestNameLimit);
  return dosName;
}

// Loads the file into labelLayout and labelStore in the format its first bytes give.
Loaded Load(const std::string& path, platform::DosFiles& dosFiles) {
  Loaded loaded;
  const std::optional<std::string> dosName = DosNameOf(path, dosFiles, loaded.problem);
  if (!dosName) return loaded;
  ResetLayout();
  std::int16_t loadResult = 0;
  if (HasVersion3Signature(*dosName) != 0) {
    loaded.format = "Version III label file";
    LoadVersion3(*dosName, loadResult, loaded.problem);
  } else {
    loaded.format = "Version 2.xx label file";
    LoadVersion2(*dosName, loadResult);
    if (loadResult == 1) loaded.problem = "Invalid Version 2.xx label file.";
    if (loadResult == 2) loaded.problem = "Error loading ver 2.xx file.";
  }
  loaded.shown = loadResult == 0;
  return loaded;
}

}  // namespace

int RunShow(const std::vector<std::string>& files, bool csv, platform::DosFiles& dosFiles,
            const ShowOutput& output) {
  UseDosFiles(dosFiles);
  // The settings a file without a settings block gets: the ones the view calls the
  // defaults.
  ResetLayout();
  const LabelLayout defaults = labelLayout;
  const ViewStyle style{output.utf8, output.terminalColumns};

  int lineColumns = 0;
  if (csv) {
    // The header row comes first and has a column for every line of the longest label.
    for (const std::string& path : files) {
      if (Load(path, dosFiles).shown) lineColumns = std::max<int>(lineColumns, labelLayout.lineCount);
    }
    output.out << CsvHeaderRow(lineColumns);
  }

  int status = 0;
  for (const std::string& path : files) {
    const Loaded loaded = Load(path, dosFiles);
    if (!loaded.shown) {
      output.err << "labelconv show: " << PrintableName(path) << ": " << loaded.problem << '\n';
      status = 1;
      continue;
    }
    if (csv) {
      WriteCsvRows(output.out, output.utf8 ? path : platform::Cp437ToUtf8(path), lineColumns);
    } else {
      output.out << HeaderView(path, loaded.format, defaults, style);
      WriteLabels(output.out, style);
    }
  }
  output.out.flush();
  if (!output.out) {
    output.err << "labelconv show: standard output: write error\n";
    status = 1;
  }
  return status;
}

int ShowCommand(int argc, char** argv, platform::DosFiles& dosFiles) {
  static const option options[] = {
      {"csv", no_argument, nullptr, 'c'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  bool csv = false;
  // The command line may have been parsed before: 0 starts getopt afresh.
  optind = 0;
  opterr = 0;
  for (int option; (option = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
    switch (option) {
      case 'c':
        csv = true;
        break;
      case 'h':
        std::cout << showUsage;
        return 0;
      default: {
        // A long option is named by its argument; a short one may share it with others.
        const std::string given = argv[optind - 1];
        const std::string unknown = given.starts_with("--") ? given : std::string("-") + static_cast<char>(optopt);
        std::cerr << "labelconv show: unknown option '" << PrintableName(unknown)
                  << "' (see labelconv show --help)\n";
        return 2;
      }
    }
  }
  if (optind >= argc) {
    std::cerr << "labelconv show: no FILE given (see labelconv show --help)\n";
    return 2;
  }
  const std::vector<std::string> files(argv + optind, argv + argc);
  const ShowOutput output{std::cout, std::cerr,
                          csv ? 0 : platform::TerminalColumns(STDOUT_FILENO).value_or(0),
                          platform::HostUsesUtf8()};
  return RunShow(files, csv, dosFiles, output);
}

}  // namespace show
