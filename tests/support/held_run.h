// The real program run under strace with one system call held (strace's delay
// injection), while an inotify watch on a directory waits for the moment to act: the
// window between two of the program's steps opened wide every time, for another program
// to step in or for a kill to land in it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_run.h"

namespace test {

/// Why a held run cannot be made here ("" when it can): strace is missing, or may not
/// trace.
std::string MissingForHeldRun();

struct HeldRun {
  /// The system call to hold and how, as strace's -e inject= takes it after the name:
  /// "linkat:delay_enter=1000000:when=2" holds the second linkat for a second.
  std::string hold;
  /// When set, only the calls that name this path, or a descriptor open on it, are held
  /// and counted by when= (strace -P): "close:delay_exit=1000000:when=1" with a file's
  /// path holds the close of that file, however many other files were closed before.
  std::string path;
  /// The directory to watch and the events (IN_CREATE, IN_MOVED_TO, ...) that count;
  /// empty for none (a hold that delivers a signal needs no one to act).
  std::string watch;
  unsigned events = 0;
  /// The first event on a name for which this is true (empty: any name) runs act, once,
  /// with the program's process id; the program goes on afterwards unless act ends it.
  std::function<bool(std::string_view)> matches;
  /// When set, act waits as well until the program's standard output holds this text
  /// (a worker's event may come before the lines that its parent prints for the files
  /// before it).
  std::string afterOutput;
  std::function<void(pid_t)> act;
  /// The program's child processes are traced and held too, each counting its own calls
  /// for when=.
  bool followForks = false;
};

/// Runs the program with args in cwd under strace, feeding it input, and waits for it
/// to end. acted tells whether act ran.
ProgramRun RunHeld(const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& input, const HeldRun& held, bool& acted);

}  // namespace test
