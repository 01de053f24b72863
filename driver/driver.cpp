#include "driver/driver.h"

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "convert/file_conversion.h"
#include "files/file_services.h"
#include "platform/dos_names.h"

namespace {

const std::string kEsc = "\x1b";

// Driver state, alive for the whole run.
std::string failurePrefix;
std::string sourceDir;
std::string targetDir;
std::int16_t makeBackup = 0;
std::vector<std::string> fileNames;
std::int16_t convertAll = 0;
std::int16_t statusRow = 0;
std::string sourcePath;
std::string targetPath;
std::string backupPath;
std::int32_t convertedCount = 0;
std::string answer;

// Waits for one key, without echo, and keeps it upper-cased in answer.
void GetKey(std::string& key) {
  ShowCursor();
  std::string taken = PollKey();
  while (taken.empty()) {
    WaitForInput();
    taken = PollKey();
  }
  key = platform::DosUpper(taken);
}

}  // namespace

std::string AddPathSeparator(const std::string& directory) {
  if (directory.empty()) return directory;
  const char last = directory.back();
  if (last == ':' || last == '\\') return directory;
  return directory + "\\";
}

void RunConversion() {
  failurePrefix = kFailurePrefix;

  PrintLine("");
  PrintLine("Quillmartoven File Conversion Utility");
  PrintLine("labelconv 1.0 for Linux");
  PrintLine("Converts Version 2.xx label files to Version III");
  PrintLine("");

  PrintText("Press Esc to quit or any other key to continue. ");
  GetKey(answer);
  if (answer == kEsc) EndProgram();
  PrintLine("");
  PrintLine("");

  sourceDir = platform::DosUpper(AddPathSeparator(InputLine("Enter path for version 2.xx label files ")));
  targetDir = platform::DosUpper(AddPathSeparator(InputLine("Enter path for new version 3 label files ")));

  // Converting in place replaces the version 2 files, so the question is asked whenever
  // both texts reach one directory, however they were typed.
  if (sourceDir == targetDir || SameDirectory(sourceDir, targetDir) != 0) {
    PrintLine("");
    const std::string reply = InputLine("Would you like to backup ver 2.xx files (Y/n) ");
    if (reply != "N" && reply != "n") makeBackup = 1;
  }

  const std::int32_t n = CountFiles(sourceDir + "*.LAB");
  if (n == 0) {
    PrintLine("");
    PrintLine("No label files found.");
    EndProgram();
  }

  fileNames.assign(n + 1, std::string(14, ' '));
  fileNames[0] = sourceDir + "*.LAB";
  ListFiles(fileNames);

  PrintLine("");

  for (std::int32_t i = 1; i <= n; ++i) {
    const auto ShowStatus = [&i] {
      MoveCursor(statusRow, 1);
      PrintText(std::string(60, ' '));
      MoveCursor(statusRow, 1);
      PrintText(fileNames[i]);
    };

    statusRow = CursorRow();

    if (convertAll == 0) {
      PrintText("Convert ");
      PrintText(std::string(platform::TrimTrailingBlanks(fileNames[i])));
      PrintText("? (Y/n/All) ");
      GetKey(answer);
      if (answer == kEsc) {
        FinishConversions();
        EndProgram();
      }
      if (answer == "A") convertAll = 1;
    }

    if (answer == "N" && convertAll == 0) {
      ShowStatus();
      PrintText(std::string(OutcomeText(ConversionOutcome::declined)));
    } else {
      sourcePath = sourceDir + fileNames[i];
      targetPath = targetDir + fileNames[i];
      backupPath = makeBackup == 1 ? targetDir + BackupName(fileNames[i]) : std::string();
      const ConversionOutcome outcome =
          ConvertFile({sourcePath, targetPath, backupPath}, [&ShowStatus](ConversionStep step) {
            ShowStatus();
            PrintText(step == ConversionStep::loading ? "Loading..." : "Saving...");
          });
      ShowStatus();
      if (outcome == ConversionOutcome::converted) convertedCount += 1;
      if (IsFailure(outcome)) PrintText(failurePrefix);
      PrintText(std::string(OutcomeText(outcome)));
    }

    const std::string key = PollKey();
    if (convertAll == 1 && key == kEsc) {
      FinishConversions();
      EndProgram();
    }
    PrintLine("");
  }

  // A file counted as converted is on the disk before the count is shown.
  FinishConversions();
  PrintLine("");
  PrintInteger(convertedCount);
  PrintLine("files converted.");
  EndProgram();
}
