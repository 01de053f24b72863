#include "driver/driver.h"

#include <cstdint>
#include <vector>

#include "console/console.h"
#include "files/file_services.h"
#include "layout/label_layout.h"
#include "platform/dos_names.h"
#include "version2/version2_reader.h"
#include "version3/version3_writer.h"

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
std::int16_t loadResult = 0;
std::int16_t saveFailed = 0;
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

std::string BackupName(const std::string& fileName) {
  const auto dot = fileName.find('.');
  const std::string stem = dot == std::string::npos ? std::string() : fileName.substr(0, dot + 1);
  return stem + "BAK";
}

void RunConversion() {
  failurePrefix = "Conversion failed. ";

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
    saveFailed = 0;
    loadResult = 0;

    if (convertAll == 0) {
      PrintText("Convert ");
      PrintText(std::string(platform::TrimTrailingBlanks(fileNames[i])));
      PrintText("? (Y/n/All) ");
      GetKey(answer);
      if (answer == kEsc) EndProgram();
      if (answer == "A") convertAll = 1;
    }

    if (answer == "N" && convertAll == 0) {
      ShowStatus();
      PrintText("Not converted.");
    } else {
      sourcePath = sourceDir + fileNames[i];
      ShowStatus();
      PrintText("Loading...");
      ResetLayout();
      LoadVersion2(sourcePath, loadResult);
      if (loadResult == 0) {
        bool backedUp = true;
        if (makeBackup == 1) {
          backupPath = targetDir + BackupName(fileNames[i]);
          FileRename(sourcePath, backupPath);
          // The new file takes the old one's name: without its backup in place, writing
          // it would destroy the only copy.
          backedUp = ErrorPending() == 0;
        }
        if (!backedUp) {
          ShowStatus();
          PrintText(failurePrefix);
          PrintText("Error making backup file.");
        } else {
          ShowStatus();
          PrintText("Saving...");
          targetPath = targetDir + fileNames[i];
          SaveVersion3(targetPath, saveFailed);
          if (saveFailed != 0) {
            ShowStatus();
            PrintText(failurePrefix);
            PrintText("Error saving new file.");
          } else {
            ShowStatus();
            convertedCount += 1;
            PrintText("Converted correctly.");
          }
        }
      } else if (loadResult == 1) {
        ShowStatus();
        PrintText(failurePrefix);
        PrintText("Invalid Version 2.xx label file.");
      } else {
        ShowStatus();
        PrintText(failurePrefix);
        PrintText("Error loading ver 2.xx file.");
      }
    }

    const std::string key = PollKey();
    if (convertAll == 1 && key == kEsc) EndProgram();
    PrintLine("");
  }

  PrintLine("");
  PrintInteger(convertedCount);
  PrintLine("files converted.");
  EndProgram();
}
