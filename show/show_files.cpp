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
#include "platform/dos_names.h"
#include "show/label_view.h"
#include "version2/version2_reader.h"
#include "version3/version3_reader.h"

namespace show {

namespace {

// The drive that names the directory of the file being shown.
constexpr char showDrive = 'S';

// The host's answer for a name that is not there.
bool Missing(int error) { return error == ENOENT || error == ENOTDIR; }

// True when the file services find no file of the name, in any letter case.
bool NotThere(const std::string& dosName) {
  std::int16_t handle = -1;
  FileOpen(dosName, 0, 0, handle);
  if (ErrorPending() == 0) {
    FileClose(handle);
    return false;
  }
  return FileStatus == file_error::fileNotFound;
}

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
    // A directory that is not there, or one that cannot be opened: the system's reason.
    loaded.problem = failure->reason;
    return loaded;
  }
  // The file is read twice, for its signature and to load it: a pipe or a terminal
  // would give the load what the first read left. What cannot be found by its exact
  // name is left to the load to find (in another letter case) or to miss.
  struct stat status {};
  const int statusError = bound.directory.StatusOf(bound.hostName, status);
  if (statusError == 0 && !S_ISREG(status.st_mode)) {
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
    // A file that is not there in any letter case is missing in the system's words, as
    // the conversion says of a SOURCE that is not there.
    if (loadResult == 2 && Missing(statusError) && NotThere(dosName)) {
      loaded.problem = std::strerror(statusError);
    }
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
    // Where every file shown names its lines alike (each line that files have in common
    // by the same text), the columns take those names.
    std::vector<std::string> lineNames;
    bool alike = true;
    for (const std::string& path : files) {
      if (!Load(path, dosFiles).shown) continue;
      lineColumns = std::max<int>(lineColumns, labelLayout.lineCount);
      for (int j = 1; j <= labelLayout.lineCount; ++j) {
        const std::string name(platform::TrimTrailingBlanks(labelLayout.lineText[j]));
        if (static_cast<int>(lineNames.size()) < j) {
          lineNames.push_back(name);
        } else if (lineNames[j - 1] != name) {
          alike = false;
        }
      }
    }
    if (!alike) lineNames.assign(static_cast<std::size_t>(lineColumns), "");
    output.out << CsvHeaderRow(lineNames);
  }

  int status = 0;
  for (const std::string& path : files) {
    const Loaded loaded = Load(path, dosFiles);
    if (!loaded.shown) {
      output.err << "labelconv show: " << platform::PrintableHostName(path, output.utf8) << ": "
                 << loaded.problem << '\n';
      status = 1;
      continue;
    }
    if (csv) {
      // The name as the host spells it, which is UTF-8 where it is valid UTF-8 whatever
      // the locale; a name that is not is taken as bytes of code page 437 under another
      // locale.
      const bool utf8 = output.utf8 || platform::IsUtf8(path);
      WriteCsvRows(output.out, utf8 ? path : platform::Cp437ToUtf8(path), lineColumns);
    } else {
      output.out << HeaderView(path, loaded.format, defaults, style);
      WriteLabels(output.out, style);
    }
  }
  output.out.flush();
  return output.out ? status : 1;
}

}  // namespace show
