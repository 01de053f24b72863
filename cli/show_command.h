// `labelconv show [--csv] FILE...`: what label files hold, version 2 or version 3, as
// text or as CSV.
#pragma once

#include "platform/dos_files.h"

/// The command, as a row of the subcommand table runs it (argv[0] is "show"). Returns
/// the exit code: 0 when every file was shown, 1 when any could not be, 2 for a usage
/// error.
int RunShowCommand(platform::DosFiles& files, int argc, char** argv);
