// Converting directories against copying them, and the program's memory and its CPU
// time while it waits for a key. By default `labelconv convert` converts, at -j 1 and
// at its default number of jobs, a tree of 32 directories of small files, the same
// tree of the largest valid files, one directory of 33,000 small files (into a new
// directory and in place with backups), 1,500 small files both ways, 30 of the largest
// files, and a directory on a FAT image mounted through fusefat; `cp -r --reflink=never`
// copies the same directory in the same run, and `sync -f` brings the copy to the disk,
// as the durable save does its files; all take turns. The copy reads and writes every
// byte through memory, as the program must (a plain `cp -r` may copy inside the
// kernel). The dialogue's own workloads (All mode with redirected input) run when
// asked for by name. Prints one table of the medians against the goals, and whether
// each is met.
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
#include "bench/convert_comparison.h"
#include "bench/data_sets.h"
#include "bench/fat_mount.h"
#include "bench/idle.h"
#include "bench/process.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

// The defaults are written out again by hand in kUsage, so a changed default needs the same change
// there. For manyPairs and fatPairs the 0 can only mean the option was left out, since
// ParseOptions takes nothing below 1 for either.
struct Options {
  std::string program = LABELCONV_BINARY;
  std::string work = "bench-work";
  int pairs = 7;
  int manyPairs = 0;  // 0: as --pairs
  int fatPairs = 0;   // 0: as --pairs
  int capSeconds = 120;
  int budgetSeconds = 150;
  int largeFiles = 30;
  int treeDirectories = 32;
  int treeSmallFiles = 1000;
  int treeLargeFiles = 30;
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

// The workloads by the names --only takes, in the order they run: the convert command's,
// which run by default, then the dialogue's, which run only when named (or with the
// group name "dialogue"), then idle, which runs by default.
constexpr const char* kConvertKeys[] = {
    "tree", "tree-large", "many", "many-inplace", "small", "small-inplace", "large", "fat",
};
// These names, the ones in kConvertKeys and the keys of the two workload tables in main must stay
// equal. A key missing here is refused by --only, and one missing from the tables is accepted but
// selects nothing. The prefix "dialogue-" matters as well: Selected tells the two families apart
// by it.
constexpr const char* kDialogueKeys[] = {
    "dialogue-large", "dialogue-small", "dialogue-small-inplace", "dialogue-small-replacing",
    "dialogue-base", "dialogue-base-inplace", "dialogue-many", "dialogue-many-inplace",
    "dialogue-dot", "dialogue-fat",
};

// Takes single workloads, "idle" and the two group names. An empty string is none of them, which
// is how ParseOptions comes to refuse a list such as "tree,,idle".
bool Known(const std::string& key) {
  const auto in = [&](const auto& keys) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
  };
  return in(kConvertKeys) || in(kDialogueKeys) || key == "idle" || key == "convert" ||
         key == "dialogue";
}

// Goes to stderr with exit status 2 when the options are wrong, and to stdout with status 0 for
// --help. The numbers in parentheses are plain text, not taken from Options.
const char* const kUsage =
    "usage: labelconv_bench [options]\n"
    "  --program PATH    the program to measure (default: the one built beside the bench)\n"
    "  --work DIR        removed and made anew; everything the bench writes goes there\n"
    "  --pairs N         rounds of runs per workload (7)\n"
    "  --many-pairs N    pairs for the --many sets (as --pairs)\n"
    "  --fat-pairs N     pairs for the FAT set (as --pairs)\n"
    "  --cap SECONDS     a run of the program is cut after this long (120)\n"
    "  --budget SECONDS  no new pair of a workload starts after this long (150); the\n"
    "                    convert command's workloads run at least 7 rounds all the same\n"
    "  --large N         largest files, new directory (30)\n"
    "  --tree-dirs N     directories of the trees (32)\n"
    "  --tree-small N, --tree-large N\n"
    "                    small and largest files in each directory of the trees (1000, 30)\n"
    "  --small N         small files, new directory and in place (1500)\n"
    "  --base N          small files, the base of the cost per file (1000)\n"
    "  --many N          small files, new directory and in place (33000)\n"
    "  --dot N           small files converted from inside their directory (8000)\n"
    "  --fat-small N, --fat-large N\n"
    "                    small and largest files on the FAT image (100, 10)\n"
    "  --wait SECONDS    time at the key prompt for the CPU figures (3)\n"
    "  --only LIST       only these, separated by commas: the convert command's tree,\n"
    "                    tree-large, many, many-inplace, small, small-inplace, large,\n"
    "                    fat (all of them: convert); the dialogue's dialogue-large,\n"
    "                    dialogue-small, dialogue-small-inplace, dialogue-small-replacing,\n"
    "                    dialogue-base, dialogue-base-inplace, dialogue-many,\n"
    "                    dialogue-many-inplace, dialogue-dot, dialogue-fat (all of them:\n"
    "                    dialogue); idle. Default: convert and idle\n"
    "  --keep            leave the work directory behind, with the data sets\n";

// Fills `options` as it reads and stops at the first bad option, so after a false return some
// fields hold new values and others their defaults; main then only prints the usage and ends.
// Counts are checked against their ranges here and nowhere later.
bool ParseOptions(int argc, char** argv, Options& options) {
  // The values start at 256, above any character, so none can be mistaken for the '?' that
  // getopt_long returns for an unknown option or a missing argument. That '?' reaches the default
  // case of the switch and ends the parsing.
  enum : int {
    kProgram = 256, kWork, kPairs, kManyPairs, kFatPairs, kCap, kBudget, kLarge, kSmall, kBase,
    kMany, kDot, kFatSmall, kFatLarge, kWait, kOnly, kKeep, kHelp, kTreeDirs, kTreeSmall,
    kTreeLarge,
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
      {"tree-dirs", required_argument, nullptr, kTreeDirs},
      {"tree-small", required_argument, nullptr, kTreeSmall},
      {"tree-large", required_argument, nullptr, kTreeLarge},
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
    // `end` tells a whole number from a partial one: for "7x" strtol gives 7 and leaves `end` at
    // the x, which is refused. An empty argument has to be tested by itself, because there `end`
    // already stands on the final zero byte.
    char* end = nullptr;
    const long parsed = std::strtol(optarg, &end, 10);
    // The range is checked while the value is still a long, before the cast to int could change
    // it. A number too big for a long comes back from strtol as the largest or smallest long and
    // fails the same test.
    if (*optarg == '\0' || *end != '\0' || parsed < least || parsed > most) return false;
    into = static_cast<int>(parsed);
    return true;
  };
  // The short option string is empty, so only the long names are taken. getopt_long also accepts a
  // long name cut short, as long as it fits one option alone; a new option can therefore make a
  // shortened name ambiguous.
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
      case kTreeDirs: ok = number(options.treeDirectories, 1, 100); break;
      case kTreeSmall: ok = number(options.treeSmallFiles, 1, 9999); break;
      case kTreeLarge: ok = number(options.treeLargeFiles, 1, 999); break;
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
        // The test is <= and not <, so that an empty piece at the end is still seen. "tree,idle"
        // has 9 characters: the first pass takes "tree" and moves to 5, the second takes "idle"
        // and moves to 10, which ends the loop. "tree," has 5: the second pass starts at 5, takes
        // an empty key, and the list is refused.
        for (std::size_t from = 0; from <= list.size();) {
          // For the last name find returns npos; the min turns it into the list's length, which
          // keeps `comma + 1` from wrapping round to 0 and starting over.
          const std::size_t comma = std::min(list.find(',', from), list.size());
          const std::string key = list.substr(from, comma - from);
          from = comma + 1;
          // Once false, `ok` stays false, so one unknown name refuses the whole list however many
          // good ones follow. Giving --only twice adds to the names already there.
          ok = ok && Known(key);
          options.only.push_back(key);
        }
        break;
      }
      default: ok = false; break;
    }
    if (!ok) return false;
  }
  // Either count may be 0 alone, which leaves a FAT set of one kind of file, but with both at 0
  // the set would have no file to convert.
  if (options.fatSmallFiles + options.fatLargeFiles == 0) return false;
  // getopt_long moves arguments that are not options to the end, so optind short of argc means
  // there was a stray word, and that is refused too.
  return optind == argc;
}

// Takes its own copy to sort, so the caller's runs keep their order. It needs at least one value,
// as an empty vector would be indexed before its start; callers test for that or rely on the
// kMeasured state. {3, 1, 2} gives 2 and {4, 1, 2, 3} gives 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The pattern must hold exactly one conversion for a double, as nothing checks it against the
// argument. Text beyond 63 bytes is cut off, and "≤", "≥" and "µ" take more than one byte each.
std::string Format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The unit is chosen before rounding: 0.25 becomes "250.0 ms" and 1.5 becomes "1.50 s".
std::string Duration(double seconds) {
  return seconds < 1 ? Format("%.1f ms", seconds * 1000) : Format("%.2f s", seconds);
}

// Separate from Duration because one file costs far less than a run: 0.00025 becomes "250.0 µs"
// and 0.0025 becomes "2.50 ms".
std::string PerFileTime(double seconds) {
  return seconds < 0.001 ? Format("%.1f µs", seconds * 1e6) : Format("%.2f ms", seconds * 1000);
}

// A goal of 0 stands for no goal at all, the same reading as the `goal > 0` tests that decide
// whether a row gets a verdict.
std::string Goal(double goal) { return goal > 0 ? Format("≤ %.2f", goal) : "none"; }

// One line of the second table, already turned into text. `met` is more than text: main counts
// "yes" as a goal met, "-" as no goal, and anything else as a goal missed.
struct Row {
  std::string workload, program, copy, ratio, goal, met, pairs;
};

// A workload's row: the medians and their ratio, or what went wrong.
Row TimeRow(const Workload& workload, const Outcome& outcome) {
  // The row starts with the verdict "-", so a state that sets no verdict below, such as not run,
  // failed or interrupted, adds nothing to the count of goals.
  Row row{workload.title, "", "", "", Goal(workload.goal), "-", "-"};
  // The copy's median is worked out before the switch because it is shown in every state that has
  // one, also when the program's own runs were cut or wrong. `copy` stays 0 without runs, so each
  // division by it outside the measured case first asks `copied`.
  const bool copied = !outcome.copy.empty();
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
      if (workload.goal > 0) row.met = program / copy <= workload.goal ? "yes" : "no";
      row.pairs = std::to_string(outcome.program.size());
      // When the budget ended the rounds early the cell gives both counts, such as "3 of 7
      // (budget)", so that a median of few runs can be told from a full one.
      if (outcome.overBudget) {
        row.pairs += " of " + std::to_string(workload.pairs) + " (budget)";
      }
      break;
    }
    case Outcome::State::kCut:
      row.program = "cut after " + Format("%.0f s", outcome.programSeconds) + " with " +
                    Thousands(outcome.done) + " of " +
                    Thousands(workload.set->Files()) + " done";
      // The run would have gone on, so its time is the least it could have been and the ratio is a
      // lower bound: cut after 120 s against a copy of 2 s gives "≥ 60.0". The goal counts as
      // missed whatever that figure is.
      if (copied) row.ratio = Format("≥ %.1f", outcome.programSeconds / copy);
      if (workload.goal > 0) row.met = "no";
      break;
    case Outcome::State::kWrong:
      row.program = outcome.note + " (in " + Duration(outcome.programSeconds) + ")";
      // The ratio stands in parentheses because the run did not produce the right result; its time
      // is shown but does not earn a verdict other than "no".
      if (copied) row.ratio = Format("(%.2f)", outcome.programSeconds / copy);
      if (workload.goal > 0) row.met = "no";
      break;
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
  // While this is false `seconds` means nothing and `why` holds the reason for the table.
  // ProgramPerFile fills the members by position, so their order here must not change without the
  // return statements there.
  bool known = false;
  bool lowerBound = false;
  double seconds = 0;
  std::string why;  // when not known
};

// Turns an outcome into seconds per file for CostRow. A measured workload divides its median by
// all the files of the set, a cut one its time by the files finished so far: 120 s with 20,000
// done gives at least 6 ms each.
PerFile ProgramPerFile(const Workload& workload, const Outcome& outcome) {
  const int files = workload.set->Files();
  switch (outcome.state) {
    case Outcome::State::kMeasured:
      return {true, false, Median(outcome.program) / files, {}};
    case Outcome::State::kCut:
      // The test for done > 0 also guards the division; a run cut before its first file says
      // nothing about the cost of one.
      if (outcome.done > 0) return {true, true, outcome.programSeconds / outcome.done, {}};
      return {false, false, 0, workload.key + " was cut with none done"};
    case Outcome::State::kWrong:
      return {false, false, 0, workload.key + " gave a wrong result"};
    default:
      return {false, false, 0, workload.key + " was not measured"};
  }
}

// Shows whether the cost of a file grows with the size of the directory, by dividing the cost per
// file in the big set by that in the small one. 33,000 files in 6.6 s are 200 µs each, 1,000 in
// 0.18 s are 180 µs each; the ratio is 1.11, within the goal of 1.2. The copy's own figures are
// shown beside it but not judged.
Row CostRow(const char* flow, const Workload& many, const Outcome& manyOutcome,
            const Workload& base, const Outcome& baseOutcome) {
  const double goal = 1.2;
  Row row{"cost per file at " + Thousands(many.set->Files()) + " against " +
              Thousands(base.set->Files()) + " files, " + flow,
          "", "", "", Format("≤ %.1f ×", goal), "-", "-"};
  // Both workloads have to have run. When --only names just one of them, the row says which two it
  // needs and keeps the verdict "-", so it is not counted as a goal.
  if (manyOutcome.state == Outcome::State::kNotRun ||
      baseOutcome.state == Outcome::State::kNotRun) {
    row.program = "not run: needs " + many.key + " and " + base.key;
    return row;
  }
  const PerFile at = ProgramPerFile(many, manyOutcome);
  const PerFile from = ProgramPerFile(base, baseOutcome);
  // The same quotient for cp tells how much of any growth comes from the file system and not from
  // the program.
  if (!manyOutcome.copy.empty() && !baseOutcome.copy.empty()) {
    const double copyAt = Median(manyOutcome.copy) / many.set->Files();
    const double copyFrom = Median(baseOutcome.copy) / base.set->Files();
    row.copy = PerFileTime(copyAt) + " at " + Thousands(many.set->Files()) + ", " +
               PerFileTime(copyFrom) + " at " + Thousands(base.set->Files()) + " (" +
               Format("%.2f ×", copyAt / copyFrom) + ")";
  }
  // A lower bound will do for the big set but not for the base, which is the divisor: with too
  // small a divisor the ratio would come out too high, and neither "≥" nor "≤" could be put before
  // the result.
  if (!at.known || !from.known || from.lowerBound) {
    row.program = "not measured: " + (!at.known ? at.why : from.why);
    row.met = "no";
    return row;
  }
  const double ratio = at.seconds / from.seconds;
  row.program = (at.lowerBound ? "≥ " : "") + PerFileTime(at.seconds) + " at " +
                Thousands(many.set->Files()) + ", " + PerFileTime(from.seconds) + " at " +
                Thousands(base.set->Files());
  row.ratio = (at.lowerBound ? "≥ " : "") + Format("%.2f ×", ratio);
  // A cut run never gives "yes", even with a ratio under the goal: if the part that ran comes to
  // 1.1, the true figure may still be above 1.2.
  row.met = !at.lowerBound && ratio <= goal ? "yes" : "no";
  return row;
}

// Decides for the data sets, the runs and the reports alike, so all of them agree on what is part
// of a run. Without --only it takes everything but the dialogue's workloads. With "--only
// convert,dialogue-dot" it takes the eight convert workloads and that one, but not idle, which
// belongs to no group.
bool Selected(const Options& options, const std::string& key) {
  const auto named = [&](const std::string& name) {
    return std::find(options.only.begin(), options.only.end(), name) != options.only.end();
  };
  const bool dialogue = key.rfind("dialogue-", 0) == 0;
  if (options.only.empty()) return !dialogue;
  return named(key) || named(dialogue ? "dialogue" : (key == "idle" ? "idle" : "convert"));
}

// Leaves only the transcripts of wrong runs in the work directory; true when there are.
bool ClearWork(const fs::path& work) {
  // Set as soon as one transcript is found; the work directory itself is then left standing around
  // it. Only entries directly in the directory are looked at, so a transcript further down goes
  // with its parent.
  bool kept = false;
  std::error_code error;
  for (auto it = fs::directory_iterator(work, error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // 15 is the length of "-transcript.txt", and the two must change together. The size test comes
    // first, as it keeps the subtraction from going below zero for a short name.
    if (name.size() > 15 && name.compare(name.size() - 15, 15, "-transcript.txt") == 0) {
      kept = true;
      continue;
    }
    // A separate error code, because the loop ends on `error`: one entry that cannot be removed
    // must not keep the rest from being cleared.
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
  if (!kept) fs::remove_all(work, error);
  return kept;
}

}  // namespace

// Sets up the work directory and the tables of workloads, runs the selected ones in order, then
// prints everything at the end. Exit status 2 means wrong options, no program or no cp; 1 a work
// directory or data set that could not be made, a wrong or failed run, or a mount left behind; 130
// a stop by signal. Missed goals do not change the status.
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
  // Made absolute, like the work directory below, so that the path still holds for a run started
  // from another directory.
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
  // Must come before remove_all, which would otherwise go down into an image still mounted there
  // and delete file by file through the mount.
  FatMount::Clear(work / "fat" / "mnt");
  std::error_code error;
  fs::remove_all(work, error);
  fs::create_directories(work, error);
  if (error) {
    std::fprintf(stderr, "labelconv_bench: cannot make %s: %s\n", work.c_str(),
                 error.message().c_str());
    return 1;
  }
  // From here on the loops ask StopRequested between workloads, so a stop skips what is left but
  // still prints the tables and clears the work directory.
  CatchStopSignals();

  // These only describe the sets; nothing is written until MakeDataSet. The workload tables keep
  // pointers to them, and the code compares those addresses to tell the sets apart, so the sets
  // must outlive the tables and must not be copied into them. The digits in each pattern match the
  // upper limit in ParseOptions.
  DataSet large{"large", {LargeFiles("LARGE%03d.LAB", options.largeFiles)}};
  DataSet small{"small", {SmallFiles("S%04d.LAB", options.smallFiles)}};
  DataSet base{"base", {SmallFiles("B%04d.LAB", options.baseFiles)}};
  DataSet many{"many", {SmallFiles("M%05d.LAB", options.manyFiles)}};
  DataSet dot{"dot", {SmallFiles("D%05d.LAB", options.dotFiles)}};
  DataSet tree{"tree", {SmallFiles("S%04d.LAB", options.treeSmallFiles)}, options.treeDirectories};
  DataSet treeLarge{
      "treelarge", {LargeFiles("LARGE%03d.LAB", options.treeLargeFiles)}, options.treeDirectories};
  DataSet fat{"labels",
              {SmallFiles("S%04d.LAB", options.fatSmallFiles),
               LargeFiles("LARGE%03d.LAB", options.fatLargeFiles)}};
  // With --fat-small 0 or --fat-large 0 one kind has no files and is dropped here. The size is
  // then worked out by hand, since the FAT image has to be made big enough before the set can be
  // written into it.
  std::erase_if(fat.kinds, [](const FileKind& kind) { return kind.files == 0; });
  fat.bytes = Bytes(fat);

  // An option left out is 0 and falls back to --pairs. The dialogue's table uses the same rule,
  // written out again as manyPairs and fatPairs further down, so a change belongs in both places.
  const auto manyPairsFor = [](const Options& o) { return o.manyPairs > 0 ? o.manyPairs : o.pairs; };
  const auto fatPairsFor = [](const Options& o) { return o.fatPairs > 0 ? o.fatPairs : o.pairs; };
  ConvertBench convertBench;
  convertBench.program = bench.program;
  convertBench.copy = bench.copy;
  convertBench.sync = FindProgram("sync");
  convertBench.capSeconds = options.capSeconds;
  convertBench.budgetSeconds = options.budgetSeconds;
  convertBench.work = work;
  // Until the command takes -j, it runs one way only, shown as -j 1.
  convertBench.jobs =
      Capture({bench.program, "convert", "--help"}).find("--jobs") != std::string::npos;
  const std::string treeShape = std::to_string(options.treeDirectories) + " × ";
  // The order here is the order of the runs and of the rows. Each entry ends with its goal and the
  // job count at which the goal is judged; the FAT workload has the goal 0, so it is timed and
  // shown without a verdict.
  const std::vector<ConvertWorkload> convertWorkloads = {
      {"tree", "tree of " + treeShape + Thousands(options.treeSmallFiles) + " small files, -r",
       &tree, ConvertFlow::kNewDirectory, options.pairs, 0.30, GoalAt::kDefaultJobs},
      {"tree-large",
       "tree of " + treeShape + Thousands(options.treeLargeFiles) + " largest files, -r",
       &treeLarge, ConvertFlow::kNewDirectory, options.pairs, 0.85, GoalAt::kDefaultJobs},
      {"many", "one directory of " + Thousands(options.manyFiles) + " small files, new directory",
       &many, ConvertFlow::kNewDirectory, manyPairsFor(options), 0.65, GoalAt::kDefaultJobs},
      {"many-inplace",
       Thousands(options.manyFiles) + " small files, in place with backups", &many,
       ConvertFlow::kInPlace, manyPairsFor(options), 1.25, GoalAt::kDefaultJobs},
      {"small", Thousands(options.smallFiles) + " small files, new directory", &small,
       ConvertFlow::kNewDirectory, options.pairs, 0.80, GoalAt::kOneJob},
      {"small-inplace", Thousands(options.smallFiles) + " small files, in place with backups",
       &small, ConvertFlow::kInPlace, options.pairs, 1.00, GoalAt::kOneJob},
      {"large", Thousands(options.largeFiles) + " largest files, new directory", &large,
       ConvertFlow::kNewDirectory, options.pairs, 0.90, GoalAt::kOneJob},
      {"fat",
       "FAT image through fusefat -o rw+: " + Thousands(options.fatSmallFiles) + " small and " +
           Thousands(options.fatLargeFiles) + " largest files, new directory on the mount",
       &fat, ConvertFlow::kNewDirectory, fatPairsFor(options), 0, GoalAt::kDefaultJobs},
  };
  // Goes by the same index as convertWorkloads. An entry that is not selected, or not reached
  // before a stop, keeps its default values, and the reports below have to cope with that.
  std::vector<ConvertOutcome> convertOutcomes(convertWorkloads.size());

  const int manyPairs = options.manyPairs > 0 ? options.manyPairs : options.pairs;
  const int fatPairs = options.fatPairs > 0 ? options.fatPairs : options.pairs;
  // Same order and index rules as the convert table, with `outcomes` beside it. The goals of 0
  // belong to workloads that are only shown or serve as the base of a cost per file, as the two
  // dialogue-base entries do.
  const std::vector<Workload> workloads = {
      {"dialogue-large", "dialogue: " + Thousands(options.largeFiles) + " largest files, new directory", &large,
       Flow::kNewDirectory, options.pairs, 1.15},
      {"dialogue-small", "dialogue: " + Thousands(options.smallFiles) + " small files, new directory", &small,
       Flow::kNewDirectory, options.pairs, 0.85},
      {"dialogue-small-inplace", "dialogue: " + Thousands(options.smallFiles) + " small files, in place with backups",
       &small, Flow::kInPlace, options.pairs, 1.4},
      {"dialogue-small-replacing", "dialogue: " + Thousands(options.smallFiles) + " small files, in place without backups (each synced)",
       &small, Flow::kReplacing, options.pairs, 0},
      {"dialogue-base", "dialogue: " + Thousands(options.baseFiles) + " small files, new directory", &base,
       Flow::kNewDirectory, options.pairs, 0},
      {"dialogue-base-inplace", "dialogue: " + Thousands(options.baseFiles) + " small files, in place with backups",
       &base, Flow::kInPlace, options.pairs, 0},
      {"dialogue-many", "dialogue: " + Thousands(options.manyFiles) + " small files, new directory", &many,
       Flow::kNewDirectory, manyPairs, 1.0},
      {"dialogue-many-inplace", "dialogue: " + Thousands(options.manyFiles) + " small files, in place with backups",
       &many, Flow::kInPlace, manyPairs, 1.5},
      {"dialogue-dot", "dialogue: " + Thousands(options.dotFiles) + " small files, source typed `.`, target `out` in it",
       &dot, Flow::kDotIntoOut, options.pairs, 0},
      {"dialogue-fat", "dialogue: FAT image through fusefat -o rw+: " + Thousands(options.fatSmallFiles) + " small and " +
           Thousands(options.fatLargeFiles) + " largest files, new directory on the mount",
       &fat, Flow::kNewDirectory, fatPairs, 1.1},
  };
  std::vector<Outcome> outcomes(workloads.size());

  // Only the sets some selected workload converts, all before the first run.
  std::fprintf(stderr, "bench: making the data sets in %s...", work.c_str());
  std::fflush(stderr);
  const double madeStart = Seconds();
  // The FAT set is left out because its files go onto the mounted image, which exists only while
  // its workload runs. A set shared by several workloads, such as `small`, is written once.
  for (DataSet* set : {&large, &small, &base, &many, &dot, &tree, &treeLarge}) {
    const bool needed =
        std::any_of(workloads.begin(), workloads.end(),
                    [&](const Workload& w) { return w.set == set && Selected(options, w.key); }) ||
        std::any_of(convertWorkloads.begin(), convertWorkloads.end(),
                    [&](const ConvertWorkload& w) {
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
  // Runs measure on a FAT image made and mounted for them; the note says why it was not.
  const auto onFat = [&](std::string& note, const auto& measure) {
    // An empty answer means that nothing is missing. Otherwise the workload is skipped with a note
    // and the bench goes on, so a machine without the FAT tools can still measure the rest.
    const std::string missing = FatMount::Missing();
    if (!missing.empty()) {
      note = "skipped: " + missing;
      return;
    }
    // Room for the set, the program's target and the copy, with the clusters' slack.
    const int megabytes =
        std::max(64, static_cast<int>(fat.bytes * 3 * 13 / 10 / (1 << 20)) + 16);
    // By the sum above, a set of 100 MiB gives 300 × 1.3 + 16 = 406 megabytes, and one of 10 MiB
    // gives 39 + 16 = 55, which is raised to 64. The image is made anew for each workload that
    // uses it, so no run finds files left by another.
    FatMount mount(work / "fat", megabytes);
    if (!mount.Mounted()) {
      note = "skipped: " + mount.Reason();
    } else if (!MakeDataSet(mount.Root(), fat)) {
      note = "bench failed: cannot write the set onto the FAT image";
    } else {
      // `measure` assigns a whole new outcome, and `note` refers to a member of that same outcome.
      // Anything written to `note` before this call would be lost, which is why the notes belong
      // to the other branches only.
      measure(mount.Root());
    }
    // Done here and not left to the end of the scope, because the result is needed: a problem
    // makes the exit status 1 and keeps ClearWork away from the directory that holds the mount.
    if (!mount.Unmount()) cleanupProblem = mount.Reason();
  };

  for (std::size_t i = 0; i < convertWorkloads.size() && !StopRequested(); ++i) {
    const ConvertWorkload& workload = convertWorkloads[i];
    ConvertOutcome& outcome = convertOutcomes[i];
    if (!Selected(options, workload.key)) continue;
    // The address of the set, not the key, decides whether a workload needs the mount, so a new
    // workload on `fat` goes to the image without further change.
    if (workload.set != &fat) {
      outcome = CompareConvert(convertBench, workload, work);
      continue;
    }
    onFat(outcome.note, [&](const fs::path& root) {
      outcome = CompareConvert(convertBench, workload, root);
    });
  }

  for (std::size_t i = 0; i < workloads.size() && !StopRequested(); ++i) {
    const Workload& workload = workloads[i];
    Outcome& outcome = outcomes[i];
    if (!Selected(options, workload.key)) continue;
    if (workload.set != &fat) {
      outcome = Compare(bench, workload, work);
      continue;
    }
    onFat(outcome.note, [&](const fs::path& root) { outcome = Compare(bench, workload, root); });
  }

  IdleResult idlePipe, idleTerminal;
  // Asked again after the last workload. After a stop the two waits are left out, and so are their
  // rows in the table, which hang on the same flag.
  const bool idle = Selected(options, "idle") && !StopRequested();
  if (idle) {
    std::fprintf(stderr, "bench: idle...\n");
    idlePipe = IdleOnPipe(bench.program, options.waitSeconds);
    idleTerminal = IdleOnTerminal(bench.program, options.waitSeconds);
  }

  std::printf("\nRelease build, %u cores; medians of the rounds of runs taking turns, after "
              "one untimed round; a run is cut after %d s, and no round of a workload starts "
              "after %d s.\n",
              std::thread::hardware_concurrency(), options.capSeconds, options.budgetSeconds);

  // The convert command against cp -r && sync.
  const bool anyConvert =
      std::any_of(convertWorkloads.begin(), convertWorkloads.end(),
                  [&](const ConvertWorkload& w) { return Selected(options, w.key); });
  int goals = 0, met = 0;
  // Each verdict printed has to pass through here once for the last line to be right: "yes" raises
  // both numbers, "-" neither, and any other word only the number of goals.
  const auto count = [&](const std::string& verdict) {
    if (verdict != "-") ++goals;
    if (verdict == "yes") ++met;
  };
  long convertPeak = 0, convertAll = 0;
  std::string convertPeakKey, convertAllKey;
  if (anyConvert) {
    std::printf("\n`labelconv convert` at -j 1 and at its default (%s), against "
                "`cp -r --reflink=never SOURCE TARGET && sync -f TARGET`; the ratios are to "
                "cp -r && sync, the goal to the column marked *:\n\n",
                convertBench.jobs ? "no -j" : "the command has no -j yet");
    std::printf("| workload | -j 1 | default | cp -r | cp -r && sync | ratio -j 1 | ratio "
                "default | goal | met | rounds |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    // Kept aside while the main rows are printed, so that these rows follow them as a group. A
    // ratio of -1 stands for not measured.
    struct Durable {
      std::string title;
      double ratio = -1;
    };
    std::vector<Durable> durable;
    for (std::size_t i = 0; i < convertWorkloads.size(); ++i) {
      const ConvertWorkload& w = convertWorkloads[i];
      const ConvertOutcome& o = convertOutcomes[i];
      if (!Selected(options, w.key)) continue;
      if (o.peakKilobytes > convertPeak) {
        convertPeak = o.peakKilobytes;
        convertPeakKey = w.key;
      }
      if (o.allKilobytes > convertAll) {
        convertAll = o.allKilobytes;
        convertAllKey = w.key;
      }
      std::vector<double> copySync;
      // Adds each copy to the sync of the same round, so the yardstick is the median of whole
      // rounds and not the sum of two medians. If the rounds ended between the two, the copy
      // without a sync is dropped: copies of 2.0 and 2.2 s with one sync of 1.0 s give the single
      // value 3.0 s.
      for (std::size_t k = 0; k < o.copy.size() && k < o.sync.size(); ++k) {
        copySync.push_back(o.copy[k] + o.sync[k]);
      }
      const bool copied = !copySync.empty();
      const double yardstick = copied ? Median(copySync) : 0;
      // Keeps two gaps apart in the table: "n/a" when the command has no such mode, "-" when the
      // mode exists but has no runs.
      const auto figure = [&](const std::vector<double>& runs, bool exists) -> std::string {
        if (!exists) return "n/a";
        return runs.empty() ? "-" : Duration(Median(runs));
      };
      // Negative stands for no ratio, as a real one cannot be below 0. The test for `copied` also
      // keeps the division away from a yardstick of 0.
      const auto ratio = [&](const std::vector<double>& runs) {
        return runs.empty() || !copied ? -1.0 : Median(runs) / yardstick;
      };
      const double one = ratio(o.oneJob);
      const double fallback = ratio(o.defaultJobs);
      const double judged = w.goalAt == GoalAt::kOneJob ? one : fallback;
      std::string verdict = "-";
      if (w.goal > 0) {
        // A measured workload is compared with its goal, one that was not run gets "-", and any
        // other end, such as a cut or a wrong result, is a "no" even if some of its rounds have
        // times.
        verdict = o.state == Outcome::State::kMeasured && judged >= 0
                      ? (judged <= w.goal ? "yes" : "no")
                      : (o.state == Outcome::State::kNotRun ? "-" : "no");
        // Without a -j option there are no runs at the default number of jobs to judge, so the row
        // says "n/a".
        if (!convertBench.jobs && w.goalAt == GoalAt::kDefaultJobs &&
            o.state == Outcome::State::kMeasured) {
          verdict = "n/a";
        }
      }
      // The row's "n/a" is still counted as a goal missed, so the total does not look better for a
      // command that lacks the option.
      count(verdict == "n/a" ? "no" : verdict);
      std::string title = w.title;
      if (o.state != Outcome::State::kMeasured) {
        title += " (" + (o.note.empty() ? std::string("not run") : o.note) + ")";
      }
      const auto shown = [](double value) {
        return value < 0 ? std::string("-") : Format("%.2f", value);
      };
      const std::string mark = w.goal > 0 ? "*" : "";
      // The star lands on the column that `judged` was taken from, and on neither when there is no
      // goal. The last column counts the -j 1 runs. The strings made in the arguments live until
      // the call has ended, so their c_str() pointers hold that long.
      std::printf("| %s | %s%s | %s%s | %s | %s | %s | %s | %s | %s | %s |\n", title.c_str(),
                  figure(o.oneJob, true).c_str(), w.goalAt == GoalAt::kOneJob ? mark.c_str() : "",
                  figure(o.defaultJobs, convertBench.jobs).c_str(),
                  w.goalAt == GoalAt::kDefaultJobs ? mark.c_str() : "",
                  o.copy.empty() ? "-" : Duration(Median(o.copy)).c_str(),
                  copied ? Duration(yardstick).c_str() : "-", shown(one).c_str(),
                  convertBench.jobs ? shown(fallback).c_str() : "n/a", Goal(w.goal).c_str(),
                  verdict.c_str(), std::to_string(o.oneJob.size()).c_str());
      // These three have their goals at one job, and the same -j 1 ratio is judged a second time
      // against 1.00. With a ratio of 0.90 `small` misses its own goal of 0.80 but meets this one.
      if (w.key == "small" || w.key == "small-inplace" || w.key == "large") {
        durable.push_back({w.title, o.state == Outcome::State::kMeasured ? one : -1});
      }
    }
    for (const Durable& d : durable) {
      // Unlike in the rows above, a workload without a measurement counts as a "no" here, also
      // when it was selected but never reached.
      const std::string verdict = d.ratio < 0 ? "no" : (d.ratio <= 1.0 ? "yes" : "no");
      count(verdict);
      std::printf("| the durable save's cost, %s | | | | | %s | | ≤ 1.00 | %s | |\n",
                  d.title.c_str(), d.ratio < 0 ? "-" : Format("%.2f", d.ratio).c_str(),
                  verdict.c_str());
    }
    // A peak of 0 means no run recorded its memory; then there is neither a row nor a goal to
    // count. The figures are in kilobytes, so the limit of 8 MB is 8 × 1024, and the largest
    // workload alone decides.
    if (convertPeak > 0) {
      const std::string peakVerdict = convertPeak <= 8 * 1024 ? "yes" : "no";
      count(peakVerdict);
      std::printf("| peak memory of one process (a worker, or the command itself) | %s (%s) | | "
                  "| | | | ≤ 8 MB | %s | |\n",
                  Format("%.1f MB", convertPeak / 1024.0).c_str(), convertPeakKey.c_str(),
                  peakVerdict.c_str());
    }
    if (convertAll > 0) {
      const std::string allVerdict = convertAll <= 32 * 1024 ? "yes" : "no";
      count(allVerdict);
      std::printf("| peak memory of all its processes together (sum of Pss, untimed round) | "
                  "%s (%s) | | | | | | ≤ 32 MB | %s | |\n",
                  Format("%.1f MB", convertAll / 1024.0).c_str(), convertAllKey.c_str(),
                  allVerdict.c_str());
    }
  }

  // The key has to be in the table: for an unknown one find_if returns the end, and the index
  // would lie one past the last workload and the last outcome.
  const auto index = [&](const std::string& key) {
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
    if (!Selected(options, workloads[i].key)) continue;
    rows.push_back(TimeRow(workloads[i], outcomes[i]));
    // Both cost rows hang on this workload being selected, so that they follow the last of the
    // large sets. Their partners may still be unselected; CostRow then answers with its "not run"
    // row.
    if (workloads[i].key == "dialogue-many-inplace") {
      rows.push_back(cost("new directory", "dialogue-many", "dialogue-base"));
      rows.push_back(cost("in place with backups", "dialogue-many-inplace",
                          "dialogue-base-inplace"));
    }
  }
  // Looks at every outcome without asking Selected, as one that never ran has no peak that could
  // win. With equal peaks the first workload is the one named.
  long peak = 0;
  std::string peakWorkload;
  for (std::size_t i = 0; i < workloads.size(); ++i) {
    if (outcomes[i].peakKilobytes > peak) {
      peak = outcomes[i].peakKilobytes;
      peakWorkload = workloads[i].key;
    }
  }
  if (peak > 0) {
    rows.push_back({"peak resident memory, every dialogue workload",
                    Format("%.1f MB", peak / 1024.0) + " (largest in " + peakWorkload + ")",
                    "", "", "≤ 8 MB", peak <= 8 * 1024 ? "yes" : "no", "-"});
  }
  if (idle) {
    for (const auto& [where, result] : {std::pair{"input a pipe", &idlePipe},
                                        std::pair{"on a terminal (tmux)", &idleTerminal}}) {
      // Only a count of 0 ticks passes. A tick is coarse, so work shorter than one may not show in
      // it; the cell gives the finer nanosecond figure where there is one, but it is not judged.
      // The name hides the outer counter `met` inside this loop.
      const bool met = result->measured && result->ticks == 0;
      rows.push_back({"CPU while waiting " + std::to_string(options.waitSeconds) +
                          " s for a key, " + where,
                      IdleCell(*result), "", "", "none",
                      result->measured ? (met ? "yes" : "no") : "-", "-"});
    }
  }

  if (!rows.empty()) {
    std::printf("\nThe dialogue (All mode, redirected input) against `cp -r --reflink=never`, "
                "and the program's idle CPU:\n\n");
    std::printf("| workload | labelconv | cp -r --reflink=never | ratio | goal | met | pairs |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
  }
  for (const Row& row : rows) {
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", row.workload.c_str(),
                row.program.c_str(), row.copy.c_str(), row.ratio.c_str(), row.goal.c_str(),
                row.met.c_str(), row.pairs.c_str());
    // The rows of this table are counted here, those of the convert table while they are printed,
    // so the totals are complete only after this loop.
    count(row.met);
  }

  std::printf("\nData sets:\n");
  // Here the FAT set is part of the list, unlike where the sets are made. A set is listed when a
  // selected workload uses it, even if that workload was then skipped.
  for (const DataSet* set : {&tree, &treeLarge, &large, &small, &base, &many, &dot, &fat}) {
    const bool used =
        std::any_of(workloads.begin(), workloads.end(),
                    [&](const Workload& w) { return w.set == set && Selected(options, w.key); }) ||
        std::any_of(convertWorkloads.begin(), convertWorkloads.end(),
                    [&](const ConvertWorkload& w) {
                      return w.set == set && Selected(options, w.key);
                    });
    if (used) std::printf("- %s: %s\n", set->directory.c_str(), Describe(*set).c_str());
  }
  // Gives the spread that the medians in the tables hide. With a single run both ends are the same
  // value.
  const auto range = [](const std::vector<double>& values) {
    if (values.empty()) return std::string("-");
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return Duration(*low) + " to " + Duration(*high);
  };
  if (anyConvert) {
    std::printf("\nRanges of convert -j 1, of its default, of cp -r and of the sync after it, "
                "and the peak memory of one process and of all together:\n");
    for (std::size_t i = 0; i < convertWorkloads.size(); ++i) {
      const ConvertOutcome& o = convertOutcomes[i];
      // Asks for runs and not for Selected, so a workload that was stopped part way still shows
      // the rounds it finished.
      if (o.oneJob.empty() && o.copy.empty()) continue;
      std::printf("- %s: %s; %s; %s; %s; %.1f MB; %.1f MB\n", convertWorkloads[i].key.c_str(),
                  range(o.oneJob).c_str(), range(o.defaultJobs).c_str(), range(o.copy).c_str(),
                  range(o.sync).c_str(), o.peakKilobytes / 1024.0, o.allKilobytes / 1024.0);
    }
  }
  if (!rows.empty()) {
    std::printf("\nRanges of the dialogue and of cp, and its peak resident memory:\n");
  }
  for (std::size_t i = 0; i < workloads.size(); ++i) {
    const Outcome& outcome = outcomes[i];
    if (outcome.program.empty() && outcome.copy.empty()) continue;
    std::printf("- %s: %s; %s; %.1f MB\n", workloads[i].key.c_str(),
                range(outcome.program).c_str(), range(outcome.copy).c_str(),
                outcome.peakKilobytes / 1024.0);
  }
  // Counts from before the data sets were made, so it is longer than the sum of the runs. 754.6 s
  // is cut to 754 and printed as "12 min 34 s".
  const double took = Seconds() - benchStart;
  std::printf("\nGoals met: %d of %d. The bench took %d min %02d s.\n", met, goals,
              static_cast<int>(took) / 60, static_cast<int>(took) % 60);

  // Only a wrong result or a failure of the bench itself makes the status 1. A run cut for time is
  // a finding, shown as a missed goal, and leaves it at 0.
  int status = 0;
  for (const Outcome& outcome : outcomes) {
    if (outcome.state == Outcome::State::kWrong || outcome.state == Outcome::State::kFailed)
      status = 1;
  }
  for (const ConvertOutcome& outcome : convertOutcomes) {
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
  // Comes last, so that a stop is reported as such even when a run before it was wrong, and only
  // after the work directory has been dealt with.
  if (StopRequested()) return 130;
  return status;
}
