// One file's conversion, the same for every front end: load the version 2 file, move
// it to its backup name when asked, save the version 3 file. The rules that keep a
// user's files safe live here, so that no front end can leave one out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

/// What became of one file.
enum class ConversionOutcome : std::uint8_t {
  converted,     ///< the new file stands complete at its name (in a dry run: it would)
  declined,      ///< the user chose to leave the file alone
  invalidFile,   ///< the header gives a width, line count or label count out of range
  loadFailed,    ///< the file could not be opened or read to its end
  backupFailed,  ///< the old file could not take its backup name; nothing was written
  saveFailed,    ///< the new file could not be written; nothing of it remains
  cancelled,     ///< a cancel came first; every file is as it was before the conversion
};

/// The text every failure is printed behind.
inline constexpr std::string_view kFailurePrefix = "Conversion failed. ";
/// The same in a dry run, where nothing failed yet.
inline constexpr std::string_view kDryRunFailurePrefix = "Conversion would fail. ";

/// True for the outcomes that are printed behind a failure prefix.
bool IsFailure(ConversionOutcome outcome);
/// The outcome's own text: "Converted correctly.", "Not converted." (declined and
/// cancelled), or the reason of a failure without its prefix ("Invalid Version 2.xx
/// label file.", "Error loading ver 2.xx file.", "Error making backup file.", "Error
/// saving new file.").
std::string_view OutcomeText(ConversionOutcome outcome);
/// The whole text as a front end shows it on one line: a failure's prefix and reason.
/// In a dry run a file that would be converted is "Would be converted." and a failure
/// has kDryRunFailurePrefix.
std::string OutcomeLine(ConversionOutcome outcome, bool dryRun = false);

/// One file to convert. Names are as the file services take them.
struct FileConversion {
  std::string sourcePath;  ///< the version 2 file
  std::string targetPath;  ///< where the version 3 file goes; may be sourcePath
  std::string backupPath;  ///< where the old file goes before the save; empty for none
  /// Load and check the file and that the backup name is free; write nothing.
  bool dryRun = false;
  /// How the version 2 file is opened (see LoadVersion2): 2, read and write, which
  /// refuses a read-only file; 0, read only: the file is only read and renamed.
  std::int16_t sourceAccess = 2;
};

/// The two moments a front end may show: before the load, and before the save (after
/// the backup was made).
enum class ConversionStep : std::uint8_t { loading, saving };

/// Converts one file: ResetLayout, LoadVersion2, the backup rename, SaveVersion3.
/// - Nothing is written when the load failed, nor when the backup rename failed (a
///   backup never replaces a file: a name already taken, in any letter case, fails it).
/// - A failed save leaves no part of the new file, and a file at the target name as it
///   was; the old file stays at its backup name.
/// - When a cancel is requested (see cancel.h) before the new file takes its name, the
///   save is abandoned and the old file is moved back from its backup name: the files
///   are as they were. A file whose new version took its name before the cancel counts
///   as converted.
/// - A dry run loads and checks the file and, when a backup is asked for, tells
///   whether its name is free (a file found at it, or any failure but "not found", is
///   backupFailed); it calls onStep for loading only.
/// onStep is called at each step that is reached (it may be empty).
ConversionOutcome ConvertFile(const FileConversion& conversion,
                              const std::function<void(ConversionStep)>& onStep);

/// Brings every file converted so far to the disk: a front end calls it before it
/// reports the run's summary, so that a file counted as converted survives a power cut.
/// (A new file that takes an old one's place is on the disk before it takes the name;
/// files under new names are brought there together, here.) False when the system
/// reports that it could not.
bool FinishConversions();

/// The backup name of a file name (trailing blanks ignored): its characters up to and
/// including its last ".", then "BAK"; a name without a "." gets ".BAK". For a DOS
/// short name, which has one "." at most, that is LETTERS.LAB -> LETTERS.BAK.
std::string BackupName(std::string_view fileName);
