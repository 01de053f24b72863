/*
 * Times the dialogue-driven conversion of a directory against cp -r of the same directory. Compare
 * turns the workload's flow into paths and a file of keystrokes, then alternates two local steps,
 * convert and duplicate, which share one Outcome. Both sync the file system before their run and
 * check what was made before a time is recorded. The first failure fixes the state; after a failed
 * conversion the copying goes on, while a failed copy ends the rounds.
 */
#include "bench/comparison.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "bench/process.h"

namespace bench {

namespace {

// Matches do not overlap, since the search resumes behind each one. An empty what would keep it at
// the same place for ever.
std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

// The transcript's last line that holds "files converted.", as the program wrote it.
std::string SummaryLine(const std::string& transcript) {
  const std::size_t at = transcript.rfind("files converted.");
  if (at == std::string::npos) return {};
  const std::size_t begin = transcript.rfind('\n', at);
  const std::size_t from = begin == std::string::npos ? 0 : begin + 1;
  // Without a line end after the match, the count is far too large and substr stops at the end of
  // the text, so a transcript cut off there still yields its line.
  return transcript.substr(from, transcript.find_first_of("\r\n", at) - from);
}

// Writes back what the work directory's file system holds in memory, so that no run
// pays for writing out what an earlier one left.
void SyncFileSystem(const fs::path& directory) {
  // syncfs takes any descriptor on the file system, so the directory itself serves. When it cannot
  // be opened the sync is skipped, which affects only the timing.
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  close(fd);
}

}  // namespace

bool PrepareTarget(const std::string& copy, double capSeconds, const fs::path& root,
                   const fs::path& target, const std::string& setDirectory, bool inPlace,
                   const std::function<bool()>& whole) {
  std::error_code error;
  fs::remove_all(target, error);
  // create_directory also returns false when the directory still exists, so a removal that failed
  // above shows here.
  if (!inPlace) return fs::create_directory(target, error);
  // The copy gets the target's bare name because cp runs in root. The old target has to be gone
  // first: cp -r into an existing directory would put the set inside it.
  const RunResult made =
      Run({copy, "-r", "--reflink=never", setDirectory, target.filename().string()},
          root.string(), {}, capSeconds);
  return made.exitedZero && whole();
}

Outcome Compare(const Bench& bench, const Workload& workload, const fs::path& root) {
  Outcome result;
  const DataSet& set = *workload.set;
  const auto files = static_cast<std::size_t>(set.Files());
  const fs::path source = root / set.directory;

  fs::path programDirectory = root;
  std::string typedSource = set.directory, typedTarget = "t";
  std::size_t copyEntries = files;
  switch (workload.flow) {
    case Flow::kNewDirectory:
      break;
    case Flow::kInPlace:
    case Flow::kReplacing:
      typedSource = typedTarget = "w";
      break;
    case Flow::kDotIntoOut:
      // The target then lies inside the set, so cp of the set meets it too. With 30 files, cp has
      // to produce 31 entries.
      programDirectory = source;
      typedSource = ".";
      typedTarget = "out";
      ++copyEntries;  // cp copies the empty "out" as well
      break;
  }
  const fs::path target = programDirectory / typedTarget;
  const fs::path copy = root / "c";
  const fs::path keys = bench.work / (workload.key + ".keys");
  const fs::path transcript = bench.work / "transcript.txt";
  // Any key to start, the two directories, the answer to the backup question when they
  // are one, All for the first file, and the byte that the program takes after every
  // file.
  const bool inPlace = workload.flow == Flow::kInPlace || workload.flow == Flow::kReplacing;
  const std::string backupReply =
      workload.flow == Flow::kInPlace ? "y\n" : (inPlace ? "n\n" : "");
  // For 3 files in place the keys are x, w, newline, w, newline, y, newline, A and three dots.
  WriteFile(keys, "x" + typedSource + "\n" + typedTarget + "\n" + backupReply + "A" +
                      std::string(files, '.'));
  // The leading space keeps a longer number from passing: "130 files converted." does not end in "
  // 30 files converted.".
  const std::string summary = " " + std::to_string(files) + " files converted.\r\n";
  const std::vector<std::string> copyCommand = {bench.copy, "-r", "--reflink=never",
                                                set.directory, "c"};
  // Once set, convert does nothing, while the loop goes on timing cp.
  bool programDone = false;

  const auto fail = [&](Outcome::State state, std::string note) {
    FailOnce(result, state, std::move(note));
  };
  const auto prepare = [&] {
    return PrepareTarget(bench.copy, bench.capSeconds, root, target, set.directory, inPlace,
                         [&] { return EntryCount(target) == files; });
  };
  const auto clear = [&]() {
    std::error_code error;
    fs::remove_all(target, error);
    // The copy of the set started inside it finds "out" there, empty, as the program did.
    if (workload.flow == Flow::kDotIntoOut) fs::create_directory(target, error);
  };

  // Target, sync, run, checks and removal follow in this order, so that only the run itself is
  // timed. An untimed run is checked just as strictly.
  const auto convert = [&](bool timed) {
    if (programDone) return;
    if (!prepare()) {
      fail(Outcome::State::kFailed, "cannot make the target " + target.string());
      programDone = true;
      return;
    }
    SyncFileSystem(bench.work);
    const RunResult run = RunMeasured({bench.program}, programDirectory.string(),
                                      {keys.string(), transcript.string(), {}}, bench.capSeconds);
    result.peakKilobytes = std::max(result.peakKilobytes, run.peakKilobytes);
    const std::string text = ReadFile(transcript);
    // An interrupted or cut run is sorted out first, because its transcript and files are
    // unfinished and would otherwise count as a wrong result.
    if (run.interrupted) {
      fail(Outcome::State::kInterrupted, "interrupted");
    } else if (run.cut) {
      result.programSeconds = run.seconds;
      result.done = static_cast<long>(Occurrences(text, "Converted correctly."));
      fail(Outcome::State::kCut, {});
    } else {
      std::string wrong;
      const std::string line = SummaryLine(text);
      if (!run.exitedZero) wrong = "exit status " + std::to_string(run.exitStatus);
      // The summary has to be the very end of the transcript. The size is compared first, as the
      // subtraction would wrap around for a shorter text.
      if (text.size() < summary.size() ||
          text.compare(text.size() - summary.size(), summary.size(), summary) != 0) {
        if (!wrong.empty()) wrong += ", ";
        wrong += line.empty() ? "no summary line" : "the summary says \"" + line + "\"";
      }
      const std::size_t made =
          EntryCount(target, workload.flow == Flow::kInPlace ? ".BAK" : "");
      const std::size_t entries = EntryCount(target);
      // In place, each file leaves its backup beside it: 30 files need 30 .BAK names among 60
      // entries. The other flows need exactly 30 entries.
      const bool rightFiles = workload.flow == Flow::kInPlace
                                  ? made == files && entries == 2 * files
                                  : entries == files;
      if (!rightFiles) {
        if (!wrong.empty()) wrong += ", ";
        wrong += workload.flow == Flow::kInPlace
                     ? Thousands(static_cast<long long>(made)) + " backups among " +
                           Thousands(static_cast<long long>(entries)) + " entries"
                     : Thousands(static_cast<long long>(entries)) + " files in " +
                           typedTarget;
      }
      if (!wrong.empty()) {
        result.programSeconds = run.seconds;
        // The next run reuses transcript.txt and Compare removes it at the end, so the evidence is
        // copied under the workload's key.
        const fs::path kept = bench.work / (workload.key + "-transcript.txt");
        std::error_code error;
        fs::copy_file(transcript, kept, fs::copy_options::overwrite_existing, error);
        fail(Outcome::State::kWrong, "wrong result: " + wrong);
      } else if (timed) {
        result.program.push_back(run.seconds);
      }
    }
    // Any recorded state ends the program's part, including one that duplicate set.
    programDone = result.state != Outcome::State::kNotRun;
    clear();
  };

  bool copyFailed = false;
  const auto duplicate = [&](bool timed) {
    if (copyFailed) return;
    std::error_code error;
    // A "c" left behind would make cp nest the set inside it, and the entry count would be wrong.
    fs::remove_all(copy, error);
    SyncFileSystem(bench.work);
    const RunResult run = RunMeasured(copyCommand, root.string(), {}, bench.capSeconds);
    if (run.interrupted) {
      fail(Outcome::State::kInterrupted, "interrupted");
      copyFailed = true;
    } else if (!run.exitedZero || EntryCount(copy) != copyEntries) {
      fail(Outcome::State::kFailed, run.cut ? "cp -r --reflink=never was cut"
                                            : "cp -r --reflink=never failed");
      copyFailed = true;
    } else if (timed) {
      result.copy.push_back(run.seconds);
    }
    fs::remove_all(copy, error);
  };

  std::fprintf(stderr, "bench: %s (%d pairs)...", workload.key.c_str(), workload.pairs);
  std::fflush(stderr);
  const double start = Seconds();
  // For kDotIntoOut this also puts the empty "out" in place, which copyEntries counts.
  clear();
  // One untimed round warms the page cache and both programs.
  convert(false);
  duplicate(false);
  for (int pair = 0; pair < workload.pairs && !copyFailed && !StopRequested(); ++pair) {
    // A program that takes most of the cap for every run would keep the bench for an
    // hour; its median of fewer pairs says as much.
    if (pair > 0 && Seconds() - start > bench.budgetSeconds) {
      result.overBudget = true;
      break;
    }
    // Swapping the order spreads the effect of running second evenly over the two.
    if (pair % 2 == 0) {
      convert(true);
      duplicate(true);
    } else {
      duplicate(true);
      convert(true);
    }
  }
  if (result.state == Outcome::State::kNotRun) result.state = Outcome::State::kMeasured;
  std::fprintf(stderr, " %.1f s\n", Seconds() - start);
  std::error_code error;
  fs::remove(keys, error);
  fs::remove(transcript, error);
  return result;
}

}  // namespace bench
