/*
 * Runs the show subcommand: the options and operands are parsed first, then show::RunShow gets the
 * operands and a stream whose buffer passes its bytes on to C stdio. The buffer remembers the
 * errno of its first failure. Once the run is over the stream is flushed and that errno is looked
 * at, and a failure there takes precedence over the status RunShow returned.
 */
#include "cli/show_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "platform/code_page.h"
#include "platform/posix/terminal/terminal_width_posix.h"
#include "show/show_files.h"

namespace {

constexpr std::string_view kCommand = "show";

constexpr std::string_view kHelp =
    "Usage: labelconv show [--csv] FILE...\n"
    "\n"
    "Shows what label files hold, Version 2.xx or Version III: the layout of each\n"
    "file, then every label. At a terminal the labels stand side by side, as many as\n"
    "fit its width; into a pipe or a file, one under the other.\n"
    "\n"
    "  --csv       one row per label instead, as CSV in UTF-8 with CR LF row ends:\n"
    "              the file name, the label's number, then one column per line\n"
    "  -h, --help  show this text and exit\n"
    "\n"
    "Exit status: 0 when every file was shown, 1 when any could not be, 2 for a\n"
    "usage error.\n";

// Above 0xFF, so the code cannot equal the letter of a short option.
enum ShowOption { kCsv = 0x101 };

constexpr option kLongOptions[] = {
    {"csv", no_argument, nullptr, kCsv},
};

// Standard output under the show's stream, keeping the errno of the first write that
// failed: the stream itself only knows that one did.
class StandardOutputBuffer : public std::streambuf {
 public:
  /// 0, or the errno of the first failed write or flush.
  int error() const { return error_; }

 protected:
  // No put area is set up, so single characters arrive here and go out through xsputn; the
  // buffering is left to stdio.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    // After a failure nothing more is written, which also keeps error_ at the first errno.
    if (error_ != 0) return 0;
    // Cleared so that a value left by an earlier call is not taken for this failure's; Failed()
    // falls back to EIO when none is set.
    errno = 0;
    if (std::fwrite(bytes, 1, static_cast<std::size_t>(count), stdout) !=
        static_cast<std::size_t>(count)) {
      Failed();
      return 0;
    }
    return count;
  }
  int sync() override {
    if (error_ == 0) {
      errno = 0;
      if (std::fflush(stdout) == EOF) Failed();
    }
    return error_ == 0 ? 0 : -1;
  }

 private:
  void Failed() { error_ = errno != 0 ? errno : EIO; }
  int error_ = 0;
};

}  // namespace

int RunShowCommand(platform::DosFiles& files, int argc, char** argv) {
  bool csv = false;
  std::vector<std::string> operands;
  const auto onOption = [&](int code, const char*) {
    if (code == kCsv) csv = true;
  };
  if (const auto exit = ParseOptions({kCommand, kHelp, "", kLongOptions}, argc, argv, onOption,
                                     operands)) {
    return *exit;
  }
  if (operands.empty()) return UsageError(kCommand, "no FILE given");
  StandardOutputBuffer standardOutput;
  std::ostream out(&standardOutput);
  // The width is 0 for CSV, and also when no column count is known for standard output.
  const show::ShowOutput output{out, std::cerr,
                                csv ? 0 : platform::TerminalColumns(STDOUT_FILENO).value_or(0),
                                platform::HostUsesUtf8()};
  const int status = show::RunShow(operands, csv, files, output);
  // Has to precede the check: bytes still held by stdio may fail only now, as on a full disk.
  out.flush();
  if (standardOutput.error() != 0) return StandardOutputFailed(kCommand, standardOutput.error());
  return status;
}
