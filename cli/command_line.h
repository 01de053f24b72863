// The command line: `labelconv --help | --version`, and subcommands (`labelconv
// convert ...`) from one table. What every subcommand shares lives here too: its option
// parsing (getopt_long, with --help), its messages on standard error, its exit codes.
#pragma once

#include <getopt.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

/// Exit codes of the subcommands.
inline constexpr int kExitSuccess = 0;  ///< every file found was done
inline constexpr int kExitFailure = 1;  ///< a file failed, or none was found
inline constexpr int kExitUsage = 2;    ///< a usage error, or an unusable SOURCE or TARGET

/// One subcommand. run gets the host's file functions (main owns them) and the
/// command's own arguments: argv[0] is its name, options and operands follow.
struct Subcommand {
  std::string_view name;
  int (*run)(platform::DosFiles& files, int argc, char** argv);
  std::string_view summary;  ///< one line for `labelconv --help`
};

/// Every subcommand, in the order `labelconv --help` lists them.
std::span<const Subcommand> Subcommands();

/// Runs `labelconv ARGUMENTS...` (argc > 1): --help, --version, or the subcommand
/// argv[1] names. Returns the exit code. A standard stream the process was started
/// without (closed) is first taken by /dev/null opened for reading, so that no file the
/// command opens takes its number and writes meant for it fail instead.
int RunCommandLine(int argc, char** argv, platform::DosFiles& files);

/// The version line `labelconv --version` prints, with its line end: the version the
/// dialogue's banner shows.
std::string VersionText();

/// The options of one subcommand, for ParseOptions. -h and --help are added to every one.
struct CommandOptions {
  std::string_view command;            ///< "convert"
  std::string_view help;               ///< printed by --help, line ends included
  const char* shortOptions;            ///< as getopt_long takes them, e.g. "nrq"
  std::span<const option> longOptions; ///< without --help and without the closing zero row
};

/// Parses argv (argv[0] the command's name) with getopt_long: onOption gets each
/// option's code (the `val` of its row) and argument; the rest go into operands.
/// Nothing when the command is to go on; otherwise the exit code to end with: 0 after
/// -h or --help (printed on standard output; kExitFailure when that fails, reported by
/// StandardOutputFailed), kExitUsage after an unknown option, an
/// argument given to an option that takes none ("option '--dry-run' takes no
/// argument") or a missing argument (one line on standard error).
std::optional<int> ParseOptions(const CommandOptions& options, int argc, char** argv,
                                const std::function<void(int code, const char* argument)>& onOption,
                                std::vector<std::string>& operands);

/// One line on standard error: "labelconv COMMAND: WHAT: REASON" (no "WHAT: " when what
/// is empty), as platform::PrintableName prints it: a path or a name in it cannot steer
/// the terminal or break the line.
void Complain(std::string_view command, std::string_view what, std::string_view reason);

/// Flushes standard output: 0 when everything written to it so far reached it, else the
/// errno of the first failure (EIO where the system gave none).
int FlushStandardOutput();

/// A standard output that takes no more (a full disk, a closed stream, a pipe whose
/// reader is gone), in the same words for every command: "labelconv COMMAND: standard
/// output: REASON" on standard error, REASON the system's for error. Returns
/// kExitFailure.
int StandardOutputFailed(std::string_view command, int error);

/// A usage error of the command: "labelconv COMMAND: MESSAGE (see labelconv COMMAND
/// --help)" on standard error, MESSAGE as platform::PrintableName prints it. Returns
/// kExitUsage.
int UsageError(std::string_view command, std::string_view message);
