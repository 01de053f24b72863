// The few system calls of the file host that a file system may refuse, behind one
// interface, so that tests can refuse them at will; and the one helper that continues a
// call interrupted by a signal.
#pragma once

#include <sys/types.h>

#include <cerrno>

namespace platform {

/// Calls `call` again for as long as it fails with EINTR, and returns what it returned
/// otherwise (errno as it left it). Nothing else is retried: EAGAIN is the caller's to
/// handle.
template <typename Call>
auto RetryOnSignal(Call&& call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

/// Each member is one system call and returns what the call returns (-1 with errno set
/// on failure), continued after EINTR. Directories are descriptors; names are host
/// spellings relative to them.
class HostCalls {
 public:
  virtual ~HostCalls() = default;

  /// openat with O_TMPFILE: a new file without a name in the directory, open for
  /// reading and writing. Returns the descriptor.
  virtual int OpenUnnamed(int directory, mode_t mode) = 0;
  /// Gives a file of OpenUnnamed the name `name`; fails with EEXIST when it is taken.
  virtual int LinkUnnamed(int fd, int directory, const char* name) = 0;
  /// renameat2 with RENAME_NOREPLACE.
  virtual int RenameNoReplace(int fromDirectory, const char* from, int toDirectory,
                              const char* to) = 0;
  /// renameat: replaces a file that stands at `to`.
  virtual int Rename(int fromDirectory, const char* from, int toDirectory, const char* to) = 0;
  /// linkat without flags: a second name for a file; fails with EEXIST when it is taken.
  virtual int Link(int fromDirectory, const char* from, int toDirectory, const char* to) = 0;
  /// unlinkat of a file.
  virtual int Unlink(int directory, const char* name) = 0;
  /// fchmod.
  virtual int ChangeMode(int fd, mode_t mode) = 0;
  /// fsync, of a file or of a directory.
  virtual int Sync(int fd) = 0;
  /// syncfs: everything written to the file system of fd, names and all.
  virtual int SyncFileSystem(int fd) = 0;
  /// sync_file_range(SYNC_FILE_RANGE_WRITE) of the whole file: its writeback starts
  /// (its blocks are allocated), without waiting for it.
  virtual int StartWriteback(int fd) = 0;
};

/// The calls as the kernel makes them.
HostCalls& KernelCalls();

}  // namespace platform
