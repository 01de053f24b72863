// A stand-in for the host's refusable system calls that passes every call to the kernel
// and refuses chosen ones with a chosen errno, as a file system that lacks them would;
// it counts the calls of each kind, so a test can tell what the host learned.
#pragma once

#include <array>
#include <cstddef>

#include "platform/posix/files/host_calls_posix.h"

namespace test {

enum class HostCall {
  openUnnamed,
  linkUnnamed,
  renameNoReplace,
  rename,
  link,
  unlink,
  changeMode,
  sync,
  syncFileSystem,
  startWriteback,
};
inline constexpr std::size_t kHostCallKinds = 10;

class FaultHostCalls final : public platform::HostCalls {
 public:
  /// Every call of this kind after `skip` more fails with hostError (0: none fails any
  /// more).
  void Refuse(HostCall call, int hostError, int skip = 0) {
    refusals_[Index(call)] = hostError;
    skips_[Index(call)] = skip;
  }
  /// How many calls of this kind were made, refused ones included.
  int Count(HostCall call) const { return counts_[Index(call)]; }

  int OpenUnnamed(int directory, mode_t mode) override;
  int LinkUnnamed(int fd, int directory, const char* name) override;
  int RenameNoReplace(int fromDirectory, const char* from, int toDirectory,
                      const char* to) override;
  int Rename(int fromDirectory, const char* from, int toDirectory, const char* to) override;
  int Link(int fromDirectory, const char* from, int toDirectory, const char* to) override;
  int Unlink(int directory, const char* name) override;
  int ChangeMode(int fd, mode_t mode) override;
  int Sync(int fd) override;
  int SyncFileSystem(int fd) override;
  int StartWriteback(int fd) override;

 private:
  static std::size_t Index(HostCall call) { return static_cast<std::size_t>(call); }
  // True when this call is to fail: errno is set.
  bool Refused(HostCall call);

  std::array<int, kHostCallKinds> refusals_{};
  std::array<int, kHostCallKinds> skips_{};
  std::array<int, kHostCallKinds> counts_{};
  platform::HostCalls& kernel_ = platform::KernelCalls();
};

}  // namespace test
