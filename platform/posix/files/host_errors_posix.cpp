#include "platform/posix/files/host_errors_posix.h"

#include <cerrno>

namespace platform {
namespace {

struct CriticalCodes {
  std::uint8_t read;
  std::uint8_t write;
  std::uint8_t other;
};

// Bits of the "also means" column.
using Meanings = std::uint8_t;
constexpr Meanings kNothingMore = 0;
constexpr Meanings kPathNotFound = 1 << 0;
constexpr Meanings kNoRoom = 1 << 1;

// Bits of the "refused call" column: the calls for which the error means that the file
// system lacks them.
using Calls = std::uint8_t;
constexpr Calls Bit(RefusableCall call) { return static_cast<Calls>(call); }
constexpr Calls kNoCall = 0;
constexpr Calls kEveryCall = 0xFF;

struct Row {
  int hostError;
  DosError dosError;
  std::optional<CriticalCodes> critical;
  Meanings meanings;
  Calls notSupportedBy;
};

constexpr std::nullopt_t kNoCritical = std::nullopt;

// One row per host error. A missing file is "file not found"; a missing directory on the
// way is found out by the name resolution, and the errors marked "path not found" are
// what it finds there. The DOS error of a critical error is never reported: the
// critical-error handler hears of it instead.
constexpr Row kHostErrors[] = {
    // errno       DOS error                    critical (read, write, other)   also means      refused call
    {ENOENT,       dos_error::fileNotFound,     kNoCritical,                    kPathNotFound,  kNoCall},
    {ENOTDIR,      dos_error::pathNotFound,     kNoCritical,                    kPathNotFound,  kNoCall},
    {ENAMETOOLONG, dos_error::pathNotFound,     kNoCritical,                    kPathNotFound,  kNoCall},
    {ELOOP,        dos_error::pathNotFound,     kNoCritical,                    kPathNotFound,  kNoCall},
    {EMFILE,       dos_error::tooManyOpenFiles, kNoCritical,                    kNothingMore,   kNoCall},
    {ENFILE,       dos_error::tooManyOpenFiles, kNoCritical,                    kNothingMore,   kNoCall},
    {EACCES,       dos_error::accessDenied,     kNoCritical,                    kNothingMore,   kNoCall},
    // linkat on a file system without hard links; fchmod where the driver keeps no modes.
    {EPERM,        dos_error::accessDenied,     kNoCritical,                    kNothingMore,
                   Bit(RefusableCall::link) | Bit(RefusableCall::changeMode)},
    // A kernel without O_TMPFILE takes the flag for O_DIRECTORY and finds a directory.
    {EISDIR,       dos_error::accessDenied,     kNoCritical,                    kNothingMore,   Bit(RefusableCall::openUnnamed)},
    {EEXIST,       dos_error::accessDenied,     kNoCritical,                    kNothingMore,   kNoCall},
    {ENOTEMPTY,    dos_error::accessDenied,     kNoCritical,                    kNothingMore,   kNoCall},
    {EBUSY,        dos_error::accessDenied,     kNoCritical,                    kNothingMore,   kNoCall},
    {ETXTBSY,      dos_error::accessDenied,     kNoCritical,                    kNothingMore,   kNoCall},
    // On a create: no room for another directory entry. On a write: the write ends short.
    {ENOSPC,       dos_error::accessDenied,     kNoCritical,                    kNoRoom,        kNoCall},
    {EDQUOT,       dos_error::accessDenied,     kNoCritical,                    kNoRoom,        kNoCall},
    // The file-size limit (SIGXFSZ is ignored, so the write fails with this instead).
    {EFBIG,        dos_error::accessDenied,     kNoCritical,                    kNoRoom,        kNoCall},
    // A directory held open as a path only cannot be synced; that is no failure of the rename.
    {EBADF,        dos_error::invalidHandle,    kNoCritical,                    kNothingMore,   Bit(RefusableCall::syncDirectory)},
    {ENOMEM,       8 /* insufficient memory */, kNoCritical,                    kNothingMore,   kNoCall},
    {EXDEV,        dos_error::notSameDevice,    kNoCritical,                    kNothingMore,   kNoCall},
    {EAGAIN,       dos_error::lockViolation,    kNoCritical,                    kNothingMore,   kNoCall},
    // What a file system answers for a call or a flag it does not have at all.
    {EINVAL,       dos_error::invalidFunction,  kNoCritical,                    kNothingMore,   kEveryCall},
    {ENOSYS,       dos_error::invalidFunction,  kNoCritical,                    kNothingMore,   kEveryCall},
    {EOPNOTSUPP,   dos_error::invalidFunction,  kNoCritical,                    kNothingMore,   kEveryCall},
    // The critical errors.
    {EROFS,        dos_error::invalidFunction,  CriticalCodes{0, 0, 0},         kNothingMore,   kNoCall},  // write-protected disk
    {ENXIO,        dos_error::invalidFunction,  CriticalCodes{2, 2, 2},         kNothingMore,   kNoCall},  // drive not ready
    {ENODEV,       dos_error::invalidFunction,  CriticalCodes{2, 2, 2},         kNothingMore,   kNoCall},  // no driver for the device
    {ENOMEDIUM,    dos_error::invalidFunction,  CriticalCodes{2, 2, 2},         kNothingMore,   kNoCall},  // no medium in the drive
    // Read fault, write fault, general failure.
    {EIO,          dos_error::invalidFunction,  CriticalCodes{11, 10, 12},      kNothingMore,   kNoCall},
};

// Every error the table does not name.
constexpr Row kUnknownHostError = {0, dos_error::invalidFunction, kNoCritical, kNothingMore,
                                   kNoCall};

constexpr bool EachErrorOnce() {
  for (std::size_t i = 0; i < std::size(kHostErrors); ++i) {
    for (std::size_t j = i + 1; j < std::size(kHostErrors); ++j) {
      if (kHostErrors[i].hostError == kHostErrors[j].hostError) return false;
    }
  }
  return true;
}
// Two names of one number (EWOULDBLOCK and EAGAIN, ENOTSUP and EOPNOTSUPP) are one row.
static_assert(EachErrorOnce(), "a host error has two rows");

const Row& RowOf(int hostError) {
  for (const Row& row : kHostErrors) {
    if (row.hostError == hostError) return row;
  }
  return kUnknownHostError;
}

}  // namespace

DosError DosErrorForHost(int hostError) { return RowOf(hostError).dosError; }

std::optional<std::uint8_t> CriticalCodeForHost(int hostError, HostTransfer transfer) {
  const std::optional<CriticalCodes>& codes = RowOf(hostError).critical;
  if (!codes) return std::nullopt;
  switch (transfer) {
    case HostTransfer::read:
      return codes->read;
    case HostTransfer::write:
      return codes->write;
    case HostTransfer::other:
      return codes->other;
  }
  return std::nullopt;
}

bool MeansPathNotFound(int hostError) {
  return (RowOf(hostError).meanings & kPathNotFound) != 0;
}

bool MeansNoRoom(int hostError) { return (RowOf(hostError).meanings & kNoRoom) != 0; }

bool MeansNotSupported(int hostError, RefusableCall call) {
  return (RowOf(hostError).notSupportedBy & Bit(call)) != 0;
}

}  // namespace platform
