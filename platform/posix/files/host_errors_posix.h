// What a host error (errno) means to the DOS file functions: the DOS error it becomes,
// the critical error it is, and the few places where it means something more. One
// table decides every answer; each function asks it one question.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos_files.h"

namespace platform {

/// What the host was doing when it failed; an I/O error takes a different
/// critical-error code for each.
enum class HostTransfer { read, write, other };

/// The calls a file system may not have at all. Where one is refused as missing, the
/// file host goes on without it instead of failing.
enum class RefusableCall : std::uint8_t {
  renameNoReplace = 1 << 0,  // renameat2 with RENAME_NOREPLACE
  link = 1 << 1,             // linkat, a second name for a file
  changeMode = 1 << 2,       // fchmod
  sync = 1 << 3,             // fsync of a file
  syncDirectory = 1 << 4,    // fsync of the directory a rename changed
  openUnnamed = 1 << 5,      // openat with O_TMPFILE
};

/// The DOS error code of a host error that is not a critical error; an error the table
/// does not know is "invalid function". ENOENT gives "file not found": whether the
/// directory exists is for the caller to decide.
DosError DosErrorForHost(int hostError);

/// The critical-error code of a host error that counts as a critical error, if it does.
std::optional<std::uint8_t> CriticalCodeForHost(int hostError, HostTransfer transfer);

/// Whether a host error met on a component of a directory part (missing, not a
/// directory, a loop, too long) is what DOS calls "path not found".
bool MeansPathNotFound(int hostError);

/// Whether a host error of a write means there is no room (a full device, a quota, the
/// file-size limit): the write then ends short, without an error, as DOS reports no room.
bool MeansNoRoom(int hostError);

/// Whether a host error of `call` means the file system does not have the call (or the
/// flag), rather than that the call failed.
bool MeansNotSupported(int hostError, RefusableCall call);

}  // namespace platform
