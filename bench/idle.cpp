/*
 * Measures the CPU time a program uses while it waits for a key, once with a pipe as its input and
 * once in a tmux terminal. Both ways start the program, let it settle and hand its process number
 * to MeasureIdle, which reads the /proc counters before and after a sleep. The program must still
 * be waiting then, so the input is closed or the tmux server killed only afterwards. IdleCell
 * turns the result, or the note on why there is none, into a table cell.
 */
#include "bench/idle.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "bench/data_sets.h"
#include "bench/process.h"

namespace bench {

namespace {

// CPU time of a process from /proc/<pid>/stat (user plus system, in clock ticks) and
// its state letter.
bool ProcessTicks(pid_t pid, long long& ticks, char& state) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The name stands in parentheses and may itself hold spaces or a closing one, so the last is the
  // one to split at.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(stat.substr(close + 1));
  std::vector<std::string> field;
  for (std::string f; fields >> f;) field.push_back(f);
  // After the name: state is field 3, utime field 14, stime field 15.
  if (field.size() < 13) return false;
  state = field[0].empty() ? '?' : field[0][0];
  // field[0] is field 3, so field n has index n - 3: utime is at 11 and stime at 12, which is why
  // at least 13 are required.
  ticks = std::atoll(field[11].c_str()) + std::atoll(field[12].c_str());
  return true;
}

// Time on the CPU in nanoseconds from /proc/<pid>/schedstat, where the kernel keeps it.
std::optional<long long> ProcessRunNanoseconds(pid_t pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/schedstat"));
  long long nanoseconds = 0;
  // When the file is absent, ReadFile gives an empty text, the extraction fails and the result is
  // left without nanoseconds.
  if (!(in >> nanoseconds)) return std::nullopt;
  return nanoseconds;
}

void MeasureIdle(pid_t pid, double seconds, IdleResult& result) {
  long long ticksBefore = 0, ticksAfter = 0;
  char state = '?';
  const std::optional<long long> runBefore = ProcessRunNanoseconds(pid);
  if (!ProcessTicks(pid, ticksBefore, state)) {
    result.note = "the program was gone before the measurement";
    return;
  }
  Sleep(seconds);
  // The counters are read in the same order as before the sleep, so both differences span about
  // the same time.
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

}  // namespace

// The parent keeps the write end open and writes nothing, so a read of the input blocks instead of
// meeting its end.
IdleResult IdleOnPipe(const std::string& program, int waitSeconds) {
  IdleResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    result.note = "no pipe";
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    // The child must drop its copy of the write end; holding it, the program would never see the
    // input end when the parent closes its own.
    close(fds[1]);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves the parent's buffered output, copied by fork,
    // unwritten.
    _exit(127);
  }
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    result.note = "no fork";
    return result;
  }
  // The half second keeps the cost of starting up out of the measurement.
  Sleep(0.5);
  MeasureIdle(pid, waitSeconds, result);
  // The input ends at the key prompt: the program ends quietly.
  close(fds[1]);
  // The wait has to come after the close above, or the program would wait for input and this
  // process for the program. A signal only restarts the wait.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

IdleResult IdleOnTerminal(const std::string& program, int waitSeconds) {
  IdleResult result;
  // A socket of its own in a directory of its own, both removed at the end: -L would
  // leave its socket in /tmp/tmux-UID/.
  char directory[] = "/tmp/labelconv-bench-XXXXXX";
  // mkdtemp replaces the X letters in place, so directory must be a writable array.
  if (mkdtemp(directory) == nullptr) {
    result.note = "no temporary directory for tmux's socket";
    return result;
  }
  const std::string socket = std::string(directory) + "/tmux";
  // With its own socket and an empty configuration, the server is separate from any the user runs.
  // These options have to precede the tmux command.
  const auto tmux = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"tmux", "-S", socket, "-f", "/dev/null"});
    return Capture(arguments);
  };
  if (Capture({"tmux", "-V"}).empty()) {
    rmdir(directory);
    result.note = "tmux is not installed";
    return result;
  }
  // exec replaces the shell, so pane_pid below is the program's own process number and not a
  // shell's. The quotes allow spaces in the path, but not a single quote.
  tmux({"new-session", "-d", "-x", "80", "-y", "25", "exec '" + program + "'"});
  const pid_t pid = static_cast<pid_t>(
      std::atol(tmux({"display-message", "-p", "#{pane_pid}"}).c_str()));
  bool prompting = false;
  // Up to 50 looks a tenth of a second apart give the program about 5 seconds, plus the time of
  // the tmux calls. If no process number came back, atol gives 0 and the loop is skipped.
  for (int i = 0; i < 50 && !prompting && pid > 0; ++i) {
    prompting = tmux({"capture-pane", "-p"}).find("Press Esc to quit") != std::string::npos;
    if (!prompting) Sleep(0.1);
  }
  if (!prompting) {
    result.note = "the program did not reach its first key prompt in tmux";
  } else {
    Sleep(0.5);
    MeasureIdle(pid, waitSeconds, result);
  }
  // The server goes first, taking the program with it; then the socket, because rmdir removes only
  // an empty directory.
  tmux({"kill-server"});
  unlink(socket.c_str());
  rmdir(directory);
  return result;
}

std::string IdleCell(const IdleResult& idle) {
  if (!idle.measured) return "not measured: " + idle.note;
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  std::ostringstream text;
  // At 100 ticks a second, 3 ticks show as 30 ms, so anything under 10 ms is lost. The nanoseconds
  // resolve that: 1,250,000 show as 1250 µs.
  text << idle.ticks * 1000 / ticksPerSecond << " ms (" << idle.ticks << " ticks";
  if (idle.nanoseconds) text << "; " << *idle.nanoseconds / 1000 << " µs on the CPU";
  text << "; state " << idle.state << ")";
  return text.str();
}

}  // namespace bench
