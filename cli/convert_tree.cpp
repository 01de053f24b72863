#include "cli/convert_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/background_sync.h"
#include "cli/cancel_signals.h"
#include "cli/command_line.h"
#include "cli/convert_jobs.h"
#include "cli/progress_line.h"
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
  // Once standard output takes no more, the run goes on without it.
  if (error_ != 0) return;
  if (std::fputs(text.c_str(), stdout) == EOF) Failed(errno);
  if (const int error = FlushStandardOutput(); error != 0) Failed(error);
}

int ConvertOutput::Finish() {
  if (error_ == 0) {
    if (const int error = FlushStandardOutput(); error != 0) Failed(error);
  }
  return error_;
}

void ConvertOutput::Failed(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

// A run over a directory or a tree is planned, then converted: the walk lists each
// directory, makes the target directories and notes every file in its place among the
// messages about directories; the files are then converted (one after the other, or
// side by side by worker processes) and every line is printed in the plan's order, as
// soon as the lines before it are out. A large tree is planned and converted in batches,
// so that the directories held open and the names kept stay bounded.
class ConvertRun::Walk {
  // Where one file's old and new versions stand on the host.
  struct OnHost {
    const HostDirectory* sourceDirectory;
    std::string sourceName;
    const HostDirectory* targetDirectory;
    std::string targetName;
  };

 public:
  Walk(platform::DosFiles& files, const ConvertSettings& settings, ConvertOutput& output)
      : files_(files), settings_(settings), output_(output),
        progress_(settings.progress, settings.quiet) {}

  // SOURCE a directory; target null for in place.
  void ConvertTree(const HostDirectory& source, TargetSlot* target) {
    sourceRoot_ = &source;
    targetRoot_ = target != nullptr ? &target->directory : nullptr;
    // The roots belong to the caller; the plan refers to them without owning them.
    const std::shared_ptr<const HostDirectory> root(std::shared_ptr<void>(), &source);
    const std::shared_ptr<TargetSlot> targetRoot(std::shared_ptr<void>(), target);
    WalkLevel(root, targetRoot, "");
    walkComplete_ = true;
    Execute();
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
    const FileConversion conversion = Conversion(source.dosName, targetDosName, inPlace);
    const std::string& writtenName = inPlace ? source.hostName : targetName;
    const std::uint32_t done =
        ConvertKeepingDate(conversion, source.directory, source.hostName, writtenIn, writtenName);
    ReportDate(done, writtenIn, writtenName);
    std::set<std::string> claimed;
    Report(shown, DryRunCheck(conversion, OutcomeOf(done),
                              settings_.dryRun ? writtenIn.MayWrite() : 0, claimed));
  }

  // Prints the summary line; returns the exit code.
  int Finish() {
    progress_.Erase();
    // A file counted as converted is on the disk before the count is printed; workers
    // brought theirs there before they ended.
    if (!settings_.dryRun && converted_ > 0 && (!FinishConversions() || unsynced_)) {
      Complain(kCommand, "", "the converted files could not be brought to the disk");
      trouble_ = true;
    }
    if (found_ == 0 && CancelSignal() == 0) {
      output_.Print("No label files found.\n");
      return kExitFailure;
    }
    output_.Print(" " + std::to_string(converted_) + " files " +
                  (settings_.dryRun ? "would be converted" : "converted") + ".\n");
    return found_ > 0 && converted_ == found_ && !trouble_ ? kExitSuccess : kExitFailure;
  }

 private:
  static constexpr std::uint32_t kNoOutcome = 0xFFFFFFFF;
  // The file a worker had in hand when it was lost (Level::lost says what became of it).
  static constexpr std::uint32_t kLostOutcome = 0xFFFFFFFE;
  static constexpr std::size_t kNoLevel = static_cast<std::size_t>(-1);
  // A batch is converted once it holds this many files or directories.
  static constexpr std::size_t kBatchFiles = 1 << 17;
  static constexpr std::size_t kBatchLevels = 128;
  // Workers that share one directory: more gain nothing, as every new name waits for the
  // directory's lock (33,000 small files into a new directory: 0.66 s at 4, 0.54 to
  // 0.68 s at 8, no better at 15). A directory is shared out only in pieces of at least
  // this many files. In place with backups, where each file makes two changes of the
  // directory in its turn, 4 (33,000 files: 0.98 s at 4, 1.09 s at 8).
  static constexpr std::size_t kWorkersPerDirectory = 8;
  static constexpr std::size_t kWorkersPerDirectoryInPlace = 4;
  static constexpr std::size_t kLeastFilesPerWorker = 32;

  // One directory of version 2 files in the plan.
  struct Level {
    std::shared_ptr<const HostDirectory> source;
    std::shared_ptr<TargetSlot> targetSlot;  // keeps the target directory open
    const HostDirectory* bindTarget = nullptr;  // bound on T: for the conversions
    bool inPlace = false;
    bool writable = true;
    bool targetKnown = false;  // the new files go to T: (else S:, in a dry run only)
    int writeError = 0;
    std::string prefix;
    std::vector<std::string> names;
    std::vector<std::uint32_t> outcomes;  // as ConvertKeepingDate gives them
    std::set<std::string> claimed;  // a dry run's backup names, upper-cased
    std::map<std::size_t, std::string> lost;  // by file: kLostOutcome's message
    std::size_t firstJob = 0;
    std::size_t reported = 0;
  };
  // A message about a directory, or a level whose files' lines come at that point.
  struct Event {
    std::string what, reason;
    std::size_t level = kNoLevel;
  };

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

  // What converting a file gives: its outcome in the low byte and, when --keep-date
  // could not give the new file its old file's time, the errno of that above it.
  static ConversionOutcome OutcomeOf(std::uint32_t done) {
    return static_cast<ConversionOutcome>(done & 0xFF);
  }
  static int DateErrorOf(std::uint32_t done) { return static_cast<int>(done >> 8); }

  // Converts one file; with --keep-date the new file then takes the old file's
  // modification time, taken before a backup takes the old file away.
  std::uint32_t ConvertKeepingDate(const FileConversion& conversion,
                                   const HostDirectory& sourceDirectory,
                                   const std::string& sourceName,
                                   const HostDirectory& targetDirectory,
                                   const std::string& targetName) const {
    struct stat source {};
    const bool keepDate = settings_.keepDate && !conversion.dryRun &&
                          sourceDirectory.StatusOf(sourceName, source) == 0;
    const ConversionOutcome outcome = ConvertFile(conversion, {});
    std::uint32_t done = static_cast<std::uint8_t>(outcome);
    if (keepDate && outcome == ConversionOutcome::converted) {
      done |= static_cast<std::uint32_t>(KeepDate(targetDirectory, targetName, source.st_mtim))
              << 8;
    }
    return done;
  }

  // Gives the new file `name` the modification time `modified`, as cp -p does: 0, or the
  // errno that kept it from taking the time. The file services may have put it under a
  // name of another letter case, one that stood there before.
  static int KeepDate(const HostDirectory& directory, const std::string& name,
                      const timespec& modified) {
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    const auto set = [&](const std::string& spelling) {
      const std::string path = JoinPath(directory.HandlePath(), spelling);
      return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    };
    int error = set(name);
    if (error == ENOENT) error = set(directory.ListedName(name));
    return error;
  }

  // The message of a date not kept, where the file's line is printed.
  void ReportDate(std::uint32_t done, const HostDirectory& directory, const std::string& name) {
    if (const int error = DateErrorOf(done); error != 0) {
      progress_.Erase();
      Complain(kCommand, JoinPath(directory.path(), name), "cannot keep the date: " + Reason(error));
      trouble_ = true;
    }
  }


  // the errno that keeps it from writing in the directory, and the backup names claimed
  // by the level's earlier files (a backup takes a name that is free in any letter
  // case). Taken in the files' order.
  ConversionOutcome DryRunCheck(const FileConversion& conversion, ConversionOutcome outcome,
                                int writeError, std::set<std::string>& claimed) const {
    if (conversion.dryRun && outcome == ConversionOutcome::converted) {
      const bool backup = !conversion.backupPath.empty();
      if (backup && (writeError != 0 ||
                     !claimed.insert(platform::DosUpper(conversion.backupPath)).second)) {
        return ConversionOutcome::backupFailed;
      }
      if (writeError != 0) return ConversionOutcome::saveFailed;
    }
    return outcome;
  }

  FileConversion ConversionOf(const Level& level, std::size_t i) const {
    const std::string& name = level.names[i];
    return Conversion(kSource + name, (level.targetKnown ? kTarget : kSource) + name,
                      level.inPlace);
  }

  void Report(const std::string& shown, ConversionOutcome outcome) {
    ++found_;
    ++done_;
    if (outcome == ConversionOutcome::converted) ++converted_;
    if (settings_.quiet && !IsFailure(outcome)) return;
    progress_.Erase();
    output_.Print(platform::PrintableName(shown) + ": " + OutcomeLine(outcome, settings_.dryRun) +
                  "\n");
  }

  void Trouble(const std::string& path, const std::string& reason) {
    events_.push_back(Event{path, reason, kNoLevel});
    trouble_ = true;
  }

  // Prints what the plan holds up to the first file whose outcome is not known yet; at
  // the end of a run (all), every file that has one, skipping those that have none (a
  // cancel came before them).
  void Flush(bool all) {
    for (; nextEvent_ < events_.size(); ++nextEvent_) {
      const Event& event = events_[nextEvent_];
      if (event.level == kNoLevel) {
        progress_.Erase();
        Complain(kCommand, event.what, event.reason);
        continue;
      }
      Level& level = *levels_[event.level];
      for (; level.reported < level.names.size(); ++level.reported) {
        const std::uint32_t done = level.outcomes[level.reported];
        if (done == kNoOutcome) {
          if (!all) return;
          continue;
        }
        if (done == kLostOutcome) {
          ++found_;
          ++done_;
          trouble_ = true;
          progress_.Erase();
          Complain(kCommand,
                   JoinPath(level.source->path(), platform::ToHost(level.names[level.reported])),
                   level.lost[level.reported]);
          continue;
        }
        const ConversionOutcome raw = OutcomeOf(done);
        const std::string name = platform::ToHost(level.names[level.reported]);
        const std::string shown = level.prefix + name;
        if (!level.writable) {
          Report(shown, raw);
          continue;
        }
        if (const HostDirectory* written = WrittenIn(level)) ReportDate(done, *written, name);
        Report(shown, DryRunCheck(ConversionOf(level, level.reported), raw, level.writeError,
                                  level.claimed));
      }
    }
  }

  // The level of a job of this batch.
  Level& LevelOf(std::size_t job) {
    const auto after = std::upper_bound(
        levels_.begin(), levels_.end(), job,
        [](std::size_t j, const std::unique_ptr<Level>& level) { return j < level->firstJob; });
    return **(after - 1);
  }

  // The directory a level's new files go to; null when there is none.
  static const HostDirectory* WrittenIn(const Level& level) {
    return level.inPlace ? level.source.get() : level.bindTarget;
  }

  // Converts one job of the batch; in a worker, in its own file services.
  std::uint32_t ConvertJob(std::size_t job) {
    Level& level = LevelOf(job);
    if (&level != bound_) {
      bound_ = nullptr;
      if (BindDrive(files_, kSourceDrive, *level.source) ||
          (level.bindTarget != nullptr && BindDrive(files_, kTargetDrive, *level.bindTarget))) {
        return static_cast<std::uint8_t>(ConversionOutcome::loadFailed);
      }
      bound_ = &level;
    }
    const std::size_t i = job - level.firstJob;
    const std::string name = platform::ToHost(level.names[i]);
    const HostDirectory* written = WrittenIn(level);
    return ConvertKeepingDate(ConversionOf(level, i), *level.source, name,
                              written != nullptr ? *written : *level.source, name);
  }

  // Converts the batch planned so far, prints it all, and starts a new one.
  void Execute() {
    std::vector<JobUnit> units;
    // Levels whose new files go to one directory (a link in the target tree, or two
    // sources that are one directory) are converted by one worker in the plan's order, as
    // one at a time converts them: their files may take the same names.
    std::vector<bool> grouped(levels_.size(), false);
    struct Piece {
      std::size_t number;  // of the pieces of its directory
      JobUnit unit;
    };
    std::vector<Piece> pieces;
    const bool sharedNames = settings_.jobs > 1 && files_.ShareDirectoriesWithForks();
    for (std::size_t l = 0; l < levels_.size(); ++l) {
      const Level& level = *levels_[l];
      if (!level.writable || grouped[l]) continue;
      const HostDirectory* written = WrittenIn(level);
      std::vector<std::size_t> same{l};
      for (std::size_t m = l + 1; written != nullptr && m < levels_.size(); ++m) {
        const HostDirectory* other = WrittenIn(*levels_[m]);
        if (levels_[m]->writable && !grouped[m] && other != nullptr && other->SameAs(*written)) {
          same.push_back(m);
          grouped[m] = true;
        }
      }
      if (same.size() > 1) {
        JobUnit unit{level.firstJob, level.names.size(), {}};
        for (std::size_t k = 1; k < same.size(); ++k) {
          const Level& next = *levels_[same[k]];
          unit.then.push_back({next.firstJob, next.names.size()});
        }
        pieces.push_back({0, std::move(unit)});
        continue;
      }
      const std::size_t n = level.names.size();
      // Side by side in one directory where a file's backup, which looks for its name
      // among the directory's names, does not make the workers read it again at each
      // other's changes.
      const bool share = sharedNames || !(level.inPlace && settings_.backup);
      std::size_t count = 1;
      if (share && settings_.jobs > 1) {
        const std::size_t most =
            level.inPlace && settings_.backup ? kWorkersPerDirectoryInPlace : kWorkersPerDirectory;
        count = std::min({most, static_cast<std::size_t>(settings_.jobs),
                          std::max<std::size_t>(1, n / kLeastFilesPerWorker)});
      }
      // Names that differ only in letter case are one file where the target ignores case;
      // the listing puts them side by side, and a piece never ends between them.
      for (std::size_t p = 0, from = 0; p < count && from < n; ++p) {
        std::size_t to = p + 1 == count ? n : std::max(from + 1, n * (p + 1) / count);
        while (to < n && platform::DosUpper(level.names[to - 1]) ==
                             platform::DosUpper(level.names[to])) {
          ++to;
        }
        pieces.push_back({p, {level.firstJob + from, to - from, {}}});
        from = to;
      }
    }
    // The directories' pieces take turns (every directory's first piece, then every
    // second one, ...), so that workers side by side mostly work in different
    // directories: in one, each waits for the others' hold on it at every new name.
    // Lines still come out in the plan's order.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.number < b.number; });
    for (Piece& piece : pieces) units.push_back(std::move(piece.unit));
    bound_ = nullptr;
    JobCallbacks callbacks;
    callbacks.convert = [this](std::size_t job) { return ConvertJob(job); };
    callbacks.outcome = [this](std::size_t job, std::uint32_t outcome) {
      Level& level = LevelOf(job);
      level.outcomes[job - level.firstJob] = outcome;
      Flush(false);
    };
    callbacks.tick = [this] { progress_.Update(done_, planned_, walkComplete_); };
    callbacks.finish = [this] { return settings_.dryRun || FinishConversions(); };
    Flush(false);
    // Side by side, the workers start each file's writeback as they name it, and keep the
    // disk busy between them; a run alone leaves that to a thread that syncs meanwhile
    // (in place each new file's writeback starts before it takes its name anyway).
    const bool sideBySide = settings_.jobs > 1 && units.size() > 1;
    files_.WriteEachFileAtCommit(sideBySide);
    std::optional<BackgroundSync> background;
    if (!sideBySide && !settings_.dryRun) background.emplace(TargetDirectories());
    const JobsEnd end = RunJobs(units, settings_.jobs, callbacks);
    background.reset();
    if (end.workerLost && !CancelRequested()) TakeOverFromLostWorkers(units, end.lostUnits);
    if (end.finishFailed) unsynced_ = true;
    Flush(true);
    bound_ = nullptr;
    levels_.clear();
    events_.clear();
    nextEvent_ = 0;
    jobs_ = 0;
  }

  // After a worker ended otherwise than by finishing (a kill, a crash): the file it had in
  // hand is named where its line would be, its old file moved back where the worker's
  // backup had taken it away; every file that no worker reported is converted here, in
  // the plan's order; and what the lost worker converted is brought to the disk, which
  // it did not do itself.
  void TakeOverFromLostWorkers(const std::vector<JobUnit>& units,
                               const std::vector<std::size_t>& lostUnits) {
    for (const std::size_t u : lostUnits) {
      const JobUnit& unit = units[u];
      std::vector<JobRange> ranges{{unit.first, unit.count}};
      ranges.insert(ranges.end(), unit.then.begin(), unit.then.end());
      bool found = false;
      for (const JobRange& range : ranges) {
        for (std::size_t job = range.first; !found && job < range.first + range.count; ++job) {
          Level& level = LevelOf(job);
          const std::size_t i = job - level.firstJob;
          if (level.outcomes[i] != kNoOutcome) continue;
          level.outcomes[i] = kLostOutcome;
          level.lost[i] = PutBack(level, i);
          found = true;
        }
      }
    }
    bound_ = nullptr;
    for (const auto& level : levels_) {
      for (std::size_t i = 0; i < level->names.size() && !CancelRequested(); ++i) {
        if (level->outcomes[i] != kNoOutcome) continue;
        level->outcomes[i] = ConvertJob(level->firstJob + i);
        progress_.Update(done_, planned_, walkComplete_);
        Flush(false);
      }
    }
    if (!settings_.dryRun && !SyncWrittenFileSystems()) unsynced_ = true;
  }

  // The file a lost worker had in hand: its old file moved back to its name where the
  // backup had taken it and nothing stands there now (never replacing anything); what to
  // tell the user of it.
  std::string PutBack(const Level& level, std::size_t i) const {
    const std::string unfinished = "a worker ended while converting it; it may not be converted";
    if (settings_.dryRun || !level.inPlace || !settings_.backup) return unfinished;
    const std::string name = platform::ToHost(level.names[i]);
    const std::string backup = platform::ToHost(BackupName(level.names[i]));
    const std::string at = JoinPath(level.source->HandlePath(), name);
    const std::string saved = JoinPath(level.source->HandlePath(), backup);
    struct stat status {};
    if (lstat(at.c_str(), &status) == 0 || errno != ENOENT ||
        lstat(saved.c_str(), &status) != 0) {
      return unfinished;
    }
    int moved = renameat2(AT_FDCWD, saved.c_str(), AT_FDCWD, at.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // Where moves cannot refuse to replace, a link can.
      moved = link(saved.c_str(), at.c_str());
      if (moved == 0) unlink(saved.c_str());
    }
    if (moved == 0) return "a worker ended while converting it; the old file is back, not converted";
    return "a worker ended while converting it; the old file is at " + JoinPath(level.source->path(), backup);
  }

  // The target directories this batch writes to, as host paths.
  std::vector<std::string> TargetDirectories() const {
    std::vector<std::string> paths;
    for (const auto& level : levels_) {
      if (level->bindTarget != nullptr && !level->inPlace && level->writable) {
        paths.push_back(level->bindTarget->HandlePath());
      }
    }
    return paths;
  }

  // syncfs of every file system this batch wrote to, once each; false when one failed.
  bool SyncWrittenFileSystems() const {
    std::set<dev_t> synced;
    bool ok = true;
    for (const auto& level : levels_) {
      const HostDirectory* written = WrittenIn(*level);
      if (written == nullptr || !level->writable) continue;
      const int fd = open(written->HandlePath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat status {};
      if (fd < 0 || fstat(fd, &status) != 0) {
        ok = false;
      } else if (synced.insert(status.st_dev).second && syncfs(fd) != 0) {
        ok = false;
      }
      if (fd >= 0) close(fd);
    }
    return ok;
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

  void WalkLevel(const std::shared_ptr<const HostDirectory>& sourceHeld,
                 const std::shared_ptr<TargetSlot>& target, const std::string& prefix) {
    const HostDirectory& source = *sourceHeld;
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
      PlanLevel(sourceHeld, target, prefix, std::move(names));
      if (jobs_ >= kBatchFiles || levels_.size() >= kBatchLevels) Execute();
    }
    if (!settings_.recursive) return;

    std::vector<std::string> subdirectories;
    if (const int error = source.Subdirectories(subdirectories); error != 0) {
      Trouble(source.path(), Reason(error));
    }
    for (const std::string& name : subdirectories) {
      if (CancelRequested()) return;
      auto child = std::make_shared<HostDirectory>();
      if (const int error = child->OpenIn(source, name); error != 0) {
        Trouble(JoinPath(source.path(), name), Reason(error));
        continue;
      }
      // The new files' tree is not walked, wherever it lies.
      if (targetRoot_ != nullptr && child->SameAs(*targetRoot_)) continue;
      std::shared_ptr<TargetSlot> childTarget;
      if (target != nullptr) {
        childTarget = std::make_shared<TargetSlot>();
        childTarget->parent = target.get();
        childTarget->name = name;
      }
      WalkLevel(child, childTarget, prefix + name + "/");
    }
  }

  // The version 2 files of a level, listed on S:, entered in the plan.
  void PlanLevel(const std::shared_ptr<const HostDirectory>& sourceHeld,
                 const std::shared_ptr<TargetSlot>& target, const std::string& prefix,
                 std::vector<std::string> names) {
    const HostDirectory& source = *sourceHeld;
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
    auto level = std::make_unique<Level>();
    level->source = sourceHeld;
    level->targetSlot = target;
    level->inPlace = inPlace;
    level->writable = writable;
    level->targetKnown = targetDirectory != nullptr;
    if (targetDirectory != nullptr && !inPlace && writable) level->bindTarget = targetDirectory;
    if (settings_.dryRun) {
      level->writeError = targetDirectory != nullptr ? targetDirectory->MayWrite()
                                                     : (target != nullptr ? target->wouldFail : 0);
    }
    level->prefix = prefix;
    level->names = std::move(names);
    level->outcomes.assign(level->names.size(),
                           writable ? kNoOutcome
                                    : static_cast<std::uint32_t>(ConversionOutcome::saveFailed));
    level->firstJob = jobs_;
    jobs_ += level->names.size();
    planned_ += static_cast<std::int64_t>(level->names.size());
    events_.push_back(Event{{}, {}, levels_.size()});
    levels_.push_back(std::move(level));
  }

  platform::DosFiles& files_;
  const ConvertSettings& settings_;
  ConvertOutput& output_;
  ProgressLine progress_;
  const HostDirectory* sourceRoot_ = nullptr;
  const HostDirectory* targetRoot_ = nullptr;
  // The batch: its levels in the order planned, the messages and levels in the order
  // they are printed, the next of them to print, and its number of files.
  std::vector<std::unique_ptr<Level>> levels_;
  std::vector<Event> events_;
  std::size_t nextEvent_ = 0;
  std::size_t jobs_ = 0;
  const Level* bound_ = nullptr;  // the level S: and T: are bound to for converting
  std::int64_t planned_ = 0;  // files planned so far; all of them once walkComplete_
  bool walkComplete_ = false;
  std::int64_t done_ = 0;
  std::int64_t found_ = 0;
  std::int64_t converted_ = 0;
  bool trouble_ = false;  // a directory could not be read, made or written
  bool unsynced_ = false;  // a worker could not bring its files to the disk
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
