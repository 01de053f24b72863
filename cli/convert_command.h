// `labelconv convert [OPTIONS] SOURCE [TARGET]`: converts a directory of version 2 files
// (or a tree of them, or one file) without a dialogue, one line per file on standard
// output, for scripts.
#pragma once

#include "platform/dos_files.h"

/// The command, as a row of the subcommand table runs it (argv[0] is "convert").
/// Returns the exit code; a cancelling signal ends the process as that signal does,
/// after the summary.
int RunConvertCommand(platform::DosFiles& files, int argc, char** argv);
