#include "driver/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/console.h"
#include "convert/cancel.h"
#include "convert/file_conversion.h"
#include "files/file_services.h"
#include "files/file_services_setup.h"
#include "platform/dos_names.h"
#include "platform/program_version.h"

namespace {

const std::string kEsc = "\x1b";

// Brings the files reported converted to the disk. Where the system says it could not,
// the dialogue's texts and exit status stay as they are, and one line on standard error
// tells of it once the terminal is put back (as the program ends).
void FinishReported() {
  static bool told = false;
  if (FinishConversions() || told) return;
  told = true;
  std::atexit([] {
    std::fputs("labelconv: the converted files could not be brought to the disk\n", stderr);
  });
}

// The drives the typed directories are bound to.
constexpr char kSourceDrive = 'S';
constexpr char kTargetDrive = 'T';

// A typed directory and the drive that holds it. The text is what the user typed (after
// AddPathSeparator and upper-casing); the drive names the directory the text reached
// when it was typed, by handle, or nothing when it reached none.
struct TypedDirectory {
  std::string text;
  std::string drive;  // "S:" or "T:"
};

// Driver state, alive for the whole run and set afresh at its start.
struct DriverState {
  std::string failurePrefix;
  TypedDirectory source;
  TypedDirectory target;
  std::int16_t makeBackup = 0;
  std::vector<std::string> fileNames;
  std::int16_t convertAll = 0;
  std::int16_t statusRow = 0;
  std::int32_t convertedCount = 0;
  std::string answer;
  // A file was converted since the new files were last brought to the disk.
  bool unfinished = false;
};
DriverState driver;

// Waits for one key, without echo, and keeps it upper-cased in answer.
void GetKey(std::string& key) {
  ShowCursor();
  // Polling comes before waiting, so a key already typed is taken at once.
  std::string taken = PollKey();
  while (taken.empty()) {
    WaitForInput();
    taken = PollKey();
  }
  key = platform::DosUpper(taken);
}

// Binds the directory the typed text reaches now to `letter`. A text with a drive
// prefix names nothing (no drive is the user's in the dialogue): it, and a text that
// reaches no directory, leave the drive unbound, so that every name on it fails as a
// missing directory does, and nothing is ever reached in a directory made or moved to
// that name later.
TypedDirectory BindTyped(platform::DosFiles& files, char letter, const std::string& text) {
  files.SubstituteDrive(letter, "");
  if (!platform::HasDrivePrefix(text)) files.SubstituteDriveByName(letter, text.c_str());
  return {text, std::string{letter, ':'}};
}

// The name the file services are given for `name` in a typed directory: on its drive.
// The dialogue's names are held to the limit as typed (directory and name together): a
// name too long that way is handed over as typed, and refused as too long before
// anything is looked up.
std::string NameIn(const TypedDirectory& directory, const std::string& name) {
  const std::string typed = directory.text + name;
  if (typed.size() > kDosNameLimit) return typed;
  return directory.drive + name;
}

}  // namespace

std::string AddPathSeparator(const std::string& directory) {
  // An empty text must stay empty: "" + "*.LAB" searches the current directory, while "\*.LAB"
  // would search the root.
  if (directory.empty()) return directory;
  const char last = directory.back();
  if (last == ':' || last == '\\') return directory;
  return directory + "\\";
}

void RunConversion(platform::DosFiles& files) {
  driver = DriverState{};
  CancellingDosFiles cancelling(files);
  const UseDosFilesDuring use(cancelling);
  driver.failurePrefix = kFailurePrefix;

  PrintLine("");
  PrintLine("Quillmartoven File Conversion Utility");
  PrintLine("labelconv " + std::string(platform::ProgramVersion()) + " for Linux");
  PrintLine("Converts Version 2.xx label files to Version III");
  PrintLine("");

  PrintText("Press Esc to quit or any other key to continue. ");
  GetKey(driver.answer);
  if (driver.answer == kEsc) EndProgram();
  PrintLine("");
  PrintLine("");

  // Each directory is bound when it is typed: whatever another program renames later,
  // the files are loaded, backed up and saved in the directory the text reached then.
  driver.source = BindTyped(cancelling, kSourceDrive,
                            platform::DosUpper(AddPathSeparator(
                                InputLine("Enter path for version 2.xx label files "))));
  const std::string targetText = platform::DosUpper(
      AddPathSeparator(InputLine("Enter path for new version 3 label files ")));
  // One text is one directory: the one the source's text reached.
  driver.target = targetText == driver.source.text
                      ? driver.source
                      : BindTyped(cancelling, kTargetDrive, targetText);

  // Converting in place replaces the version 2 files, so the question is asked whenever
  // both texts reach one directory, however they were typed.
  if (driver.source.text == driver.target.text ||
      SameDirectory(NameIn(driver.source, ""), NameIn(driver.target, "")) != 0) {
    PrintLine("");
    const std::string reply = InputLine("Would you like to backup ver 2.xx files (Y/n) ");
    if (reply != "N" && reply != "n") driver.makeBackup = 1;
  }

  const std::string pattern = NameIn(driver.source, "*.LAB");
  const std::int32_t n = CountFiles(pattern);
  if (n == 0) {
    PrintLine("");
    PrintLine("No label files found.");
    EndProgram();
  }

  driver.fileNames.assign(n + 1, std::string(14, ' '));
  driver.fileNames[0] = pattern;
  ListFiles(driver.fileNames);

  PrintLine("");

  for (std::int32_t i = 1; i <= n; ++i) {
    const std::string& fileName = driver.fileNames[i];
    const auto ShowStatus = [&fileName] {
      MoveCursor(driver.statusRow, 1);
      PrintText(std::string(60, ' '));
      MoveCursor(driver.statusRow, 1);
      PrintText(fileName);
    };

    driver.statusRow = CursorRow();

    if (driver.convertAll == 0) {
      // A signal while the question waits ends the program at once (nothing is under
      // way): the files the run reported converted are on the disk before it is asked.
      if (driver.unfinished) FinishReported();
      driver.unfinished = false;
      PrintText("Convert ");
      PrintText(std::string(platform::TrimTrailingBlanks(fileName)));
      PrintText("? (Y/n/All) ");
      GetKey(driver.answer);
      if (driver.answer == kEsc) {
        FinishReported();
        EndProgram();
      }
      if (driver.answer == "A") driver.convertAll = 1;
    }

    if (driver.answer == "N" && driver.convertAll == 0) {
      ShowStatus();
      PrintText(std::string(OutcomeText(ConversionOutcome::declined)));
    } else {
      FileConversion conversion;
      conversion.sourcePath = NameIn(driver.source, fileName);
      conversion.targetPath = NameIn(driver.target, fileName);
      if (driver.makeBackup == 1) {
        conversion.backupPath = NameIn(driver.target, BackupName(fileName));
      }
      // A cancelling signal from here on waits for the file to be put back as it was (or
      // to be done) and its line to be shown; between files it ends the program at once.
      const ConversionUnderway underway;
      const ConversionOutcome outcome =
          ConvertFile(conversion, [&ShowStatus](ConversionStep step) {
            ShowStatus();
            PrintText(step == ConversionStep::loading ? "Loading..." : "Saving...");
          });
      ShowStatus();
      if (outcome == ConversionOutcome::converted) {
        driver.convertedCount += 1;
        driver.unfinished = true;
      }
      if (IsFailure(outcome)) PrintText(driver.failurePrefix);
      PrintText(std::string(OutcomeText(outcome)));
      if (CancelRequested()) {
        // The console ends the program as at any end, the terminal put back; the
        // process then ends by the signal, as main had the signals caught.
        FinishReported();
        EndProgram();
      }
    }

    const std::string key = PollKey();
    if (driver.convertAll == 1 && key == kEsc) {
      FinishReported();
      EndProgram();
    }
    PrintLine("");
  }

  // A file counted as converted is on the disk before the count is shown.
  FinishReported();
  PrintLine("");
  PrintInteger(driver.convertedCount);
  PrintLine("files converted.");
  EndProgram();
}
