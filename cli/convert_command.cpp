#include "cli/convert_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cancel_signals.h"
#include "cli/command_line.h"
#include "cli/host_paths.h"
#include "convert/cancel.h"
#include "convert/file_conversion.h"
#include "files/file_services.h"
#include "files/file_services_setup.h"
#include "platform/code_page.h"
#include "platform/dos_names.h"

namespace {

constexpr std::string_view kCommand = "convert";

constexpr std::string_view kHelp =
    "Usage: labelconv convert [OPTIONS] SOURCE [TARGET]\n"
    "\n"
    "Converts every *.LAB file of the directory SOURCE, or the one file SOURCE, into\n"
    "Version III files in TARGET: a directory or, for one file, the new file's name.\n"
    "Without TARGET the files are converted in place, and each old file is kept as\n"
    "NAME.BAK (an existing backup is never overwritten: that file fails).\n"
    "Prints one line per file, its name and what became of it, then a summary.\n"
    "\n"
    "  -n, --dry-run    load and check every file and backup name; write nothing\n"
    "  -r, --recursive  the subdirectories of SOURCE too, mirrored under TARGET\n"
    "  -q, --quiet      show only the files that fail, and the summary\n"
    "      --no-backup  in place, replace the old files without keeping backups\n"
    "  -h, --help       show this text and exit\n"
    "\n"
    "Exit status: 0 when every file found was converted, 1 when any failed or none\n"
    "was found, 2 for a usage error or a SOURCE or TARGET that cannot be used.\n";

enum ConvertOption { kDryRun = 'n', kRecursive = 'r', kQuiet = 'q', kNoBackup = 0x101 };

constexpr option kLongOptions[] = {
    {"dry-run", no_argument, nullptr, kDryRun},
    {"recursive", no_argument, nullptr, kRecursive},
    {"quiet", no_argument, nullptr, kQuiet},
    {"no-backup", no_argument, nullptr, kNoBackup},
};

// The version 2 files are reached on S:, the new files on T:.
constexpr char kSourceDrive = 'S';
constexpr char kTargetDrive = 'T';
const std::string kSource = "S:";
const std::string kTarget = "T:";

struct Settings {
  bool backup = true;
  bool dryRun = false;
  bool recursive = false;
  bool quiet = false;
};

std::string Reason(int error) { return std::strerror(error); }

// Puts the file services back on the host's functions when the command is done.
class UseDuringCommand {
 public:
  UseDuringCommand(platform::DosFiles& during, platform::DosFiles& after) : after_(after) {
    UseDosFiles(during);
  }
  ~UseDuringCommand() { UseDosFiles(after_); }
  UseDuringCommand(const UseDuringCommand&) = delete;
  UseDuringCommand& operator=(const UseDuringCommand&) = delete;

 private:
  platform::DosFiles& after_;
};

// A directory of the target tree, made when a file is first to be written into it.
struct TargetSlot {
  HostDirectory directory;
  TargetSlot* parent = nullptr;
  std::string name;  // inside parent
  bool failed = false;
};

class ConvertRun {
 public:
  ConvertRun(platform::DosFiles& files, const Settings& settings)
      : files_(files), settings_(settings) {}

  // SOURCE a directory; target null for in place.
  void ConvertTree(const HostDirectory& source, TargetSlot* target) {
    targetRoot_ = target != nullptr ? &target->directory : nullptr;
    Walk(source, target, "");
  }

  // SOURCE one file; targetName the new file's name on T:, or empty for in place.
  void ConvertOne(const std::string& shown, const std::string& sourceName,
                  const std::string& targetName) {
    bool inPlace = targetName.empty();
    if (!inPlace) {
      // Converting a file into its own name is converting in place, however the
      // directory was spelled.
      inPlace = targetName.substr(2) == sourceName.substr(2) && SameDirectory(kSource, kTarget) != 0;
    }
    FileConversion conversion;
    conversion.sourcePath = sourceName;
    conversion.targetPath = inPlace ? sourceName : targetName;
    if (inPlace && settings_.backup) conversion.backupPath = kSource + BackupName(sourceName.substr(2));
    conversion.dryRun = settings_.dryRun;
    AllowNameLength(std::max({conversion.sourcePath.size(), conversion.targetPath.size(),
                              conversion.backupPath.size()}));
    Report(shown, ConvertFile(conversion, {}));
  }

  // Prints the summary line; returns the exit code.
  int Finish() {
    if (found_ == 0 && CancelSignal() == 0) {
      std::fputs("No label files found.\n", stdout);
      return kExitFailure;
    }
    std::printf(" %lld files %s.\n", static_cast<long long>(converted_),
                settings_.dryRun ? "would be converted" : "converted");
    return found_ > 0 && converted_ == found_ && !trouble_ ? kExitSuccess : kExitFailure;
  }

 private:
  void Report(const std::string& shown, ConversionOutcome outcome) {
    ++found_;
    if (outcome == ConversionOutcome::converted) ++converted_;
    if (settings_.quiet && !IsFailure(outcome)) return;
    const std::string line = shown + ": " + OutcomeLine(outcome, settings_.dryRun) + "\n";
    std::fputs(line.c_str(), stdout);
  }

  // The target directory of a level, made (with its parents) when it is missing. False
  // when there is none: it could not be made (already reported), or in a dry run it
  // does not exist yet.
  bool Ready(TargetSlot& slot) {
    if (slot.directory.IsOpen()) return true;
    if (slot.failed || slot.parent == nullptr) return false;
    TargetSlot& parent = *slot.parent;
    if (!Ready(parent)) {
      slot.failed = !settings_.dryRun;
      return false;
    }
    const int error = settings_.dryRun ? slot.directory.OpenIn(parent.directory, slot.name)
                                       : slot.directory.MakeIn(parent.directory, slot.name);
    if (error != 0) {
      slot.failed = true;
      if (!settings_.dryRun || error != ENOENT) {
        Complain(kCommand, parent.directory.path() + "/" + slot.name, Reason(error));
        trouble_ = true;
      }
      return false;
    }
    return true;
  }

  void Walk(const HostDirectory& source, TargetSlot* target, const std::string& prefix) {
    if (BindDrive(files_, kSourceDrive, source) != 0) {
      Complain(kCommand, source.path(), "cannot be reached");
      trouble_ = true;
      return;
    }
    const std::int32_t n = CountFiles(kSource + "*.LAB");
    if (n > 0) {
      std::vector<std::string> names(static_cast<std::size_t>(n) + 1, std::string(14, ' '));
      names[0] = kSource + "*.LAB";
      ListFiles(names);

      // In place when no TARGET was given, or when the target directory of this level is
      // the source directory itself, however it was reached.
      const HostDirectory* targetDirectory = &source;
      if (target != nullptr) targetDirectory = Ready(*target) ? &target->directory : nullptr;
      bool inPlace = false;
      if (targetDirectory != nullptr) {
        BindDrive(files_, kTargetDrive, *targetDirectory);
        inPlace = SameDirectory(kSource, kTarget) != 0;
      }
      // Nothing can be written without a target directory; a dry run writes nothing.
      const bool writable = targetDirectory != nullptr || settings_.dryRun;

      for (std::int32_t i = 1; i <= n; ++i) {
        if (CancelRequested()) return;
        const std::string name(platform::TrimTrailingBlanks(names[i]));
        const std::string shown = prefix + platform::ToHost(name);
        if (!writable) {
          Report(shown, ConversionOutcome::saveFailed);
          continue;
        }
        FileConversion conversion;
        conversion.sourcePath = kSource + name;
        conversion.targetPath = (inPlace || targetDirectory == nullptr ? kSource : kTarget) + name;
        if (inPlace && settings_.backup) conversion.backupPath = kSource + BackupName(name);
        conversion.dryRun = settings_.dryRun;
        Report(shown, ConvertFile(conversion, {}));
      }
    }
    if (!settings_.recursive) return;

    std::vector<std::string> subdirectories;
    if (const int error = source.Subdirectories(subdirectories); error != 0) {
      Complain(kCommand, source.path(), Reason(error));
      trouble_ = true;
    }
    for (const std::string& name : subdirectories) {
      if (CancelRequested()) return;
      HostDirectory child;
      if (const int error = child.OpenIn(source, name); error != 0) {
        Complain(kCommand, source.path() + "/" + name, Reason(error));
        trouble_ = true;
        continue;
      }
      // The new files' tree is not walked, wherever it lies.
      if (targetRoot_ != nullptr && child.SameAs(*targetRoot_)) continue;
      TargetSlot childTarget;
      childTarget.parent = target;
      childTarget.name = name;
      Walk(child, target != nullptr ? &childTarget : nullptr, prefix + name + "/");
    }
  }

  platform::DosFiles& files_;
  const Settings& settings_;
  const HostDirectory* targetRoot_ = nullptr;
  std::int64_t found_ = 0;
  std::int64_t converted_ = 0;
  bool trouble_ = false;  // a directory could not be read or made
};

// The kind of thing at a path the user gave: 0 with its status, or errno.
int StatusOf(const std::string& path, struct stat& status) {
  return stat(path.c_str(), &status) == 0 ? 0 : errno;
}

int Unusable(const std::string& path, const std::string& reason) {
  Complain(kCommand, path, reason);
  return kExitUsage;
}

}  // namespace

int RunConvertCommand(platform::DosFiles& files, int argc, char** argv) {
  Settings settings;
  std::vector<std::string> operands;
  const auto parsed = ParseOptions(
      {kCommand, kHelp, "nrq", kLongOptions}, argc, argv,
      [&settings](int code, const char*) {
        if (code == kDryRun) settings.dryRun = true;
        if (code == kRecursive) settings.recursive = true;
        if (code == kQuiet) settings.quiet = true;
        if (code == kNoBackup) settings.backup = false;
      },
      operands);
  if (parsed) return *parsed;
  if (operands.empty()) return UsageError(kCommand, "no SOURCE given");
  if (operands.size() > 2) return UsageError(kCommand, "unexpected argument '" + operands[2] + "'");
  const std::string& source = operands[0];
  const bool hasTarget = operands.size() == 2;
  const std::string target = hasTarget ? operands[1] : std::string();

  struct stat sourceStatus {};
  if (const int error = StatusOf(source, sourceStatus); error != 0) {
    return Unusable(source, Reason(error));
  }
  if (!S_ISDIR(sourceStatus.st_mode) && !S_ISREG(sourceStatus.st_mode)) {
    return Unusable(source, "not a directory or a regular file");
  }

  CancellingDosFiles cancelling(files);
  const UseDuringCommand use(cancelling, files);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  ConvertRun run(cancelling, settings);

  if (S_ISDIR(sourceStatus.st_mode)) {
    HostDirectory sourceDirectory;
    if (const int error = sourceDirectory.Open(source); error != 0) {
      return Unusable(source, Reason(error));
    }
    TargetSlot targetRoot;
    if (hasTarget) {
      if (const int error = targetRoot.directory.Open(target); error != 0) {
        return Unusable(target, Reason(error));
      }
    }
    CatchCancelSignals();
    run.ConvertTree(sourceDirectory, hasTarget ? &targetRoot : nullptr);
  } else {
    std::string reason;
    BoundFile sourceFile;
    if (const int error = BindFilePath(cancelling, kSourceDrive, source, sourceFile, reason);
        error != 0) {
      return Unusable(source, error == EINVAL ? reason : Reason(error));
    }
    BoundFile targetFile;
    std::string targetName;
    if (hasTarget) {
      struct stat targetStatus {};
      const int missing = StatusOf(target, targetStatus);
      if (missing == 0 && S_ISDIR(targetStatus.st_mode)) {
        // Into a directory, under the old file's name.
        if (const int error = targetFile.directory.Open(target); error != 0) {
          return Unusable(target, Reason(error));
        }
        BindDrive(cancelling, kTargetDrive, targetFile.directory);
        targetName = kTarget + sourceFile.dosName.substr(2);
      } else {
        if (missing == 0 && !S_ISREG(targetStatus.st_mode)) {
          return Unusable(target, "not a directory or a regular file");
        }
        if (missing != 0 && (missing != ENOENT || target.back() == '/')) {
          return Unusable(target, Reason(missing));
        }
        if (const int error = BindFilePath(cancelling, kTargetDrive, target, targetFile, reason);
            error != 0) {
          return Unusable(target, error == EINVAL ? reason : Reason(error));
        }
        targetName = targetFile.dosName;
      }
    }
    CatchCancelSignals();
    if (!CancelRequested()) run.ConvertOne(source, sourceFile.dosName, targetName);
  }

  const int exitCode = run.Finish();
  if (CancelSignal() != 0) EndBySignal(CancelSignal());
  return exitCode;
}
