// Runs the real program as a child process with redirected standard streams.
#pragma once

#include "support/binaries.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test {

struct ProgramRun {
  std::string out;   ///< everything written to standard output
  std::string err;   ///< everything written to standard error
  int exitCode = -1; ///< the exit status, or -1 when a signal ended the child
  int signal = 0;    ///< the signal that ended the child, or 0
};

/// How the child is started, beyond its arguments and input.
struct RunOptions {
  /// The largest file the child may write, in bytes (RLIMIT_FSIZE): a disk that fills up.
  std::optional<std::uint64_t> fileSizeLimit;
  /// The user (and group of that number) the child runs as, when this process is root
  /// and so may become it; otherwise the child runs as this process does. That user runs
  /// a copy of the program in a directory anyone may search (the build tree may not be).
  std::optional<unsigned> user;
  /// Standard output is a pipe whose reader is gone before the child starts, as behind
  /// `| head -1` once head has its line: every write to it fails (EPIPE, or SIGPIPE).
  bool outputReaderGone = false;
};

/// Starts program with args in directory cwd, feeds it input on standard input (then
/// closes it), and waits for it to end. When the child cannot be started, exitCode is
/// 127 and err says what failed.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::string& input,
                      const RunOptions& options = {});

/// One stretch of a dialogue: input to give, then the text the program's output must
/// come to hold before `then` runs (another program changing the files while this one
/// waits for a key) and the next step's input is given. An empty waitFor goes straight
/// on to the next step.
struct RunStep {
  std::string input;
  std::string waitFor;
  std::function<void()> then;
};

/// RunProgram with the input given step by step; standard input is closed after the
/// last step. A text that never shows ends the steps when the output ends, and the later
/// steps' `then` do not run.
ProgramRun RunProgramInSteps(const std::string& program, const std::vector<std::string>& args,
                             const std::string& cwd, const std::vector<RunStep>& steps,
                             const RunOptions& options = {});

/// The lines of a transcript, split at CR LF; a last line without one is kept too.
std::vector<std::string> TranscriptLines(const std::string& out);

/// What the status line of a listed file ends with in a transcript: the text behind the
/// last rewrite of its name padded to 14 ("" when no line shows it).
std::string FinalStatus(const std::string& out, const std::string& name);


}  // namespace test
