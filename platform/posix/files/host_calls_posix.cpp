#include "platform/posix/files/host_calls_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace platform {
namespace {

class Kernel final : public HostCalls {
 public:
  int OpenUnnamed(int directory, mode_t mode) override {
    return RetryOnSignal(
        [&] { return openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
  }

  int LinkUnnamed(int fd, int directory, const char* name) override {
    // The descriptor itself names the file where the kernel lets the file's opener do
    // so (or the caller has the capability); else its entry under /proc does, for
    // anyone, at the cost of walking that path. A refusal is taken once for the run.
    if (!emptyPathRefused_) {
      const int linked =
          RetryOnSignal([&] { return linkat(fd, "", directory, name, AT_EMPTY_PATH); });
      if (linked == 0 || errno != ENOENT) return linked;
      if (access("/proc/self/fd", F_OK) != 0) return -1;
      emptyPathRefused_ = true;
    }
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return RetryOnSignal(
        [&] { return linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW); });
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

  int SyncFileSystem(int fd) override {
    return RetryOnSignal([&] { return syncfs(fd); });
  }

  int StartWriteback(int fd) override {
    return RetryOnSignal([&] { return sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); });
  }

 private:
  bool emptyPathRefused_ = false;
};

}  // namespace

HostCalls& KernelCalls() {
  static Kernel kernel;
  return kernel;
}

}  // namespace platform
