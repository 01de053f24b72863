// The DOS file functions over the host's file system.
#pragma once

#include <memory>

#include "platform/dos_files.h"
#include "platform/posix/files/host_calls_posix.h"

namespace platform {

/// The DOS file functions over the host's file system. main makes the one the program
/// uses and hands it to the file services.
std::unique_ptr<DosFiles> MakeHostDosFiles();
/// The same over the system calls given, for tests that refuse some of them.
std::unique_ptr<DosFiles> MakeHostDosFiles(HostCalls& calls);

}  // namespace platform
