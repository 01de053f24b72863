#include "convert/file_conversion.h"

#include <algorithm>
#include <iterator>

#include "convert/cancel.h"
#include "files/file_services.h"
#include "layout/label_layout.h"
#include "platform/dos_names.h"
#include "version2/version2_reader.h"
#include "version3/version3_writer.h"

namespace {

struct OutcomeRow {
  ConversionOutcome outcome;
  bool failure;
  std::string_view text;
};

constexpr OutcomeRow kOutcomes[] = {
    {ConversionOutcome::converted, false, "Converted correctly."},
    {ConversionOutcome::declined, false, "Not converted."},
    {ConversionOutcome::invalidFile, true, "Invalid Version 2.xx label file."},
    {ConversionOutcome::loadFailed, true, "Error loading ver 2.xx file."},
    {ConversionOutcome::backupFailed, true, "Error making backup file."},
    {ConversionOutcome::saveFailed, true, "Error saving new file."},
    // Stopped before anything changed, or put back: to the user the file was left alone.
    {ConversionOutcome::cancelled, false, "Not converted."},
};

constexpr std::string_view kWouldBeConverted = "Would be converted.";

const OutcomeRow& RowOf(ConversionOutcome outcome) {
  return *std::find_if(std::begin(kOutcomes), std::end(kOutcomes),
                       [outcome](const OutcomeRow& row) { return row.outcome == outcome; });
}

// True when nothing stands at the name: the rename that makes a backup could take it.
bool NameIsFree(const std::string& name) {
  std::int16_t handle = -1;
  FileOpen(name, 0, 0, handle);
  if (ErrorPending() == 0) {
    FileClose(handle);
    return false;
  }
  return FileStatus == file_error::fileNotFound;
}

}  // namespace

bool IsFailure(ConversionOutcome outcome) { return RowOf(outcome).failure; }

std::string_view OutcomeText(ConversionOutcome outcome) { return RowOf(outcome).text; }

std::string OutcomeLine(ConversionOutcome outcome, bool dryRun) {
  if (dryRun && outcome == ConversionOutcome::converted) return std::string(kWouldBeConverted);
  std::string line;
  if (IsFailure(outcome)) line = dryRun ? kDryRunFailurePrefix : kFailurePrefix;
  line += OutcomeText(outcome);
  return line;
}

ConversionOutcome ConvertFile(const FileConversion& conversion,
                              const std::function<void(ConversionStep)>& onStep) {
  const auto step = [&onStep](ConversionStep reached) {
    if (onStep) onStep(reached);
  };

  step(ConversionStep::loading);
  ResetLayout();
  std::int16_t loadResult = 0;
  LoadVersion2(conversion.sourcePath, loadResult, conversion.sourceAccess);
  if (loadResult == 1) return ConversionOutcome::invalidFile;
  if (loadResult != 0) return ConversionOutcome::loadFailed;
  if (CancelRequested()) return ConversionOutcome::cancelled;

  const bool backup = !conversion.backupPath.empty();
  if (conversion.dryRun) {
    if (backup && !NameIsFree(conversion.backupPath)) return ConversionOutcome::backupFailed;
    return ConversionOutcome::converted;
  }

  if (backup) {
    FileRename(conversion.sourcePath, conversion.backupPath);
    // The new file may take the old one's name: without its backup in place, writing it
    // would destroy the only copy.
    if (ErrorPending() != 0) return ConversionOutcome::backupFailed;
  }

  step(ConversionStep::saving);
  std::int16_t saveFailed = 0;
  // The new file is the old one in a new form: it is readable by whoever could read
  // the old one, no one else; in place it is the old file's successor at its name.
  SaveVersion3(conversion.targetPath, saveFailed,
               backup ? conversion.backupPath : conversion.sourcePath, backup);
  if (saveFailed == 0) return ConversionOutcome::converted;
  if (!CancelRequested()) return ConversionOutcome::saveFailed;
  // Cancelled before the new file took its name: nothing of it remains, so the old
  // file's own name is free again and the file goes back to it. Should that fail, the
  // old file is still whole at its backup name.
  if (backup) FileRename(conversion.backupPath, conversion.sourcePath);
  return ConversionOutcome::cancelled;
}

bool FinishConversions() {
  FileDiskReset();
  return ErrorPending() == 0;
}

std::string BackupName(std::string_view fileName) {
  const std::string_view name = platform::TrimTrailingBlanks(fileName);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name) + ".BAK";
  return std::string(name.substr(0, dot + 1)) + "BAK";
}
