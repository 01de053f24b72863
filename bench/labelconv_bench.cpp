// Converting a directory against copying it. The program converts, in All mode with
// redirected input, a directory of the largest valid version 2 files and one of many
// small files, each time into a fresh target directory; `cp -r --reflink=never` copies
// the same directory in the same run, the two taking turns, so that both meet the same
// machine and the same page cache. The copy reads and writes every byte through memory,
// as the program must (a plain `cp -r` may copy inside the kernel). Prints a table of the
// medians, the program's peak resident memory, and the CPU time it spends while it
// waits for a key.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/version2_builder.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string program = LABELCONV_BINARY;
  std::string work = "bench-work";
  int pairs = 11;
  int largeFiles = 30;
  int smallFiles = 1500;
  int waitSeconds = 3;
  bool keep = false;
};

const char* const kUsage =
    "usage: labelconv_bench [--program PATH] [--work DIR] [--pairs N] [--large N]\n"
    "                       [--small N] [--wait SECONDS] [--keep]\n"
    "  --work DIR is removed and made anew; everything the bench writes goes there.\n"
    "  --keep leaves it behind, with the data sets, to run the program on by hand.\n";

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--keep") {
      options.keep = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    const auto number = [&](int& into, int least) {
      char* end = nullptr;
      const long parsed = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || parsed < least || parsed > 1000000) return false;
      into = static_cast<int>(parsed);
      return true;
    };
    bool ok = true;
    if (flag == "--program") {
      options.program = value;
    } else if (flag == "--work") {
      options.work = value;
    } else if (flag == "--pairs") {
      ok = number(options.pairs, 1);
    } else if (flag == "--large") {
      ok = number(options.largeFiles, 1);
    } else if (flag == "--small") {
      ok = number(options.smallFiles, 1);
    } else if (flag == "--wait") {
      ok = number(options.waitSeconds, 1);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

double Seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

struct RunResult {
  double seconds = 0;
  long peakKilobytes = 0;
  bool exitedZero = false;
};

// Runs argv in directory cwd, standard input from inputPath, standard output into
// outputPath; the time runs from before the fork to the end of the wait.
RunResult Run(const std::vector<std::string>& argv, const fs::path& cwd,
              const std::string& inputPath, const std::string& outputPath) {
  std::vector<char*> args = ArgumentVector(argv);
  RunResult result;
  const double start = Seconds();
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    const int in = open(inputPath.c_str(), O_RDONLY);
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    close(in);
    close(out);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.seconds = Seconds() - start;
  result.peakKilobytes = usage.ru_maxrss;
  result.exitedZero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// Runs argv and hands back what it wrote to standard output; empty on any failure.
std::string Capture(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::vector<char*> args = ArgumentVector(argv);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      dup2(devNull, STDIN_FILENO);
      dup2(devNull, STDERR_FILENO);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::size_t EntryCount(const fs::path& directory) {
  std::error_code error;
  auto it = fs::directory_iterator(directory, error);
  if (error) return 0;
  return static_cast<std::size_t>(std::distance(it, fs::directory_iterator()));
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One directory of version 2 files, all made from one sample.
struct DataSet {
  std::string directory;  // lower case: the program upper-cases what is typed
  std::string namePattern;  // printf pattern of the file names, DOS short names
  int files = 0;
  std::int16_t width = 0, lines = 0, labels = 0;
  bool settings = false;
  std::uintmax_t bytes = 0;
};

std::string Describe(const DataSet& set) {
  char text[160];
  std::snprintf(text, sizeof text, "%d files of width %d, %d lines, %d labels%s (%.1f MB)",
                set.files, set.width, set.lines, set.labels, set.settings ? ", settings" : "",
                static_cast<double>(set.bytes) / 1e6);
  return text;
}

bool MakeDataSet(const fs::path& work, DataSet& set) {
  const fs::path directory = work / set.directory;
  fs::create_directory(directory);
  const std::string bytes =
      Version2Bytes(SampleVersion2(set.width, set.lines, set.labels, set.settings));
  for (int i = 1; i <= set.files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, set.namePattern.c_str(), i);
    if (!WriteFile(directory / name, bytes)) return false;
  }
  set.bytes = static_cast<std::uintmax_t>(set.files) * bytes.size();
  return true;
}

struct Comparison {
  std::vector<double> program, copy;
  long peakKilobytes = 0;
  bool failed = false;
  std::string failure;
};

// The copy program's full name, so that neither run searches PATH.
std::string copyProgram = "cp";

// Converts and copies the data set in turns; the program's target and the copy are made
// anew for every run and removed after it, outside the time.
Comparison Compare(const Options& options, const fs::path& work, const DataSet& set) {
  Comparison result;
  const fs::path target = work / "t";
  const fs::path copy = work / "c";
  const fs::path input = work / (set.directory + ".keys");
  const fs::path transcript = work / "transcript.txt";
  // Any key to start, the two directories, All for the first file, and the byte that
  // the program takes after every file.
  WriteFile(input, "x" + set.directory + "\nt\nA" + std::string(set.files, '.'));
  const std::string summary = " " + std::to_string(set.files) + " files converted.\r\n";
  const auto files = static_cast<std::size_t>(set.files);

  const auto convert = [&](bool timed) {
    fs::remove_all(target);
    fs::create_directory(target);
    const RunResult run = Run({options.program}, work, input.string(), transcript.string());
    const std::string text = ReadFile(transcript);
    const bool ok = run.exitedZero && text.size() >= summary.size() &&
                    text.compare(text.size() - summary.size(), summary.size(), summary) == 0 &&
                    EntryCount(target) == files;
    if (!ok && !result.failed) {
      result.failed = true;
      result.failure = "labelconv did not convert every file of " + set.directory +
                       "; its transcript is in " + transcript.string();
    }
    if (timed) result.program.push_back(run.seconds);
    result.peakKilobytes = std::max(result.peakKilobytes, run.peakKilobytes);
    if (ok) fs::remove_all(target);
  };
  const auto duplicate = [&](bool timed) {
    fs::remove_all(copy);
    const RunResult run =
        Run({copyProgram, "-r", "--reflink=never", set.directory, "c"}, work, "/dev/null", "/dev/null");
    const bool ok = run.exitedZero && EntryCount(copy) == files;
    if (!ok && !result.failed) {
      result.failed = true;
      result.failure = "cp -r --reflink=never failed on " + set.directory;
    }
    if (timed) result.copy.push_back(run.seconds);
    fs::remove_all(copy);
  };

  // One untimed round warms the page cache and both programs.
  convert(false);
  duplicate(false);
  for (int pair = 0; pair < options.pairs && !result.failed; ++pair) {
    if (pair % 2 == 0) {
      convert(true);
      duplicate(true);
    } else {
      duplicate(true);
      convert(true);
    }
  }
  return result;
}

// CPU time of a process from /proc/<pid>/stat (user plus system, in clock ticks) and
// its state letter.
bool ProcessTicks(pid_t pid, long long& ticks, char& state) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 1));
  std::vector<std::string> field;
  for (std::string f; fields >> f;) field.push_back(f);
  // After the name: state is field 3, utime field 14, stime field 15.
  if (field.size() < 13) return false;
  state = field[0].empty() ? '?' : field[0][0];
  ticks = std::atoll(field[11].c_str()) + std::atoll(field[12].c_str());
  return true;
}

// Time on the CPU in nanoseconds from /proc/<pid>/schedstat, where the kernel keeps it.
std::optional<long long> ProcessRunNanoseconds(pid_t pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/schedstat"));
  long long nanoseconds = 0;
  if (!(in >> nanoseconds)) return std::nullopt;
  return nanoseconds;
}

struct IdleResult {
  bool measured = false;
  std::string note;  // why not, when not measured
  long long ticks = 0;
  std::optional<long long> nanoseconds;
  char state = '?';
};

void MeasureIdle(pid_t pid, double seconds, IdleResult& result) {
  long long ticksBefore = 0, ticksAfter = 0;
  char state = '?';
  const std::optional<long long> runBefore = ProcessRunNanoseconds(pid);
  if (!ProcessTicks(pid, ticksBefore, state)) {
    result.note = "the program was gone before the measurement";
    return;
  }
  Sleep(seconds);
  const std::optional<long long> runAfter = ProcessRunNanoseconds(pid);
  if (!ProcessTicks(pid, ticksAfter, state)) {
    result.note = "the program ended during the measurement";
    return;
  }
  result.measured = true;
  result.ticks = ticksAfter - ticksBefore;
  result.state = state;
  if (runBefore && runAfter) result.nanoseconds = *runAfter - *runBefore;
}

// The program at its first key prompt, with standard input a pipe that stays open and
// holds no byte.
IdleResult IdleOnPipe(const Options& options) {
  IdleResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    result.note = "no pipe";
    return result;
  }
  const std::vector<std::string> argv = {options.program};
  std::vector<char*> args = ArgumentVector(argv);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    close(fds[1]);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    result.note = "no fork";
    return result;
  }
  Sleep(0.5);
  MeasureIdle(pid, options.waitSeconds, result);
  // The input ends at the key prompt: the program ends quietly.
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return result;
}

// The program at its first key prompt on a terminal: a detached tmux session on a
// server of the bench's own.
IdleResult IdleOnTerminal(const Options& options) {
  IdleResult result;
  const std::string socket = "labelconv-bench-" + std::to_string(getpid());
  const auto tmux = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"tmux", "-L", socket, "-f", "/dev/null"});
    return Capture(arguments);
  };
  if (Capture({"tmux", "-V"}).empty()) {
    result.note = "tmux is not installed";
    return result;
  }
  tmux({"new-session", "-d", "-x", "80", "-y", "25", "exec '" + options.program + "'"});
  const pid_t pid = static_cast<pid_t>(std::atol(tmux({"display-message", "-p", "#{pane_pid}"}).c_str()));
  bool prompting = false;
  for (int i = 0; i < 50 && !prompting && pid > 0; ++i) {
    prompting = tmux({"capture-pane", "-p"}).find("Press Esc to quit") != std::string::npos;
    if (!prompting) Sleep(0.1);
  }
  if (!prompting) {
    result.note = "the program did not reach its first key prompt in tmux";
  } else {
    Sleep(0.5);
    MeasureIdle(pid, options.waitSeconds, result);
  }
  tmux({"kill-server"});
  return result;
}

std::string Milliseconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
  return text;
}

std::string IdleCell(const IdleResult& idle, long ticksPerSecond) {
  if (!idle.measured) return "not measured: " + idle.note;
  std::ostringstream text;
  text << idle.ticks * 1000 / ticksPerSecond << " ms (" << idle.ticks << " ticks";
  if (idle.nanoseconds) text << "; " << *idle.nanoseconds / 1000 << " µs on the CPU";
  text << "; state " << idle.state << ")";
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  options.program = fs::absolute(options.program).string();
  if (access(options.program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "labelconv_bench: no program at %s\n", options.program.c_str());
    return 2;
  }
  for (const char* candidate : {"/usr/bin/cp", "/bin/cp"}) {
    if (access(candidate, X_OK) == 0) {
      copyProgram = candidate;
      break;
    }
  }
  const fs::path work = fs::absolute(options.work);
  fs::remove_all(work);
  fs::create_directories(work);

  DataSet large{"large", "LARGE%03d.LAB", options.largeFiles, 74, 15, 600, true};
  DataSet small{"small", "S%04d.LAB", options.smallFiles, 40, 5, 4, true};
  if (!MakeDataSet(work, large) || !MakeDataSet(work, small)) {
    std::fprintf(stderr, "labelconv_bench: cannot write the data sets into %s\n",
                 work.c_str());
    return 1;
  }

  const Comparison largeRun = Compare(options, work, large);
  const Comparison smallRun = Compare(options, work, small);
  const IdleResult idlePipe = IdleOnPipe(options);
  const IdleResult idleTerminal = IdleOnTerminal(options);
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);

  bool failed = false;
  for (const Comparison* run : {&largeRun, &smallRun}) {
    if (run->failed) {
      std::fprintf(stderr, "labelconv_bench: %s\n", run->failure.c_str());
      failed = true;
    }
  }
  if (failed) return 1;

  std::printf("Release build, %d pairs of runs taking turns, medians; %u cores.\n\n",
              options.pairs, std::thread::hardware_concurrency());
  std::printf("| measure | labelconv | cp -r --reflink=never | ratio | goal | met |\n");
  std::printf("|---|---|---|---|---|---|\n");
  const auto timeRow = [](const DataSet& set, const Comparison& run) {
    const double program = Median(run.program);
    const double copy = Median(run.copy);
    const double ratio = program / copy;
    std::printf("| %s | %s | %s | %.2f | at most 1.5 | %s |\n", Describe(set).c_str(),
                Milliseconds(program).c_str(), Milliseconds(copy).c_str(), ratio,
                ratio <= 1.5 ? "yes" : "no");
  };
  timeRow(large, largeRun);
  timeRow(small, smallRun);
  const long peak = std::max(largeRun.peakKilobytes, smallRun.peakKilobytes);
  std::printf("| peak resident memory | %.1f MB | | | under 8 MB | %s |\n", peak / 1024.0,
              peak < 8 * 1024 ? "yes" : "no");
  const auto idleRow = [&](const char* where, const IdleResult& idle) {
    const bool met = idle.measured && idle.ticks == 0;
    std::printf("| CPU while waiting %d s for a key, %s | %s | | | none | %s |\n",
                options.waitSeconds, where, IdleCell(idle, ticksPerSecond).c_str(),
                idle.measured ? (met ? "yes" : "no") : "-");
  };
  idleRow("input a pipe", idlePipe);
  idleRow("on a terminal (tmux)", idleTerminal);

  const auto range = [](const std::vector<double>& values) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return Milliseconds(*low) + " to " + Milliseconds(*high);
  };
  std::printf("\nRanges: %s: labelconv %s, copy %s; %s: labelconv %s, copy %s.\n",
              large.directory.c_str(), range(largeRun.program).c_str(),
              range(largeRun.copy).c_str(), small.directory.c_str(),
              range(smallRun.program).c_str(), range(smallRun.copy).c_str());
  if (!options.keep) fs::remove_all(work);
  return 0;
}
