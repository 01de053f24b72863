/*
 * Forks and executes programs, waits for them and turns their wait status into a RunResult. Run is
 * Start followed by Finish; RunMeasured does the same with the bench's own binary as the program,
 * whose RunSpawner sends its figures back through a pipe. The handler that CatchStopSignals
 * installs only sets a flag, and Finish acts on it between waits by killing the child. Capture
 * stands apart: it heeds neither that flag nor a cap.
 */
#include "bench/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace {

// Set by the handler and not cleared here, so after one stop request every later stoppable Finish
// kills its child at the first check.
volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) { stopRequested = 1; }

// The pointers borrow the strings of argv, which must stay alive and unchanged until execvp.
// Callers build the array before fork, so the child has nothing to allocate for it.
std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// A descriptor that becomes readable when the child ends, so that the wait can have a
// deadline without polling; -1 where the kernel has none.
int OpenPidDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// The proportional set size of a process and of every process below it, in kilobytes;
// processes that end meanwhile count as far as they were read.
long TreeKilobytes(pid_t pid) {
  long kilobytes = 0;
  const std::string base = "/proc/" + std::to_string(pid);
  // A process that has already ended has no file to open and adds nothing.
  if (FILE* rollup = std::fopen((base + "/smaps_rollup").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, rollup) != nullptr) {
      long value = 0;
      if (std::sscanf(line, "Pss: %ld kB", &value) == 1) {
        kilobytes += value;
        break;
      }
    }
    std::fclose(rollup);
  }
  // The workers are forked by the main thread, whose task lists them.
  if (FILE* children = std::fopen((base + "/task/" + std::to_string(pid) + "/children").c_str(),
                                  "r")) {
    std::vector<pid_t> found;
    for (long child = 0; std::fscanf(children, "%ld", &child) == 1;) {
      found.push_back(static_cast<pid_t>(child));
    }
    std::fclose(children);
    // The list is read and closed before descending, so open files do not pile up with the depth
    // of the tree.
    for (const pid_t child : found) kilobytes += TreeKilobytes(child);
  }
  return kilobytes;
}

}  // namespace

double Seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

pid_t Start(const std::vector<std::string>& argv, const std::string& cwd,
            const Redirection& io, bool ownGroup) {
  std::vector<char*> args = ArgumentVector(argv);
  const pid_t pid = fork();
  // The parent leaves here, with -1 if the fork failed; all that follows runs in the child.
  if (pid != 0) return pid;
  if (ownGroup) setpgid(0, 0);
  // The redirections are opened before chdir, so relative paths are taken from the bench's
  // directory, not from cwd.
  const int in = open(io.input.c_str(), O_RDONLY);
  const int out = open(io.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // One path for both streams shares one descriptor and so one file offset; two separate opens
  // would write over each other's text.
  const int err = io.errors.empty()
                      ? STDERR_FILENO
                      : (io.errors == io.output
                             ? out
                             : open(io.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
  // _exit skips the exit handlers and stdio buffers copied from the bench. Status 126 means the
  // setup failed, 127 below that execvp did.
  if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  for (const int fd : {in, out, err}) {
    if (fd > STDERR_FILENO) close(fd);
  }
  execvp(args[0], args.data());
  _exit(127);
}

RunResult Finish(pid_t pid, double start, double capSeconds, bool stoppable) {
  RunResult result;
  if (pid < 0) return result;
  const int pidDescriptor = OpenPidDescriptor(pid);
  bool killed = false;
  int status = -1;  // neither exited nor signalled, should the wait fail
  rusage usage{};
  for (;;) {
    // After the kill neither the cap nor the flag is looked at again; only the blocking wait4
    // below is left, to reap the child.
    if (!killed) {
      const double elapsed = Seconds() - start;
      const bool stop = stoppable && stopRequested;
      if (stop || (capSeconds > 0 && elapsed >= capSeconds)) {
        (stop ? result.interrupted : result.cut) = true;
        kill(pid, SIGKILL);
        killed = true;
      } else if (pidDescriptor >= 0) {
        // Rounded up so that poll does not return before the deadline: with 0.4 ms left it waits 1
        // ms, where truncation would give 0 and spin. Without a cap, -1 waits with no limit.
        const int timeout =
            capSeconds > 0
                ? static_cast<int>(std::ceil((capSeconds - elapsed) * 1000))
                : -1;
        pollfd ended{pidDescriptor, POLLIN, 0};
        const int ready = poll(&ended, 1, timeout);
        // A stop signal ends the poll with EINTR; the loop then kills the child.
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      } else {
        // Without a descriptor the child is looked at every 2 ms, which can add about that much to
        // the measured time.
        const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid) break;
        if (ended < 0 && errno != EINTR) break;
        Sleep(0.002);
        continue;
      }
    }
    const pid_t ended = wait4(pid, &status, 0, &usage);
    if (ended == pid || (ended < 0 && errno != EINTR)) break;
  }
  result.seconds = Seconds() - start;
  if (pidDescriptor >= 0) close(pidDescriptor);
  result.peakKilobytes = usage.ru_maxrss;
  // A child ended by a signal keeps exitStatus at -1.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  // A child that manages to exit with 0 just before the kill lands still does not count as a
  // success.
  result.exitedZero = result.exitStatus == 0 && !killed;
  return result;
}

RunResult Run(const std::vector<std::string>& argv, const std::string& cwd,
              const Redirection& io, double capSeconds, bool stoppable) {
  const double start = Seconds();
  return Finish(Start(argv, cwd, io), start, capSeconds, stoppable);
}

RunResult RunMeasured(const std::vector<std::string>& argv, const std::string& cwd,
                      const Redirection& io, double capSeconds, bool stoppable,
                      bool sampleMemory) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return RunResult{};
  // The write end, and only it, passes to the spawner.
  fcntl(report[1], F_SETFD, 0);
  // The link resolves in the forked child, which still runs the bench's binary, so neither cwd nor
  // PATH matters.
  std::vector<std::string> spawned = {"/proc/self/exe", "--spawn", std::to_string(report[1])};
  if (sampleMemory) spawned.push_back("--sample");
  spawned.insert(spawned.end(), argv.begin(), argv.end());
  const double start = Seconds();
  const pid_t pid = Start(spawned, cwd, io);
  // While the bench held a write end, the read below could not see end of file from a spawner that
  // died without reporting.
  close(report[1]);
  // Waiting before reading cannot block the spawner, as its one short line fits in the pipe.
  RunResult result = Finish(pid, start, capSeconds, stoppable);
  char text[64] = {};
  ssize_t got;
  do {
    got = read(report[0], text, sizeof text - 1);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  double seconds = 0;
  long kilobytes = 0, all = 0;
  // A line such as "1.250000000 20480 0" replaces the figures Finish took from the spawner; the
  // exit status stays, since the spawner ends as the program did.
  if (got > 0 && std::sscanf(text, "%lf %ld %ld", &seconds, &kilobytes, &all) == 3) {
    result.seconds = seconds;
    result.peakKilobytes = kilobytes;
    result.allKilobytes = all;
  } else {
    // Cut, or never started: the spawner's own figure would not be the program's.
    result.peakKilobytes = 0;
  }
  return result;
}

int RunSpawner(char** argv) {
  const int report = std::atoi(argv[0]);
  char** program = argv + 1;
  const bool sample = std::strcmp(*program, "--sample") == 0;
  if (sample) ++program;
  const double start = Seconds();
  const pid_t pid = fork();
  if (pid == 0) {
    // The program must not hold the pipe's write end, or the bench would wait for it to close.
    close(report);
    // Killed with the spawner, so that the bench's cap reaches the program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execvp(program[0], program);
    _exit(127);
  }
  if (pid < 0) return 126;
  int status = 0;
  rusage usage{};
  long all = 0;
  if (sample) {
    for (;;) {
      const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
      if (ended == pid || (ended < 0 && errno != EINTR)) break;
      // Keeps the largest sum: samples of 100, 340 and 220 give 340. A peak between two samples
      // goes unseen.
      all = std::max(all, TreeKilobytes(pid));
      Sleep(0.003);
    }
  } else {
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
  }
  const double seconds = Seconds() - start;
  dprintf(report, "%.9f %ld %ld\n", seconds, usage.ru_maxrss, all);
  close(report);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    // The spawner dies by the same signal, so Finish sees the program's own kind of end. The
    // default action is restored first, so that raise is not caught or ignored.
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return 1;
}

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
  // The pipe is drained before waitpid, because a child with more output than the pipe holds would
  // otherwise block and never end. After a failed fork the read meets end of file at once.
  for (;;) {
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  if (pid > 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Output from a program that exits with anything but 0 is dropped, even if complete.
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

std::string FindProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  directories += ":/usr/sbin:/sbin";
  std::size_t from = 0;
  // The last directory has no colon after it, so find's npos is cut to the size. For "a:b" the
  // colon is at 1, then at 3, and from becomes 4, which ends the loop.
  while (from <= directories.size()) {
    const std::size_t colon = std::min(directories.find(':', from), directories.size());
    const std::string directory = directories.substr(from, colon - from);
    from = colon + 1;
    // An empty entry, which a shell takes as the current directory, is skipped.
    if (directory.empty()) continue;
    const std::string candidate = directory + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in progress ends with EINTR and sees the request.
  action.sa_flags = 0;
  // Caught signals return to their default action across exec, so programs started later do not
  // inherit the handler.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool StopRequested() { return stopRequested != 0; }

}  // namespace bench
