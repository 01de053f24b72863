#include "show/show_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/file_services.h"
#include "files/file_services_setup.h"
#include "layout/label_layout.h"
#include "paths/host_paths.h"
#include "platform/code_page.h"
#include "show/label_view.h"
#include "version2/version2_reader.h"
#include "version3/version3_reader.h"

namespace show {

namespace {

// The drive that names the directory of the file being shown.
constexpr char showDrive = 'S';

struct Loaded {
  bool shown = false;
  std::string format;
  std::string problem;
};

// Loads the file into labelLayout and labelStore in the format its first bytes give.
Loaded Load(const std::string& path, platform::DosFiles& dosFiles) {
  Loaded loaded;
  // The file's directory is the drive, the file a name on it; held while it loads.
  BoundFile bound;
  if (const auto failure = BindFilePath(dosFiles, showDrive, path, bound)) {
    // A directory that is not there: the file is missing, as the conversion would say.
    // One that is there but cannot be opened is another matter, with its own reason.
    const bool missing = failure->error == ENOENT || failure->error == ENOTDIR;
    loaded.problem = missing ? "Error loading ver 2.xx file." : failure->reason;
    return loaded;
  }
  // The file is read twice, for its signature and to load it: a pipe or a terminal
  // would give the load what the first read left. What cannot be found by its exact
  // name is left to the load to find or to miss.
  if (struct stat status {}; bound.directory.StatusOf(bound.hostName, status) == 0 &&
                             !S_ISREG(status.st_mode)) {
    loaded.problem = "not a regular file";
    return loaded;
  }
  const std::string& dosName = bound.dosName;
  ResetLayout();
  std::int16_t loadResult = 0;
  if (HasVersion3Signature(dosName) != 0) {
    loaded.format = "Version III label file";
    LoadVersion3(dosName, loadResult, loaded.problem);
  } else {
    loaded.format = "Version 2.xx label file";
    // Only looked at: a file that may not be written is shown all the same.
    LoadVersion2(dosName, loadResult, 0);
    if (loadResult == 1) loaded.problem = "Invalid Version 2.xx label file.";
    if (loadResult == 2) loaded.problem = "Error loading ver 2.xx file.";
  }
  loaded.shown = loadResult == 0;
  return loaded;
}

}  // namespace

int RunShow(const std::vector<std::string>& files, bool csv, platform::DosFiles& dosFiles,
            const ShowOutput& output) {
  const UseDosFilesDuring use(dosFiles);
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
      output.err << "labelconv show: " << platform::PrintableName(path, output.utf8) << ": "
                 << loaded.problem << '\n';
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

}  // namespace show
