// The walk of a `convert` run: SOURCE's directory (and with -r its tree) or one file,
// each version 2 file converted in place or into the mirrored target tree, one output
// line per file and the summary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "paths/host_paths.h"
#include "platform/dos_files.h"

/// What the command line asked of the run.
struct ConvertSettings {
  bool backup = true;
  bool dryRun = false;
  bool recursive = false;
  bool quiet = false;
  /// Files converted side by side, each by a worker process of its own; 1 converts them
  /// in this process, one after the other. The output is the same either way.
  int jobs = 1;
  /// The progress line on standard error, where it is a terminal (see ProgressLine).
  bool progress = true;
  bool keepDate = false;  ///< each new file takes its old file's modification time
};

/// Standard output, each line written out at once (a script sees every file as it is
/// done); the first failure is kept for the end of the run, and nothing more is written
/// after it.
class ConvertOutput {
 public:
  void Print(const std::string& text);
  /// 0 when everything reached standard output, else the errno of the first failure.
  int Finish();

 private:
  void Failed(int error);
  int error_ = 0;
};

/// A directory of the target tree, made when a file is first to be written into it.
struct TargetSlot {
  HostDirectory directory;
  TargetSlot* parent = nullptr;
  std::string name;  ///< inside parent
  bool failed = false;
  /// In a dry run: not there yet, and the errno that would keep the real run from
  /// making it (0 when it would be made).
  bool missing = false;
  int wouldFail = 0;
};

/// The version 2 files are reached on S:, the new files on T:.
inline constexpr char kSourceDrive = 'S';
inline constexpr char kTargetDrive = 'T';

/// One run over the files, through `files` (the cancelling wrapper of the host's).
class ConvertRun {
 public:
  ConvertRun(platform::DosFiles& files, const ConvertSettings& settings, ConvertOutput& output);
  ~ConvertRun();
  ConvertRun(const ConvertRun&) = delete;
  ConvertRun& operator=(const ConvertRun&) = delete;

  /// SOURCE a directory; target null for in place.
  void ConvertTree(const HostDirectory& source, TargetSlot* target);
  /// SOURCE one file, bound on S:; target the directory the new file goes to, bound on
  /// T:, where it takes targetName (the host's spelling) and targetDosName (on T:); or
  /// null for in place.
  void ConvertOne(const std::string& shown, const BoundFile& source, const HostDirectory* target,
                  const std::string& targetName, const std::string& targetDosName);
  /// Prints the summary line; returns the exit code.
  int Finish();

 private:
  class Walk;
  std::unique_ptr<Walk> walk_;
};
