// The files the host keeps open for the program: DOS handles over host descriptors, and
// the transfers through them.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/posix/files/host_names_posix.h"

namespace platform {

/// A file of CreateNew, until it is committed or discarded.
struct NewFile {
  /// The directory it is to appear in and the name it is to take there (host spelling).
  Directory directory;
  std::string hostName;
  /// The name it has meanwhile; empty for a file without a name (O_TMPFILE).
  std::string tempName;
  /// The permissions it is to have where it takes a free name.
  mode_t mode = 0;
  /// The group it is to have (that of the file it is made like); -1: its maker's.
  gid_t group = static_cast<gid_t>(-1);
  /// It takes the place of a file that stood at the name until just before: its bytes
  /// reach the disk before it takes the name.
  bool syncFirst = false;
  /// The file that stood at the name at the create, held as a path only, which the
  /// commit may replace (no other); -1 when the name was free.
  int seen = -1;
  /// The bytes written to it so far.
  std::size_t written = 0;
};

struct OpenFile {
  int fd = -1;
  int access = 0;  // 0 read, 1 write, 2 both
  // Opened for writing on a read-only file system: every write meets the protection.
  bool writeProtected = false;
  std::unique_ptr<NewFile> newFile;
};

class OpenFiles {
 public:
  /// The handles given out: 5 and up (0 to 4 are the standard handles). DOS gives 20 by
  /// default; 250 is plenty.
  static constexpr std::int16_t kFirstHandle = 5;
  static constexpr std::size_t kMostOpenFiles = 250;

  /// Gives the descriptor a handle: the file behind it, or null when every handle is in
  /// use (the descriptor is then the caller's to close).
  OpenFile* Adopt(int fd, int access, std::int16_t& handle);
  /// The file behind a handle, or null when the handle is not open.
  OpenFile* Find(std::int16_t handle);
  /// Frees the handle and returns what it held; the descriptor is the caller's to close.
  OpenFile Release(std::int16_t handle);

 private:
  std::array<OpenFile, kMostOpenFiles> files_{};
};

/// Reads until count bytes have come or the file ends, continuing short transfers.
/// Returns 0, or the host error that ended it (transferred counts what came before).
int ReadFully(int fd, void* buffer, std::size_t count, std::size_t& transferred);
/// Writes count bytes, continuing short transfers; a full device or a file-size limit
/// ends it short without an error, as DOS reports no room. Returns 0 or the host error.
int WriteFully(int fd, const void* buffer, std::size_t count, std::size_t& transferred);
/// WriteFully for pieces that lie apart, in as few system calls as the system takes
/// them in; the pieces are advanced past what a short transfer wrote.
int WriteVectorFully(int fd, std::span<iovec> pieces, std::size_t& transferred);
/// Closes a descriptor: 0, or the host error. The descriptor is gone either way; an
/// interrupted close is not repeated.
int CloseDescriptor(int fd);

}  // namespace platform
