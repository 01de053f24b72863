// Running the programs the bench measures: a child with its standard streams redirected,
// timed from before the fork to the end of the wait, killed at a cap, and stopped when the
// bench itself is asked to stop.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

/// Seconds on the monotonic clock.
double Seconds();
void Sleep(double seconds);

/// Where a child's standard streams go; an empty errors leaves standard error the bench's.
struct Redirection {
  std::string input = "/dev/null";
  std::string output = "/dev/null";
  std::string errors;
};

struct RunResult {
  double seconds = 0;        // from before the fork to the end of the wait
  long peakKilobytes = 0;    // the child's peak resident memory (ru_maxrss)
  // With sampling: the largest proportional set size (Pss) of the child and all its
  // descendants together seen at any sample; 0 when not sampled.
  long allKilobytes = 0;
  bool exitedZero = false;
  int exitStatus = -1;       // the exit status, or -1 when it did not exit
  bool cut = false;          // killed at the cap
  bool interrupted = false;  // killed because the bench was asked to stop
};

/// Starts argv (argv[0] searched in PATH) in directory cwd; -1 when it cannot. With
/// ownGroup the child leads a process group of its own, so that a Ctrl-C at the terminal
/// reaches the bench and not the child.
pid_t Start(const std::vector<std::string>& argv, const std::string& cwd,
            const Redirection& io, bool ownGroup = false);

/// Waits for the child pid started at time start (Seconds()); kills it when capSeconds
/// (0: none) have passed since start, or, when stoppable, as soon as the bench is asked
/// to stop (cleaning up after that request is not stoppable).
RunResult Finish(pid_t pid, double start, double capSeconds, bool stoppable = true);

/// Start and Finish in one.
RunResult Run(const std::vector<std::string>& argv, const std::string& cwd,
              const Redirection& io, double capSeconds = 0, bool stoppable = true);

/// Run for a program whose time and peak memory the bench reports. A forked child's peak
/// memory counts what the bench itself held when it forked (Linux keeps the larger of
/// the two across exec), so the program is started by a small spawner instead: the
/// bench's own binary, executed afresh, forks it, waits for it and reports its time
/// (from its fork to the end of its wait) and its ru_maxrss. Killing the spawner at the
/// cap kills the program with it.
/// With sampleMemory the spawner also adds up, every few milliseconds, the proportional
/// set sizes of the program and of every process below it (shared pages counted once,
/// in shares): the memory of all its workers together. The sampling takes a little CPU
/// beside the program, so it is for runs that are not timed.
RunResult RunMeasured(const std::vector<std::string>& argv, const std::string& cwd,
                      const Redirection& io, double capSeconds = 0, bool stoppable = true,
                      bool sampleMemory = false);

/// The spawner's side, when the bench was started as `labelconv_bench --spawn FD
/// [--sample] PROGRAM ARGS...`: runs PROGRAM, writes "seconds kilobytes all" to
/// descriptor FD, and ends as PROGRAM ended. argv holds FD, the flag, PROGRAM and ARGS.
int RunSpawner(char** argv);

/// Runs argv with standard input and error /dev/null and hands back what it wrote to
/// standard output; empty on any failure.
std::string Capture(const std::vector<std::string>& argv);

/// The full name of program: searched in PATH, then in /usr/sbin and /sbin (where
/// mkfs.vfat lives and a user's PATH may not reach); empty when not found.
std::string FindProgram(const std::string& program);

/// Makes SIGINT, SIGTERM and SIGHUP ask the bench to stop rather than end it at once, so
/// that it kills its children, unmounts what it mounted and removes its files.
void CatchStopSignals();
bool StopRequested();

}  // namespace bench
