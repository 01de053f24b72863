/*
 * Times the convert command, at one job and at its default, against cp -r followed by sync -f.
 * CompareConvert runs one untimed round and then timed rounds of three steps, whose order rotates.
 * Each step makes its own fresh target, syncs, runs and verifies, and returns false on failure,
 * which ends the whole workload through going. Times are stored only after the checks pass, and
 * the first failure recorded in the shared outcome stands.
 */
#include "bench/convert_comparison.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "bench/process.h"

namespace bench {

namespace {

constexpr int kLeastRounds = 7;

// Writes back what the file system holds in memory, so that no run pays for writing out
// what an earlier one left.
void SyncFileSystem(const fs::path& directory) {
  // The descriptor only tells syncfs which file system to write back; if there is none, the run
  // goes ahead without the sync.
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  close(fd);
}

// The length test comes first because the subtraction would wrap around for a text shorter than
// end.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

ConvertOutcome CompareConvert(const ConvertBench& bench, const ConvertWorkload& workload,
                              const fs::path& root) {
  ConvertOutcome result;
  const DataSet& set = *workload.set;
  const auto files = static_cast<std::size_t>(set.Files());
  const bool inPlace = workload.flow == ConvertFlow::kInPlace;
  const std::string typedTarget = inPlace ? "w" : "t";
  const fs::path target = root / typedTarget;
  const fs::path copy = root / "c";
  const fs::path output = bench.work / "output.txt";
  // The space in front makes the number match whole: " 7 files converted." is not the end of "17
  // files converted.".
  const std::string summary = " " + std::to_string(files) + " files converted.\n";

  // A tree at one job gives convert -j 1 -r SET t, and the in-place flow gives convert -j 1 w.
  // When the program takes no -j, the oneJob run is the plain command and the runs at the default
  // are skipped by the callers.
  const auto command = [&](bool oneJob) {
    std::vector<std::string> argv = {bench.program, "convert"};
    if (oneJob && bench.jobs) argv.insert(argv.end(), {"-j", "1"});
    if (set.subdirectories > 0) argv.push_back("-r");
    if (inPlace) {
      argv.push_back("w");
    } else {
      argv.insert(argv.end(), {set.directory, "t"});
    }
    return argv;
  };

  const auto fail = [&](Outcome::State state, std::string note) {
    FailOnce(result, state, std::move(note));
  };
  // FileCount walks the whole tree, so the check also holds for a set with subdirectories, where
  // the top level shows only directories.
  const auto prepare = [&] {
    return PrepareTarget(bench.copy, bench.capSeconds, root, target, set.directory, inPlace,
                         [&] { return FileCount(target, "") == files; });
  };

  // One run of the command; false when it went wrong (the workload is then over).
  const auto convert = [&](bool oneJob, bool timed) {
    if (!prepare()) {
      fail(Outcome::State::kFailed, "cannot make the target " + target.string());
      return false;
    }
    SyncFileSystem(root);
    const RunResult run = RunMeasured(command(oneJob), root.string(),
                                      {"/dev/null", output.string(), output.string()},
                                      bench.capSeconds, true, !timed);
    // The peaks cover the untimed round too, and are kept even when the run then turns out wrong.
    result.peakKilobytes = std::max(result.peakKilobytes, run.peakKilobytes);
    result.allKilobytes = std::max(result.allKilobytes, run.allKilobytes);
    const std::string jobs = oneJob ? "-j 1" : "the default jobs";
    // Interruption and cut are told apart from a wrong result before the output is read, as either
    // leaves it incomplete.
    if (run.interrupted) {
      fail(Outcome::State::kInterrupted, "interrupted");
      return false;
    }
    if (run.cut) {
      fail(Outcome::State::kCut, "cut after " + std::to_string(static_cast<int>(run.seconds)) +
                                     " s at " + jobs);
      return false;
    }
    std::string wrong;
    const std::string text = ReadFile(output);
    if (!run.exitedZero) wrong = "exit status " + std::to_string(run.exitStatus);
    if (!EndsWith(text, summary)) wrong += std::string(wrong.empty() ? "" : ", ") + "no summary";
    // With an empty suffix every file matches, so made and entries are equal for a new directory.
    // In place, 30 files must give 30 backups and 60 files in all.
    const std::size_t made = FileCount(target, inPlace ? ".BAK" : "");
    const std::size_t entries = FileCount(target, "");
    if (made != files || entries != (inPlace ? 2 : 1) * files) {
      wrong += std::string(wrong.empty() ? "" : ", ") + Thousands(static_cast<long long>(made)) +
               (inPlace ? " backups" : " files") + " made";
    }
    if (!wrong.empty()) {
      std::error_code error;
      // Later runs write to the same output file and it is removed at the end, so a wrong run's
      // output is kept under the workload's key.
      fs::copy_file(output, bench.work / (workload.key + "-output.txt"),
                    fs::copy_options::overwrite_existing, error);
      fail(Outcome::State::kWrong, "wrong result at " + jobs + ": " + wrong);
      return false;
    }
    if (timed) (oneJob ? result.oneJob : result.defaultJobs).push_back(run.seconds);
    // Only a good run removes its target here; what a failed one leaves goes at the end of
    // CompareConvert.
    std::error_code error;
    fs::remove_all(target, error);
    return true;
  };

  const auto duplicate = [&](bool timed) {
    std::error_code error;
    fs::remove_all(copy, error);
    // sync -f below writes back the whole file system, so older data must be out of the way or the
    // timed sync would pay for it.
    SyncFileSystem(root);
    const RunResult copied = RunMeasured({bench.copy, "-r", "--reflink=never", set.directory, "c"},
                                         root.string(), {}, bench.capSeconds);
    if (copied.interrupted) {
      fail(Outcome::State::kInterrupted, "interrupted");
      return false;
    }
    if (!copied.exitedZero || FileCount(copy, "") != files) {
      fail(Outcome::State::kFailed, "cp -r --reflink=never failed");
      return false;
    }
    // The copy is checked before the sync, and the two are timed as separate processes.
    const RunResult synced = RunMeasured({bench.sync, "-f", "c"}, root.string(), {},
                                         bench.capSeconds);
    if (!synced.exitedZero) {
      fail(Outcome::State::kFailed, "sync -f failed");
      return false;
    }
    if (timed) {
      // Both times are stored together, after both commands succeeded, so that equal indexes in
      // copy and sync belong to one round.
      result.copy.push_back(copied.seconds);
      result.sync.push_back(synced.seconds);
    }
    fs::remove_all(copy, error);
    return true;
  };

  std::fprintf(stderr, "bench: %s (%d pairs)...", workload.key.c_str(), workload.pairs);
  std::fflush(stderr);
  const double start = Seconds();
  // The untimed round warms the page cache and the programs, and samples the memory.
  bool going = convert(true, false) && (!bench.jobs || convert(false, false)) && duplicate(false);
  // pair counts from 0, so the eighth round is the first that the budget can leave out. A single
  // failed step clears going and ends both loops.
  for (int pair = 0; going && pair < workload.pairs && !StopRequested(); ++pair) {
    // The goals are medians of at least 7 rounds: the budget cuts only rounds beyond.
    if (pair >= kLeastRounds && Seconds() - start > bench.budgetSeconds) {
      result.overBudget = true;
      break;
    }
    // Each of the three goes first in turn.
    for (int step = 0; going && step < 3; ++step) {
      // Round 0 runs cases 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1. Without -j,
      // case 1 passes as done and records nothing.
      switch ((pair + step) % 3) {
        case 0: going = convert(true, true); break;
        case 1: going = !bench.jobs || convert(false, true); break;
        case 2: going = duplicate(true); break;
      }
    }
  }
  // A stop between two runs is not reported by either of them, so it is recorded here, before an
  // untouched state becomes kMeasured. An earlier failure keeps its own state.
  if (StopRequested()) fail(Outcome::State::kInterrupted, "interrupted");
  if (result.state == Outcome::State::kNotRun) result.state = Outcome::State::kMeasured;
  std::fprintf(stderr, " %.1f s\n", Seconds() - start);
  std::error_code error;
  fs::remove(output, error);
  fs::remove_all(target, error);
  fs::remove_all(copy, error);
  return result;
}

}  // namespace bench
