// Converting directories against copying them, and the program's memory and its CPU
// time while it waits for a key. The program converts, in All mode with redirected
// input, directories of the largest valid version 2 files and of small files, into a new
// directory and in place with backups, at 1,000, 1,500 and 33,000 files, a directory of
// 8,000 from inside it, and a directory on a FAT image mounted through fusefat;
// `cp -r --reflink=never` copies the same directory in the same run, the two taking
// turns. The copy reads and writes every byte through memory, as the program must (a
// plain `cp -r` may copy inside the kernel). Prints one table of the medians against the
// goals, and whether each is met.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/comparison.h"
#include "bench/data_sets.h"
#include "bench/fat_mount.h"
#include "bench/idle.h"
#include "bench/process.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

// The defaults are repeated by hand in kUsage, so a change here needs the same change there.
struct Options {
  std::string program = LABELCONV_BINARY;
  std::string work = "bench-work";
  int pairs = 11;
  int manyPairs = 0;  // 0: as --pairs
  int fatPairs = 0;   // 0: as --pairs
  int capSeconds = 120;
  int budgetSeconds = 150;
  int largeFiles = 30;
  int smallFiles = 1500;
  int baseFiles = 1000;
  int manyFiles = 33000;
  int dotFiles = 8000;
  int fatSmallFiles = 100;
  int fatLargeFiles = 10;
  int waitSeconds = 3;
  std::vector<std::string> only;  // empty: everything
  bool keep = false;
  bool help = false;
};

// The workloads by the names --only takes, in the order they run.
constexpr const char* kWorkloadKeys[] = {
    "large", "small", "small-inplace", "small-replacing", "base", "base-inplace",
    "many",  "many-inplace", "dot", "fat", "idle",
};

const char* const kUsage =
    "usage: labelconv_bench [options]\n"
    "  --program PATH    the program to measure (default: the one built beside the bench)\n"
    "  --work DIR        removed and made anew; everything the bench writes goes there\n"
    "  --pairs N         pairs of runs per workload (11)\n"
    "  --many-pairs N    pairs for the --many sets (as --pairs)\n"
    "  --fat-pairs N     pairs for the FAT set (as --pairs)\n"
    "  --cap SECONDS     a run of the program is cut after this long (120)\n"
    "  --budget SECONDS  no new pair of a workload starts after this long (150)\n"
    "  --large N         largest files, new directory (30)\n"
    "  --small N         small files, new directory and in place (1500)\n"
    "  --base N          small files, the base of the cost per file (1000)\n"
    "  --many N          small files, new directory and in place (33000)\n"
    "  --dot N           small files converted from inside their directory (8000)\n"
    "  --fat-small N, --fat-large N\n"
    "                    small and largest files on the FAT image (100, 10)\n"
    "  --wait SECONDS    time at the key prompt for the CPU figures (3)\n"
    "  --only LIST       only these, separated by commas: large, small, small-inplace,\n"
    "                    small-replacing, base, base-inplace, many, many-inplace, dot,\n"
    "                    fat, idle\n"
    "  --keep            leave the work directory behind, with the data sets\n";

// Fills in options from the command line; false for an unknown option, a bad value, a word left
// over or an empty FAT set. Options read before the fault stay stored, so the caller must not go
// on with them after false.
bool ParseOptions(int argc, char** argv, Options& options) {
  // The values start above every character code, so none can be mistaken for the '?' that
  // getopt_long returns for an option it does not know.
  enum : int {
    kProgram = 256, kWork, kPairs, kManyPairs, kFatPairs, kCap, kBudget, kLarge, kSmall, kBase,
    kMany, kDot, kFatSmall, kFatLarge, kWait, kOnly, kKeep, kHelp,
  };
  static const option kOptions[] = {
      {"program", required_argument, nullptr, kProgram},
      {"work", required_argument, nullptr, kWork},
      {"pairs", required_argument, nullptr, kPairs},
      {"many-pairs", required_argument, nullptr, kManyPairs},
      {"fat-pairs", required_argument, nullptr, kFatPairs},
      {"cap", required_argument, nullptr, kCap},
      {"budget", required_argument, nullptr, kBudget},
      {"large", required_argument, nullptr, kLarge},
      {"small", required_argument, nullptr, kSmall},
      {"base", required_argument, nullptr, kBase},
      {"many", required_argument, nullptr, kMany},
      {"dot", required_argument, nullptr, kDot},
      {"fat-small", required_argument, nullptr, kFatSmall},
      {"fat-large", required_argument, nullptr, kFatLarge},
      {"wait", required_argument, nullptr, kWait},
      {"only", required_argument, nullptr, kOnly},
      {"keep", no_argument, nullptr, kKeep},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0},
  };
  // The file names' digits bound the counts: LARGE999.LAB, S9999.LAB, M99999.LAB.
  const auto number = [](int& into, int least, int most) {
    // The whole argument has to be a number: "12x" leaves end at the x and is refused. A value too
    // large for a long comes back as the largest long, which is above every limit used here.
    char* end = nullptr;
    const long parsed = std::strtol(optarg, &end, 10);
    if (*optarg == '\0' || *end != '\0' || parsed < least || parsed > most) return false;
    into = static_cast<int>(parsed);
    return true;
  };
  for (int option; (option = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
    bool ok = true;
    switch (option) {
      case kProgram: options.program = optarg; break;
      case kWork: options.work = optarg; break;
      case kPairs: ok = number(options.pairs, 1, 1000); break;
      case kManyPairs: ok = number(options.manyPairs, 1, 1000); break;
      case kFatPairs: ok = number(options.fatPairs, 1, 1000); break;
      case kCap: ok = number(options.capSeconds, 1, 100000); break;
      case kBudget: ok = number(options.budgetSeconds, 1, 100000); break;
      case kLarge: ok = number(options.largeFiles, 1, 999); break;
      case kSmall: ok = number(options.smallFiles, 1, 9999); break;
      case kBase: ok = number(options.baseFiles, 1, 9999); break;
      case kMany: ok = number(options.manyFiles, 1, 99999); break;
      case kDot: ok = number(options.dotFiles, 1, 99999); break;
      case kFatSmall: ok = number(options.fatSmallFiles, 0, 9999); break;
      case kFatLarge: ok = number(options.fatLargeFiles, 0, 999); break;
      case kWait: ok = number(options.waitSeconds, 1, 3600); break;
      case kKeep: options.keep = true; break;
      case kHelp: options.help = true; break;
      case kOnly: {
        const std::string list = optarg;
        // Cuts the list at its commas: "large,dot" gives "large" with from moved to 6, then "dot"
        // up to the end, and from = 10 ends the loop. An empty list or a trailing comma yields an
        // empty key, which is refused. A second --only adds to the first.
        for (std::size_t from = 0; from <= list.size();) {
          const std::size_t comma = std::min(list.find(',', from), list.size());
          const std::string key = list.substr(from, comma - from);
          from = comma + 1;
          // Keeps an earlier unknown key from being forgotten when a known one follows it.
          ok = ok && std::find(std::begin(kWorkloadKeys), std::end(kWorkloadKeys), key) !=
                         std::end(kWorkloadKeys);
          options.only.push_back(key);
        }
        break;
      }
      default: ok = false; break;
    }
    if (!ok) return false;
  }
  // Either count may be 0, but not both: the FAT workload would have nothing to convert. This
  // holds even when --only leaves that workload out.
  if (options.fatSmallFiles + options.fatLargeFiles == 0) return false;
  return optind == argc;
}

// The values come as a copy, so sorting leaves the caller's order of runs alone. They must not be
// empty. An even count takes the mean of the two in the middle: 1, 2, 3 and 4 give 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The pattern must take exactly one double; the text is cut at 63 characters.
std::string Format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// 0.25 gives "250.0 ms" and 1.5 gives "1.50 s".
std::string Duration(double seconds) {
  return seconds < 1 ? Format("%.1f ms", seconds * 1000) : Format("%.2f s", seconds);
}

std::string PerFileTime(double seconds) {
  return seconds < 0.001 ? Format("%.1f µs", seconds * 1e6) : Format("%.2f ms", seconds * 1000);
}

std::string Goal(double goal) { return goal > 0 ? Format("≤ %.2f", goal) : "none"; }

// The cells in the order of the table's columns. Rows are filled by position, so the fields cannot
// be reordered without changing those places. A met of "-" keeps a row out of the count of goals,
// while "yes" and "no" put it in.
struct Row {
  std::string workload, program, copy, ratio, goal, met, pairs;
};

// A workload's row: the medians and their ratio, or what went wrong.
Row TimeRow(const Workload& workload, const Outcome& outcome) {
  Row row{workload.title, "", "", "", Goal(workload.goal), "-", "-"};
  const bool copied = !outcome.copy.empty();
  // The 0 stands for no time at all; the cut and wrong cases below ask for copied before they
  // divide by it. A measured outcome divides straight away, so it has to bring times of cp with
  // it.
  const double copy = copied ? Median(outcome.copy) : 0;
  if (copied) row.copy = Duration(copy);
  switch (outcome.state) {
    case Outcome::State::kNotRun:
      row.program = outcome.note.empty() ? "not run" : outcome.note;
      break;
    case Outcome::State::kMeasured: {
      const double program = Median(outcome.program);
      row.program = Duration(program);
      row.ratio = Format("%.2f", program / copy);
      // Compares the unrounded ratio: 1.153 against a goal of 1.15 prints as 1.15 and is still a
      // "no".
      if (workload.goal > 0) row.met = program / copy <= workload.goal ? "yes" : "no";
      row.pairs = std::to_string(outcome.program.size());
      // Shows how many pairs the median rests on, such as "4 of 11 (budget)".
      if (outcome.overBudget) {
        row.pairs += " of " + std::to_string(workload.pairs) + " (budget)";
      }
      break;
    }
    case Outcome::State::kCut:
      row.program = "cut after " + Format("%.0f s", outcome.programSeconds) + " with " +
                    Thousands(outcome.done) + " of " +
                    Thousands(workload.set->Files()) + " done";
      // The full run would have taken at least this long, so the ratio is a lower bound: cut at
      // 120 s against a copy of 0.5 s gives "≥ 240.0". The goal counts as missed even when there
      // is no time of cp.
      if (copied) row.ratio = Format("≥ %.1f", outcome.programSeconds / copy);
      if (workload.goal > 0) row.met = "no";
      break;
    case Outcome::State::kWrong:
      row.program = outcome.note + " (in " + Duration(outcome.programSeconds) + ")";
      // In brackets, because it comes from the single wrong run and not from a median.
      if (copied) row.ratio = Format("(%.2f)", outcome.programSeconds / copy);
      if (workload.goal > 0) row.met = "no";
      break;
    // Here and after an interruption met stays "-": nothing was learnt about the program, so the
    // goal is not counted as missed.
    case Outcome::State::kFailed:
      row.program = "bench failed: " + outcome.note;
      break;
    case Outcome::State::kInterrupted:
      row.program = "interrupted";
      break;
  }
  return row;
}

// The program's cost per file in a workload: exact from the median, a lower bound from
// a run cut part way (the cost grows with the count, if anything), or unknown.
struct PerFile {
  bool known = false;
  bool lowerBound = false;
  double seconds = 0;
  std::string why;  // when not known
};

// A median of 3.3 s over 33,000 files gives 0.1 ms each; a run cut at 120 s with 6,000 done gives
// at least 20 ms each. The test for done > 0 also prevents a division by zero. The other outcomes
// give the reason in place of a figure.
PerFile ProgramPerFile(const Workload& workload, const Outcome& outcome) {
  const int files = workload.set->Files();
  switch (outcome.state) {
    case Outcome::State::kMeasured:
      return {true, false, Median(outcome.program) / files, {}};
    case Outcome::State::kCut:
      if (outcome.done > 0) return {true, true, outcome.programSeconds / outcome.done, {}};
      return {false, false, 0, workload.key + " was cut with none done"};
    case Outcome::State::kWrong:
      return {false, false, 0, workload.key + " gave a wrong result"};
    default:
      return {false, false, 0, workload.key + " was not measured"};
  }
}

// Compares the cost per file of a large set with that of a small one in the same flow, to show
// whether the cost grows with the number of files. Both outcomes must be final. The copy column
// holds the same comparison for cp, as a measure of what the file system itself adds.
Row CostRow(const char* flow, const Workload& many, const Outcome& manyOutcome,
            const Workload& base, const Outcome& baseOutcome) {
  const double goal = 1.2;
  Row row{"cost per file at " + Thousands(many.set->Files()) + " against " +
              Thousands(base.set->Files()) + " files, " + flow,
          "", "", "", Format("≤ %.1f ×", goal), "-", "-"};
  // A workload left out by --only, or never reached, is no missed goal, so met keeps its "-".
  if (manyOutcome.state == Outcome::State::kNotRun ||
      baseOutcome.state == Outcome::State::kNotRun) {
    row.program = "not run: needs " + many.key + " and " + base.key;
    return row;
  }
  const PerFile at = ProgramPerFile(many, manyOutcome);
  const PerFile from = ProgramPerFile(base, baseOutcome);
  // Filled in before the program's figures are checked, so that the growth of cp is shown even
  // when the program was cut or wrong. Each side needs at least one time for its median.
  if (!manyOutcome.copy.empty() && !baseOutcome.copy.empty()) {
    const double copyAt = Median(manyOutcome.copy) / many.set->Files();
    const double copyFrom = Median(baseOutcome.copy) / base.set->Files();
    row.copy = PerFileTime(copyAt) + " at " + Thousands(many.set->Files()) + ", " +
               PerFileTime(copyFrom) + " at " + Thousands(base.set->Files()) + " (" +
               Format("%.2f ×", copyAt / copyFrom) + ")";
  }
  // The base has to be exact. A lower bound below the fraction line could make the ratio larger
  // than it is, and the result would no longer be a bound in a known direction.
  if (!at.known || !from.known || from.lowerBound) {
    row.program = "not measured: " + (!at.known ? at.why : from.why);
    row.met = "no";
    return row;
  }
  // For example 0.11 ms at the large count against 0.10 ms at the small one gives 1.10, within the
  // goal.
  const double ratio = at.seconds / from.seconds;
  row.program = (at.lowerBound ? "≥ " : "") + PerFileTime(at.seconds) + " at " +
                Thousands(many.set->Files()) + ", " + PerFileTime(from.seconds) + " at " +
                Thousands(base.set->Files());
  row.ratio = (at.lowerBound ? "≥ " : "") + Format("%.2f ×", ratio);
  // A lower bound never meets the goal, however small its ratio, because the true cost may be
  // higher.
  row.met = !at.lowerBound && ratio <= goal ? "yes" : "no";
  return row;
}

bool Selected(const Options& options, const std::string& key) {
  return options.only.empty() ||
         std::find(options.only.begin(), options.only.end(), key) != options.only.end();
}

// Leaves only the transcripts of wrong runs in the work directory; true when there are.
bool ClearWork(const fs::path& work) {
  bool kept = false;
  std::error_code error;
  for (auto it = fs::directory_iterator(work, error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The suffix is 15 characters long and has to follow a key. The working file transcript.txt
    // has no hyphen before it and is removed with the rest.
    if (name.size() > 15 && name.compare(name.size() - 15, 15, "-transcript.txt") == 0) {
      kept = true;
      continue;
    }
    // Kept apart from error, which the loop tests: an entry that cannot be removed must not end
    // the walk early.
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
  if (!kept) fs::remove_all(work, error);
  return kept;
}

}  // namespace

// Parses the options, makes the work directory and its sets, runs the selected workloads, measures
// the idle time and prints the tables. Returns 0 after a full run, even one that misses goals, 1
// for a wrong result or a failure of the bench, 2 for a bad command line or a missing program, and
// 130 when it was asked to stop.
int main(int argc, char** argv) {
  // The spawner of a measured run, before the bench holds anything.
  if (argc >= 4 && std::strcmp(argv[1], "--spawn") == 0) return RunSpawner(argv + 2);
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const double benchStart = Seconds();
  Bench bench;
  // Made absolute because the runs start in other directories, where a relative path would lead
  // elsewhere.
  bench.program = fs::absolute(options.program).string();
  bench.capSeconds = options.capSeconds;
  bench.budgetSeconds = options.budgetSeconds;
  if (access(bench.program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "labelconv_bench: no program at %s\n", bench.program.c_str());
    return 2;
  }
  // The copy program's full name, so that neither run searches PATH.
  bench.copy = FindProgram("cp");
  if (bench.copy.empty()) {
    std::fprintf(stderr, "labelconv_bench: cp is not installed\n");
    return 2;
  }
  const fs::path work = fs::absolute(options.work);
  bench.work = work;
  // The path has to agree with the directory given to FatMount below and the "mnt" that its
  // constructor adds.
  FatMount::Clear(work / "fat" / "mnt");
  std::error_code error;
  fs::remove_all(work, error);
  fs::create_directories(work, error);
  if (error) {
    std::fprintf(stderr, "labelconv_bench: cannot make %s: %s\n", work.c_str(),
                 error.message().c_str());
    return 1;
  }
  CatchStopSignals();

  // The directories must not be called "t", "w" or "c", which Compare makes and removes beside
  // them, nor "fat", where the image is kept. The digits in the patterns go with the limits in
  // ParseOptions.
  DataSet large{"large", {LargeFiles("LARGE%03d.LAB", options.largeFiles)}};
  DataSet small{"small", {SmallFiles("S%04d.LAB", options.smallFiles)}};
  DataSet base{"base", {SmallFiles("B%04d.LAB", options.baseFiles)}};
  DataSet many{"many", {SmallFiles("M%05d.LAB", options.manyFiles)}};
  DataSet dot{"dot", {SmallFiles("D%05d.LAB", options.dotFiles)}};
  DataSet fat{"labels",
              {SmallFiles("S%04d.LAB", options.fatSmallFiles),
               LargeFiles("LARGE%03d.LAB", options.fatLargeFiles)}};
  // A kind with no files would otherwise show up in the description as "0 files".
  std::erase_if(fat.kinds, [](const FileKind& kind) { return kind.files == 0; });
  // Worked out ahead, because the size of the image depends on it and the files can only be
  // written once the image is mounted.
  fat.bytes = Bytes(fat);

  const int manyPairs = options.manyPairs > 0 ? options.manyPairs : options.pairs;
  const int fatPairs = options.fatPairs > 0 ? options.fatPairs : options.pairs;
  // Each entry gives key, title, set, flow, pairs and goal, with 0 for no goal. The keys must also
  // stand in kWorkloadKeys, or --only would refuse them, and the cost rows below look four of them
  // up by name. The entries point at the sets above, which therefore have to stay where they are.
  const std::vector<Workload> workloads = {
      {"large", Thousands(options.largeFiles) + " largest files, new directory", &large,
       Flow::kNewDirectory, options.pairs, 1.15},
      {"small", Thousands(options.smallFiles) + " small files, new directory", &small,
       Flow::kNewDirectory, options.pairs, 0.85},
      {"small-inplace", Thousands(options.smallFiles) + " small files, in place with backups",
       &small, Flow::kInPlace, options.pairs, 1.4},
      {"small-replacing",
       Thousands(options.smallFiles) + " small files, in place without backups (each synced)",
       &small, Flow::kReplacing, options.pairs, 0},
      {"base", Thousands(options.baseFiles) + " small files, new directory", &base,
       Flow::kNewDirectory, options.pairs, 0},
      {"base-inplace", Thousands(options.baseFiles) + " small files, in place with backups",
       &base, Flow::kInPlace, options.pairs, 0},
      {"many", Thousands(options.manyFiles) + " small files, new directory", &many,
       Flow::kNewDirectory, manyPairs, 1.0},
      {"many-inplace", Thousands(options.manyFiles) + " small files, in place with backups",
       &many, Flow::kInPlace, manyPairs, 1.5},
      {"dot", Thousands(options.dotFiles) + " small files, source typed `.`, target `out` in it",
       &dot, Flow::kDotIntoOut, options.pairs, 0},
      {"fat",
       "FAT image through fusefat -o rw+: " + Thousands(options.fatSmallFiles) + " small and " +
           Thousands(options.fatLargeFiles) + " largest files, new directory on the mount",
       &fat, Flow::kNewDirectory, fatPairs, 1.1},
  };
  // Runs parallel to workloads, by index. An entry that is never reached keeps its first state and
  // prints as "not run".
  std::vector<Outcome> outcomes(workloads.size());

  // Only the sets some selected workload converts, all before the first run.
  std::fprintf(stderr, "bench: making the data sets in %s...", work.c_str());
  std::fflush(stderr);
  const double madeStart = Seconds();
  // The FAT set is missing from this list because it is written onto the mount later. A set shared
  // by several workloads, as small is by three, is made once.
  for (DataSet* set : {&large, &small, &base, &many, &dot}) {
    const bool needed = std::any_of(workloads.begin(), workloads.end(), [&](const Workload& w) {
      return w.set == set && Selected(options, w.key);
    });
    if (needed && !MakeDataSet(work, *set)) {
      std::fprintf(stderr, "\nlabelconv_bench: cannot write the data sets into %s\n",
                   work.c_str());
      return 1;
    }
  }
  std::fprintf(stderr, " %.1f s\n", Seconds() - madeStart);

  std::string cleanupProblem;
  // A request to stop ends the loop between workloads, and the tables are still printed with what
  // there is.
  for (std::size_t i = 0; i < workloads.size() && !StopRequested(); ++i) {
    const Workload& workload = workloads[i];
    Outcome& outcome = outcomes[i];
    if (!Selected(options, workload.key)) continue;
    if (workload.set != &fat) {
      outcome = Compare(bench, workload, work);
      continue;
    }
    const std::string missing = FatMount::Missing();
    if (!missing.empty()) {
      outcome.note = "skipped: " + missing;
      continue;
    }
    // Room for the set, the program's target and the copy, with the clusters' slack.
    const int megabytes =
        std::max(64, static_cast<int>(fat.bytes * 3 * 13 / 10 / (1 << 20)) + 16);
    // With the default counts the set takes about 6.8 million bytes, by the sizes in data_sets.h;
    // three times that with three tenths more is 25 MB, plus 16 makes 41, so the floor of 64
    // applies. The mount lives for this one workload only, as its destructor takes it down at the
    // end of the block.
    FatMount mount(work / "fat", megabytes);
    if (!mount.Mounted()) {
      outcome.note = "skipped: " + mount.Reason();
    } else if (!MakeDataSet(mount.Root(), fat)) {
      outcome.state = Outcome::State::kFailed;
      outcome.note = "cannot write the set onto the FAT image";
    } else {
      outcome = Compare(bench, workload, mount.Root());
    }
    // Called here and not left to the destructor, which could not pass on the reason. It is also
    // right after a failed mount, when there may be nothing left to do and it returns true.
    if (!mount.Unmount()) cleanupProblem = mount.Reason();
  }

  IdleResult idlePipe, idleTerminal;
  const bool idle = Selected(options, "idle") && !StopRequested();
  if (idle) {
    std::fprintf(stderr, "bench: idle...\n");
    idlePipe = IdleOnPipe(bench.program, options.waitSeconds);
    idleTerminal = IdleOnTerminal(bench.program, options.waitSeconds);
  }

  const auto index = [&](const std::string& key) {
    // An unknown key would give workloads.size(), one past the end, and the callers index with it
    // unchecked. So only keys from the list above may be passed.
    return static_cast<std::size_t>(
        std::find_if(workloads.begin(), workloads.end(),
                     [&](const Workload& w) { return w.key == key; }) -
        workloads.begin());
  };
  const auto cost = [&](const char* flow, const std::string& at, const std::string& from) {
    return CostRow(flow, workloads[index(at)], outcomes[index(at)], workloads[index(from)],
                   outcomes[index(from)]);
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < workloads.size(); ++i) {
    rows.push_back(TimeRow(workloads[i], outcomes[i]));
    // The cost rows follow the last of the four workloads they draw on, so they stand directly
    // below the rows with the times.
    if (workloads[i].key == "many-inplace") {
      rows.push_back(cost("new directory", "many", "base"));
      rows.push_back(cost("in place with backups", "many-inplace", "base-inplace"));
    }
  }
  long peak = 0;
  std::string peakWorkload;
  for (std::size_t i = 0; i < workloads.size(); ++i) {
    // The strict comparison names the first workload when several share the largest value. The
    // figures include the untimed and the wrong runs.
    if (outcomes[i].peakKilobytes > peak) {
      peak = outcomes[i].peakKilobytes;
      peakWorkload = workloads[i].key;
    }
  }
  // Stays 0 when no run of the program was measured, and then there is no row and no goal to
  // count.
  if (peak > 0) {
    // Judged in kilobytes, not by the rounded text: 8,200 KB prints as 8.0 MB but is above 8,192
    // and so a "no".
    rows.push_back({"peak resident memory, every workload",
                    Format("%.1f MB", peak / 1024.0) + " (largest in " + peakWorkload + ")",
                    "", "", "≤ 8 MB", peak <= 8 * 1024 ? "yes" : "no", "-"});
  }
  if (idle) {
    for (const auto& [where, result] : {std::pair{"input a pipe", &idlePipe},
                                        std::pair{"on a terminal (tmux)", &idleTerminal}}) {
      // A single tick already misses the goal. The finer time in nanoseconds is shown but decides
      // nothing. The "none" in the goal column here means no CPU time, and the row is counted,
      // unlike the rows of workloads without a goal.
      const bool met = result->measured && result->ticks == 0;
      rows.push_back({"CPU while waiting " + std::to_string(options.waitSeconds) +
                          " s for a key, " + where,
                      IdleCell(*result), "", "", "none",
                      result->measured ? (met ? "yes" : "no") : "-", "-"});
    }
  }

  std::printf("\nRelease build, %u cores; medians of the pairs of runs taking turns, after "
              "one untimed round; a run is cut after %d s, and no pair of a workload starts "
              "after %d s.\n\n",
              std::thread::hardware_concurrency(), options.capSeconds, options.budgetSeconds);
  std::printf("| workload | labelconv | cp -r --reflink=never | ratio | goal | met | pairs |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  // Counted from the cells as printed, so the total always agrees with the table.
  int goals = 0, met = 0;
  for (const Row& row : rows) {
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", row.workload.c_str(),
                row.program.c_str(), row.copy.c_str(), row.ratio.c_str(), row.goal.c_str(),
                row.met.c_str(), row.pairs.c_str());
    if (row.met != "-") ++goals;
    if (row.met == "yes") ++met;
  }

  std::printf("\nData sets:\n");
  // Goes by what was selected, not by what ran, so the FAT set is listed even when its mount was
  // skipped; its size is known from the calculation above.
  for (const DataSet* set : {&large, &small, &base, &many, &dot, &fat}) {
    const bool used = std::any_of(workloads.begin(), workloads.end(), [&](const Workload& w) {
      return w.set == set && Selected(options, w.key);
    });
    if (used) std::printf("- %s: %s\n", set->directory.c_str(), Describe(*set).c_str());
  }
  std::printf("\nRanges of labelconv and of cp, and labelconv's peak resident memory:\n");
  for (std::size_t i = 0; i < workloads.size(); ++i) {
    const Outcome& outcome = outcomes[i];
    // Workloads without a single timed run are left out; one side alone is enough for a line.
    if (outcome.program.empty() && outcome.copy.empty()) continue;
    const auto range = [](const std::vector<double>& values) {
      // Has to come before the search, whose results are dereferenced and would point at nothing
      // in an empty list.
      if (values.empty()) return std::string("-");
      const auto [low, high] = std::minmax_element(values.begin(), values.end());
      return Duration(*low) + " to " + Duration(*high);
    };
    std::printf("- %s: %s; %s; %.1f MB\n", workloads[i].key.c_str(),
                range(outcome.program).c_str(), range(outcome.copy).c_str(),
                outcome.peakKilobytes / 1024.0);
  }
  // Whole seconds are split into minutes and the rest: 125.9 prints as "2 min 05 s".
  const double took = Seconds() - benchStart;
  std::printf("\nGoals met: %d of %d. The bench took %d min %02d s.\n", met, goals,
              static_cast<int>(took) / 60, static_cast<int>(took) % 60);

  // Missed goals and cut runs leave the status at 0, since they are results of the measurement and
  // not faults in it.
  int status = 0;
  for (const Outcome& outcome : outcomes) {
    if (outcome.state == Outcome::State::kWrong || outcome.state == Outcome::State::kFailed)
      status = 1;
  }
  if (!cleanupProblem.empty()) {
    std::fprintf(stderr, "labelconv_bench: %s\n", cleanupProblem.c_str());
    status = 1;
  }
  // A mount that would not go stays, and so does the work directory under it.
  if (!options.keep && cleanupProblem.empty() && ClearWork(work)) {
    std::fprintf(stderr, "labelconv_bench: the transcripts of the wrong runs are in %s\n",
                 work.c_str());
  }
  // 128 plus 2, the number of SIGINT, as shells report it. It takes precedence over the status
  // gathered above.
  if (StopRequested()) return 130;
  return status;
}
