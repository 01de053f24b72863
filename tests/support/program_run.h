// Runs the real program as a child process with redirected standard streams.
#pragma once

#include <cstdint>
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
};

/// Starts program with args in directory cwd, feeds it input on standard input (then
/// closes it), and waits for it to end.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, const std::string& input,
                      const RunOptions& options = {});

/// The lines of a transcript, split at CR LF; a last line without one is kept too.
std::vector<std::string> TranscriptLines(const std::string& out);

/// The labelconv binary under test (from the LABELCONV_BINARY environment variable).
std::string LabelconvBinary();

}  // namespace test
