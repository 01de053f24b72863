// `labelconv convert` against copying with the same promise: the command at -j 1 and at
// its default number of jobs, `cp -r --reflink=never` of the same directory, and that
// copy followed by `sync -f` of what it wrote (the durable save brings its files to the
// disk, so its yardstick does too), taking turns in the same run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bench/comparison.h"
#include "bench/data_sets.h"

namespace bench {

enum class ConvertFlow {
  kNewDirectory,  // `convert [-r] SET t` into an empty t beside the set
  kInPlace,       // `convert w` on a fresh copy w of the set, with backups
};

/// Which of the command's runs a goal is for.
enum class GoalAt { kOneJob, kDefaultJobs };

struct ConvertWorkload {
  std::string key;    // its name for --only
  std::string title;  // its row in the table
  const DataSet* set = nullptr;
  ConvertFlow flow = ConvertFlow::kNewDirectory;
  int pairs = 7;
  double goal = 0;  // the largest ratio to cp -r && sync that meets the goal; 0: none
  GoalAt goalAt = GoalAt::kDefaultJobs;
};

struct ConvertOutcome {
  Outcome::State state = Outcome::State::kNotRun;
  std::string note;
  // Seconds of the timed runs: the command at -j 1 and at its default, cp -r, and the
  // sync after each copy (a pair's cp && sync is copy[i] + sync[i]).
  std::vector<double> oneJob, defaultJobs, copy, sync;
  long peakKilobytes = 0;  // the largest single process of any run (ru_maxrss)
  long allKilobytes = 0;   // all processes of a run together, sampled in the untimed round
  bool overBudget = false;
};

struct ConvertBench {
  std::string program;  // the program measured
  std::string copy;     // cp's full name
  std::string sync;     // sync's full name
  bool jobs = false;    // the program takes -j
  double capSeconds = 120;
  double budgetSeconds = 150;
  std::filesystem::path work;  // transcripts
};

/// Runs the workload on its set, found in root: one untimed round (where the memory of
/// all the command's processes together is sampled), then its rounds in turns, as many
/// as the budget allows but at least 7 (or the pairs asked for, when fewer). A run that fails, is cut or leaves the wrong
/// files ends the workload with kWrong (its output kept as work/<key>-output.txt) or
/// kCut.
ConvertOutcome CompareConvert(const ConvertBench& bench, const ConvertWorkload& workload,
                              const std::filesystem::path& root);

}  // namespace bench
