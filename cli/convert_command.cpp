#include "cli/convert_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/cancel_signals.h"
#include "cli/command_line.h"
#include "cli/convert_jobs.h"
#include "cli/convert_tree.h"
#include "convert/cancel.h"
#include "files/file_services_setup.h"
#include "paths/host_paths.h"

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
    "      --keep-date  give each new file the modification time of its old file\n"
    "  -j, --jobs N     convert N files side by side (default: one per processor)\n"
    "      --no-progress  no progress line on standard error\n"
    "  -h, --help       show this text and exit\n"
    "\n"
    "Exit status: 0 when every file found was converted, 1 when any failed or none\n"
    "was found, 2 for a usage error or a SOURCE or TARGET that cannot be used.\n";

enum ConvertOption {
  kDryRun = 'n',
  kRecursive = 'r',
  kQuiet = 'q',
  kJobs = 'j',
  kNoBackup = 0x101,
  kKeepDate = 0x102,
  kNoProgress = 0x103,
};

// More workers than this gain nothing and only hold memory and handles.
constexpr int kMostJobs = 256;

constexpr option kLongOptions[] = {
    {"dry-run", no_argument, nullptr, kDryRun},
    {"recursive", no_argument, nullptr, kRecursive},
    {"quiet", no_argument, nullptr, kQuiet},
    {"no-backup", no_argument, nullptr, kNoBackup},
    {"keep-date", no_argument, nullptr, kKeepDate},
    {"jobs", required_argument, nullptr, kJobs},
    {"no-progress", no_argument, nullptr, kNoProgress},
};

// The number of jobs -j gives: 1 to kMostJobs, or nothing.
std::optional<int> ParseJobs(const char* text) {
  // Digits only: no sign and no blanks, which strtol would let through.
  long jobs = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return std::nullopt;
    jobs = jobs * 10 + (*at - '0');
    if (jobs > kMostJobs) return std::nullopt;
  }
  if (*text == '\0' || jobs < 1) return std::nullopt;
  return static_cast<int>(jobs);
}

const std::string kSource = "S:";
const std::string kTarget = "T:";

std::string Reason(int error) { return std::strerror(error); }

// The kind of thing at a path the user gave: 0 with its status, or errno.
int StatusOf(const std::string& path, struct stat& status) {
  return stat(path.c_str(), &status) == 0 ? 0 : errno;
}

int Unusable(const std::string& path, const std::string& reason) {
  // An empty operand is named as the shell quotes it; left out, the message would blame
  // nothing in particular.
  Complain(kCommand, path.empty() ? "''" : path, reason);
  return kExitUsage;
}

}  // namespace

int RunConvertCommand(platform::DosFiles& files, int argc, char** argv) {
  // Before any file is touched: a signal from here on is a cancel, and the run still
  // prints its summary and then ends by the signal.
  CatchCancelSignals();
  ConvertSettings settings;
  settings.jobs = UsableCores();
  std::vector<std::string> operands;
  std::optional<std::string> badJobs;
  const auto parsed = ParseOptions(
      {kCommand, kHelp, "nrqj:", kLongOptions}, argc, argv,
      [&settings, &badJobs](int code, const char* argument) {
        if (code == kDryRun) settings.dryRun = true;
        if (code == kRecursive) settings.recursive = true;
        if (code == kQuiet) settings.quiet = true;
        if (code == kNoBackup) settings.backup = false;
        if (code == kKeepDate) settings.keepDate = true;
        if (code == kNoProgress) settings.progress = false;
        if (code == kJobs) {
          if (const auto jobs = ParseJobs(argument)) {
            settings.jobs = *jobs;
          } else if (!badJobs) {
            badJobs = argument;
          }
        }
      },
      operands);
  if (parsed) return *parsed;
  if (badJobs) {
    return UsageError(kCommand, "invalid number of jobs '" + *badJobs + "' (1 to " +
                                    std::to_string(kMostJobs) + ")");
  }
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

  // A reader of standard output that is gone (`| head -1`) does not end the run half
  // way: the write fails with EPIPE, and the files are still converted.
  std::signal(SIGPIPE, SIG_IGN);
  CancellingDosFiles cancelling(files);
  const UseDosFilesDuring use(cancelling);
  ConvertOutput output;
  ConvertRun run(cancelling, settings, output);

  if (S_ISDIR(sourceStatus.st_mode)) {
    HostDirectory sourceDirectory;
    if (const int error = sourceDirectory.Open(source); error != 0) {
      return Unusable(source, Reason(error));
    }
    // Searching it is not enough: its files are found by listing it.
    if (!sourceDirectory.Readable()) return Unusable(source, Reason(EACCES));
    TargetSlot targetRoot;
    if (hasTarget) {
      if (const int error = targetRoot.directory.Open(target); error != 0) {
        return Unusable(target, Reason(error));
      }
      // Below a TARGET that holds SOURCE, a level's new files would go into another
      // level's source directory (TARGET/sub being SOURCE itself, say) and over its
      // version 2 files.
      if (settings.recursive && !targetRoot.directory.SameAs(sourceDirectory) &&
          targetRoot.directory.Holds(sourceDirectory)) {
        return Unusable(source, "inside TARGET " + target +
                                    ": a recursive run would write into the directories it "
                                    "converts");
      }
    }
    run.ConvertTree(sourceDirectory, hasTarget ? &targetRoot : nullptr);
  } else {
    BoundFile sourceFile;
    if (const auto failure = BindFilePath(cancelling, kSourceDrive, source, sourceFile)) {
      return Unusable(source, failure->reason);
    }
    BoundFile targetFile;
    if (hasTarget) {
      struct stat targetStatus {};
      const int missing = StatusOf(target, targetStatus);
      if (missing == 0 && S_ISDIR(targetStatus.st_mode)) {
        // Into a directory, under the old file's name.
        if (const int error = targetFile.directory.Open(target); error != 0) {
          return Unusable(target, Reason(error));
        }
        if (const auto refused = BindDrive(cancelling, kTargetDrive, targetFile.directory)) {
          return Unusable(target, "cannot be reached: " + *refused);
        }
        targetFile.hostName = sourceFile.hostName;
        targetFile.dosName = kTarget + sourceFile.dosName.substr(kSource.size());
      } else {
        if (missing == 0 && !S_ISREG(targetStatus.st_mode)) {
          return Unusable(target, "not a directory or a regular file");
        }
        // A missing new file's name is fine; an empty one, or one that ends in "/", names
        // no file that could be made.
        if (missing != 0 && (missing != ENOENT || target.empty() || target.back() == '/')) {
          return Unusable(target, Reason(missing));
        }
        if (const auto failure = BindFilePath(cancelling, kTargetDrive, target, targetFile)) {
          return Unusable(target, failure->reason);
        }
      }
    }
    if (!CancelRequested()) {
      run.ConvertOne(source, sourceFile, hasTarget ? &targetFile.directory : nullptr,
                     targetFile.hostName, targetFile.dosName);
    }
  }

  int exitCode = run.Finish();
  if (CancelSignal() != 0) EndBySignal(CancelSignal());
  if (const int error = output.Finish(); error != 0) exitCode = StandardOutputFailed(kCommand, error);
  return exitCode;
}
