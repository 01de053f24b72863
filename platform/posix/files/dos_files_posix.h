// The DOS file functions over the host's file system, and how the host's failures
// become DOS errors there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/dos_files.h"
#include "platform/posix/files/host_calls_posix.h"

namespace platform {

/// The DOS file functions over the host's file system. main makes the one the program
/// uses and hands it to the file services.
std::unique_ptr<DosFiles> MakeHostDosFiles();
/// The same over the system calls given, for tests that refuse some of them.
std::unique_ptr<DosFiles> MakeHostDosFiles(HostCalls& calls);

/// What the host was doing when it failed; an I/O error takes a different
/// critical-error code for each.
enum class HostTransfer { read, write, other };

/// The DOS error code of a host error (errno) that is not a critical error. ENOENT
/// gives "file not found"; whether the directory exists is for the caller to decide.
DosError DosErrorForHost(int hostError);

/// The critical-error code of a host error that counts as a critical error, if it does.
std::optional<std::uint8_t> CriticalCodeForHost(int hostError, HostTransfer transfer);

}  // namespace platform
