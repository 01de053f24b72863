/*
 * Carries out file operations as Linux system calls on open descriptors and on names relative to
 * directory descriptors. RetryOnSignal wraps the calls that do the work, and their int result goes
 * back to the caller. OpenUnnamed and LinkUnnamed form a pair: a file can be filled while nameless
 * and get its name only when complete.
 */
#include "platform/host_calls_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace platform {
namespace {

class Kernel final : public HostCalls {
 public:
  int OpenUnnamed(int directory, mode_t mode) override {
    // Leaving out O_EXCL is what lets LinkUnnamed name the file later. If it is never named, it
    // vanishes with its last descriptor.
    return RetryOnSignal(
        [&] { return openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
  }

  int LinkUnnamed(int fd, int directory, const char* name) override {
    // The descriptor's entry under /proc names the file for anyone; AT_EMPTY_PATH would
    // need a capability the program should not ask for.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // The /proc entry is a symbolic link. Without AT_SYMLINK_FOLLOW, linkat would try to link the
    // entry itself, not the file.
    const int linked = RetryOnSignal(
        [&] { return linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW); });
    // A missing target directory also gives ENOENT, so access tells that case from an absent
    // /proc.
    if (linked != 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) {
      // No /proc mounted: the capability is the only way left.
      return RetryOnSignal([&] { return linkat(fd, "", directory, name, AT_EMPTY_PATH); });
    }
    return linked;
  }

  int RenameNoReplace(int fromDirectory, const char* from, int toDirectory,
                      const char* to) override {
    return RetryOnSignal(
        [&] { return renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE); });
  }

  int Rename(int fromDirectory, const char* from, int toDirectory, const char* to) override {
    return RetryOnSignal([&] { return renameat(fromDirectory, from, toDirectory, to); });
  }

  int Link(int fromDirectory, const char* from, int toDirectory, const char* to) override {
    return RetryOnSignal([&] { return linkat(fromDirectory, from, toDirectory, to, 0); });
  }

  int Unlink(int directory, const char* name) override {
    return RetryOnSignal([&] { return unlinkat(directory, name, 0); });
  }

  int ChangeMode(int fd, mode_t mode) override {
    return RetryOnSignal([&] { return fchmod(fd, mode); });
  }

  int Sync(int fd) override {
    return RetryOnSignal([&] { return fsync(fd); });
  }
};

}  // namespace

HostCalls& KernelCalls() {
  // Built once, on the first call, even when threads race to it.
  static Kernel kernel;
  return kernel;
}

}  // namespace platform
