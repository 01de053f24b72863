// The conversion driver: the dialogue, the per-file loop, backups and the summary.
#pragma once

#include <string>

#include "platform/dos_files.h"

/// Runs the whole dialogue through the console layer and the file services, which go
/// through `files` (main hands in the host's) for the run; ends the program on every way
/// out. Each typed directory is bound to a drive of `files` when it is typed, and every
/// file of the run is reached through that drive.
[[noreturn]] void RunConversion(platform::DosFiles& files);

/// An empty directory text stays empty; one ending in ":" or "\" is returned unchanged;
/// any other gets "\" appended.
std::string AddPathSeparator(const std::string& directory);
