/*
 * Each override asks Refused first: on true it returns -1 with errno already set and the kernel is
 * not called, otherwise it passes its arguments on unchanged and returns the kernel's result.
 * Refusals, skips and counts share one index, the HostCall value, so each kind is steered
 * separately.
 */
#include "support/fault_host_calls.h"

#include <cerrno>

namespace test {

// Skips are used up only while an errno is set for the kind. After Refuse(HostCall::link, EPERM,
// 2), the first two links lower the skip from 2 to 0 and go through; the third and later ones fail
// with EPERM.
bool FaultHostCalls::Refused(HostCall call) {
  ++counts_[Index(call)];
  if (refusals_[Index(call)] == 0) return false;
  if (skips_[Index(call)] > 0) {
    --skips_[Index(call)];
    return false;
  }
  errno = refusals_[Index(call)];
  return true;
}

int FaultHostCalls::OpenUnnamed(int directory, mode_t mode) {
  return Refused(HostCall::openUnnamed) ? -1 : kernel_.OpenUnnamed(directory, mode);
}

int FaultHostCalls::LinkUnnamed(int fd, int directory, const char* name) {
  return Refused(HostCall::linkUnnamed) ? -1 : kernel_.LinkUnnamed(fd, directory, name);
}

int FaultHostCalls::RenameNoReplace(int fromDirectory, const char* from, int toDirectory,
                                    const char* to) {
  return Refused(HostCall::renameNoReplace)
             ? -1
             : kernel_.RenameNoReplace(fromDirectory, from, toDirectory, to);
}

int FaultHostCalls::Rename(int fromDirectory, const char* from, int toDirectory, const char* to) {
  return Refused(HostCall::rename) ? -1 : kernel_.Rename(fromDirectory, from, toDirectory, to);
}

int FaultHostCalls::Link(int fromDirectory, const char* from, int toDirectory, const char* to) {
  return Refused(HostCall::link) ? -1 : kernel_.Link(fromDirectory, from, toDirectory, to);
}

int FaultHostCalls::Unlink(int directory, const char* name) {
  return Refused(HostCall::unlink) ? -1 : kernel_.Unlink(directory, name);
}

int FaultHostCalls::ChangeMode(int fd, mode_t mode) {
  return Refused(HostCall::changeMode) ? -1 : kernel_.ChangeMode(fd, mode);
}

int FaultHostCalls::Sync(int fd) { return Refused(HostCall::sync) ? -1 : kernel_.Sync(fd); }

int FaultHostCalls::StartWriteback(int fd) {
  return Refused(HostCall::startWriteback) ? -1 : kernel_.StartWriteback(fd);
}

int FaultHostCalls::SyncFileSystem(int fd) {
  return Refused(HostCall::syncFileSystem) ? -1 : kernel_.SyncFileSystem(fd);
}

}  // namespace test
