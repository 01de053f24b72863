#include "cli/convert_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli/cancel_signals.h"
#include "cli/command_line.h"
#include "convert/cancel.h"
#include "convert/file_conversion.h"
#include "files/file_services.h"
#include "platform/code_page.h"
#include "platform/dos_names.h"

namespace {

constexpr std::string_view kCommand = "convert";
const std::string kSource = "S:";
const std::string kTarget = "T:";

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

void ConvertOutput::Print(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) == EOF) Failed(errno);
}

int ConvertOutput::Finish() {
  if (std::fflush(stdout) == EOF || std::ferror(stdout)) Failed(errno);
  return error_;
}

void ConvertOutput::Failed(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

class ConvertRun::Walk {
 public:
  Walk(platform::DosFiles& files, const ConvertSettings& settings, ConvertOutput& output)
      : files_(files), settings_(settings), output_(output) {}

  // SOURCE a directory; target null for in place.
  void ConvertTree(const HostDirectory& source, TargetSlot* target) {
    sourceRoot_ = &source;
    targetRoot_ = target != nullptr ? &target->directory : nullptr;
    WalkLevel(source, target, "");
  }

  // SOURCE one file, bound on S:; target the directory the new file goes to, bound on
  // T:, where it takes targetName (the host's spelling) and targetDosName (on T:); or
  // null for in place.
  void ConvertOne(const std::string& shown, const BoundFile& source, const HostDirectory* target,
                  const std::string& targetName, const std::string& targetDosName) {
    // Converting a file into its own name is converting in place, however the path
    // was spelled.
    const bool inPlace =
        target == nullptr ||
        (target->SameAs(source.directory) &&
         target->ListedName(targetName) == source.directory.ListedName(source.hostName));
    const HostDirectory& writtenIn = target != nullptr ? *target : source.directory;
    std::set<std::string> claimed;
    Convert(shown, Conversion(source.dosName, targetDosName, inPlace),
            settings_.dryRun ? writtenIn.MayWrite() : 0, claimed);
  }

  // Prints the summary line; returns the exit code.
  int Finish() {
    if (found_ == 0 && CancelSignal() == 0) {
      output_.Print("No label files found.\n");
      return kExitFailure;
    }
    output_.Print(" " + std::to_string(converted_) + " files " +
                  (settings_.dryRun ? "would be converted" : "converted") + ".\n");
    return found_ > 0 && converted_ == found_ && !trouble_ ? kExitSuccess : kExitFailure;
  }

 private:
  // One file's conversion from the name S:NAME: in place, or into targetName on T:.
  FileConversion Conversion(const std::string& sourceName, const std::string& targetName,
                            bool inPlace) const {
    FileConversion conversion;
    conversion.sourcePath = sourceName;
    conversion.targetPath = inPlace ? sourceName : targetName;
    // Only a conversion in place puts the new file where the old one stands, so only
    // there is the old one kept as a backup.
    if (inPlace && settings_.backup) {
      conversion.backupPath = kSource + BackupName(sourceName.substr(kSource.size()));
    }
    conversion.dryRun = settings_.dryRun;
    // The old file is read and at most renamed, never written: a read-only file converts
    // as any other (in place without backups its replacement is refused at the save).
    conversion.sourceAccess = 0;
    AllowNameLength(std::max({conversion.sourcePath.size(), conversion.targetPath.size(),
                              conversion.backupPath.size()}));
    return conversion;
  }

  // Converts one file and reports it. In a dry run, what the real run would meet beyond
  // one file's own checks: writeError, the errno that keeps it from writing in the
  // directory, and the backup names claimed by the level's earlier files (a backup
  // takes a name that is free in any letter case).
  void Convert(const std::string& shown, const FileConversion& conversion, int writeError,
               std::set<std::string>& claimed) {
    ConversionOutcome outcome = ConvertFile(conversion, {});
    if (conversion.dryRun && outcome == ConversionOutcome::converted) {
      const bool backup = !conversion.backupPath.empty();
      if (backup && (writeError != 0 ||
                     !claimed.insert(platform::DosUpper(conversion.backupPath)).second)) {
        outcome = ConversionOutcome::backupFailed;
      } else if (writeError != 0) {
        outcome = ConversionOutcome::saveFailed;
      }
    }
    Report(shown, outcome);
  }

  void Report(const std::string& shown, ConversionOutcome outcome) {
    ++found_;
    if (outcome == ConversionOutcome::converted) ++converted_;
    if (settings_.quiet && !IsFailure(outcome)) return;
    output_.Print(platform::PrintableName(shown) + ": " + OutcomeLine(outcome, settings_.dryRun) +
                  "\n");
  }

  void Trouble(const std::string& path, const std::string& reason) {
    Complain(kCommand, path, reason);
    trouble_ = true;
  }

  // The target directory of a level, made (with its parents) when it is missing. False
  // when there is none: it could not be made (already reported), or in a dry run it
  // does not exist yet (slot.wouldFail then tells whether the real run could make it;
  // when it could not, that is reported as the real run would report it).
  bool Ready(TargetSlot& slot) {
    if (slot.directory.IsOpen()) return true;
    if (slot.failed || slot.missing || slot.parent == nullptr) return false;
    TargetSlot& parent = *slot.parent;
    if (!Ready(parent)) {
      slot.missing = parent.missing;
      slot.wouldFail = parent.wouldFail;
      slot.failed = !parent.missing;
      return false;
    }
    const std::string path = JoinPath(parent.directory.path(), slot.name);
    const int error = settings_.dryRun ? slot.directory.ReachIn(parent.directory, slot.name)
                                       : slot.directory.MakeIn(parent.directory, slot.name);
    if (error == 0) return true;
    if (settings_.dryRun && error == ENOENT) {
      // The real run makes it, which takes leave to write in its parent.
      slot.missing = true;
      slot.wouldFail = parent.directory.MayWrite();
      if (slot.wouldFail != 0) Trouble(path, Reason(slot.wouldFail));
      return false;
    }
    slot.failed = true;
    Trouble(path, Reason(error));
    return false;
  }

  // Binds the drive to a directory of the level; false when it cannot be, reported.
  bool Bind(char drive, const HostDirectory& directory) {
    const auto refused = BindDrive(files_, drive, directory);
    if (!refused) return true;
    Trouble(directory.path(), "cannot be reached: " + *refused);
    return false;
  }

  void WalkLevel(const HostDirectory& source, TargetSlot* target, const std::string& prefix) {
    if (!source.Readable()) {
      Trouble(source.path(), Reason(EACCES));
      return;
    }
    if (!Bind(kSourceDrive, source)) return;
    // One search of the directory gives the names and their number.
    std::vector<std::string> names;
    ListAllFiles(kSource + "*.LAB", names);
    if (ErrorPending() != 0) {
      Trouble(source.path(), "cannot be listed (error " + std::to_string(FileStatus) + ")");
    } else if (!names.empty()) {
      ConvertLevel(source, target, prefix, names);
    }
    if (!settings_.recursive) return;

    std::vector<std::string> subdirectories;
    if (const int error = source.Subdirectories(subdirectories); error != 0) {
      Trouble(source.path(), Reason(error));
    }
    for (const std::string& name : subdirectories) {
      if (CancelRequested()) return;
      HostDirectory child;
      if (const int error = child.OpenIn(source, name); error != 0) {
        Trouble(JoinPath(source.path(), name), Reason(error));
        continue;
      }
      // The new files' tree is not walked, wherever it lies.
      if (targetRoot_ != nullptr && child.SameAs(*targetRoot_)) continue;
      TargetSlot childTarget;
      childTarget.parent = target;
      childTarget.name = name;
      WalkLevel(child, target != nullptr ? &childTarget : nullptr, prefix + name + "/");
    }
  }

  // The version 2 files of a level, listed on S:.
  void ConvertLevel(const HostDirectory& source, TargetSlot* target, const std::string& prefix,
                    const std::vector<std::string>& names) {

    // In place when no TARGET was given, or when the target directory of this level is
    // the source directory itself, however it was reached.
    const HostDirectory* targetDirectory = &source;
    if (target != nullptr) targetDirectory = Ready(*target) ? &target->directory : nullptr;
    const bool inPlace = targetDirectory != nullptr && targetDirectory->SameAs(source);
    // Nothing can be written without a target directory (a dry run writes nothing, but
    // foresees what the real run finds), nor into a directory of the tree being
    // converted other than the level's own: another level's files would go over its
    // files. A TARGET that holds SOURCE is refused before the walk; a link in the target
    // tree may still lead into it.
    bool writable = targetDirectory != nullptr || (settings_.dryRun && target->missing);
    if (targetDirectory != nullptr && !inPlace && sourceRoot_->Holds(*targetDirectory) &&
        !targetRoot_->Holds(*targetDirectory)) {
      Trouble(targetDirectory->path(), "a directory this run converts; nothing is written there");
      writable = false;
    }
    if (targetDirectory != nullptr && !inPlace && writable &&
        !Bind(kTargetDrive, *targetDirectory)) {
      writable = false;
    }
    int writeError = 0;
    if (settings_.dryRun) {
      writeError = targetDirectory != nullptr ? targetDirectory->MayWrite()
                                              : (target != nullptr ? target->wouldFail : 0);
    }
    std::set<std::string> claimed;  // backup names, upper-cased

    for (const std::string& name : names) {
      if (CancelRequested()) return;
      const std::string shown = prefix + platform::ToHost(name);
      if (!writable) {
        Report(shown, ConversionOutcome::saveFailed);
        continue;
      }
      Convert(shown,
              Conversion(kSource + name, (targetDirectory != nullptr ? kTarget : kSource) + name,
                         inPlace),
              writeError, claimed);
    }
  }

  platform::DosFiles& files_;
  const ConvertSettings& settings_;
  ConvertOutput& output_;
  const HostDirectory* sourceRoot_ = nullptr;
  const HostDirectory* targetRoot_ = nullptr;
  std::int64_t found_ = 0;
  std::int64_t converted_ = 0;
  bool trouble_ = false;  // a directory could not be read, made or written
};

ConvertRun::ConvertRun(platform::DosFiles& files, const ConvertSettings& settings,
                       ConvertOutput& output)
    : walk_(std::make_unique<Walk>(files, settings, output)) {}

ConvertRun::~ConvertRun() = default;

void ConvertRun::ConvertTree(const HostDirectory& source, TargetSlot* target) {
  walk_->ConvertTree(source, target);
}

void ConvertRun::ConvertOne(const std::string& shown, const BoundFile& source,
                            const HostDirectory* target, const std::string& targetName,
                            const std::string& targetDosName) {
  walk_->ConvertOne(shown, source, target, targetName, targetDosName);
}

int ConvertRun::Finish() { return walk_->Finish(); }
