// Converting a data set against copying it: the program, driven through its dialogue
// with redirected input, and `cp -r --reflink=never` of the same directory take turns,
// each run on a fresh target made outside the time, so that both meet the same machine
// and the same page cache.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/data_sets.h"

namespace bench {

enum class Flow {
  kNewDirectory,  // the set's directory typed by name, into an empty "t" beside it
  kInPlace,       // a fresh copy "w" of the set, typed as both, with backups
  kReplacing,     // the same without backups: every old file replaced, so synced first
  kDotIntoOut,    // started inside the set: source ".", target an empty "out" in it
};

struct Workload {
  std::string key;    // its name for --only
  std::string title;  // its row in the table
  const DataSet* set = nullptr;
  Flow flow = Flow::kNewDirectory;
  int pairs = 11;
  double goal = 0;  // the largest ratio to cp that meets the goal; 0 when none
};

struct Outcome {
  enum class State {
    kNotRun,       // not asked for, or skipped (note says why)
    kMeasured,     // every pair ran and every result was right
    kCut,          // a program run reached the cap
    kWrong,        // the program's summary or files were not what they should be
    kFailed,       // the bench or cp failed (note says how)
    kInterrupted,  // the bench was asked to stop
  };
  State state = State::kNotRun;
  std::string note;
  std::vector<double> program, copy;  // seconds of the timed runs
  long peakKilobytes = 0;             // the program's, the largest of all its runs
  double programSeconds = 0;          // of the run that was cut or wrong
  long done = 0;                      // files converted when the run was cut
  bool overBudget = false;            // pairs were left out, for the budget
};

/// The first thing that went wrong in a comparison stands: the state and the note of
/// result (an Outcome, or another outcome with the two), unless one is set.
template <typename Result>
void FailOnce(Result& result, Outcome::State state, std::string note) {
  if (result.state != Outcome::State::kNotRun) return;
  result.state = state;
  result.note = std::move(note);
}


struct Bench {
  std::string program;  // the program measured
  std::string copy;     // cp's full name
  double capSeconds = 120;     // a run of the program or of cp is cut after this long
  double budgetSeconds = 150;  // no pair starts once a workload has run this long
  std::filesystem::path work;  // key files, transcripts
};

/// The target a run must find, in `root`: made empty, or for in place a fresh copy of
/// the set's directory, made with `copy` (cp, cut after capSeconds) and found whole by
/// `whole`. False when it cannot be had.
bool PrepareTarget(const std::string& copy, double capSeconds, const fs::path& root,
                   const fs::path& target, const std::string& setDirectory, bool inPlace,
                   const std::function<bool()>& whole);

/// Runs the workload on its set, found in root: one untimed round, then its pairs, the
/// program first in even pairs and cp first in odd ones, as many as the budget allows
/// but at least one. A run of the program that is cut or wrong ends its part; cp still
/// runs its pairs, for the comparison. The transcript of a wrong run is kept as
/// work/<key>-transcript.txt.
Outcome Compare(const Bench& bench, const Workload& workload, const std::filesystem::path& root);

}  // namespace bench
