/*
 * Keeps a fixed table of slots that ties DOS handles to host descriptors, and carries whole
 * transfers over descriptors. A slot is free exactly while its fd is negative: Adopt fills the
 * first free one, Find maps a handle back to it, and Release empties it. The transfer functions
 * take a bare descriptor and leave the table alone, adding to transferred after each system call
 * so that the count also holds after a failure.
 */
#include "platform/posix/files/open_files_posix.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/files/host_calls_posix.h"
#include "platform/posix/files/host_errors_posix.h"

namespace platform {

OpenFile* OpenFiles::Adopt(int fd, int access, std::int16_t& handle) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (files_[i].fd >= 0) continue;
    files_[i] = OpenFile{};
    files_[i].fd = fd;
    files_[i].access = access;
    // Slot 0 gives handle 5 and slot 249 gives 254.
    handle = static_cast<std::int16_t>(kFirstHandle + i);
    return &files_[i];
  }
  return nullptr;
}

OpenFile* OpenFiles::Find(std::int16_t handle) {
  if (handle < kFirstHandle) return nullptr;
  const auto index = static_cast<std::size_t>(handle - kFirstHandle);
  if (index >= files_.size() || files_[index].fd < 0) return nullptr;
  return &files_[index];
}

OpenFile OpenFiles::Release(std::int16_t handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return OpenFile{};
  // The move only copies fd, so the slot would still count as open without the reset that follows.
  OpenFile released = std::move(*file);
  *file = OpenFile{};
  return released;
}

int ReadFully(int fd, void* buffer, std::size_t count, std::size_t& transferred) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  transferred = 0;
  while (transferred < count) {
    const ssize_t got =
        RetryOnSignal([&] { return read(fd, bytes + transferred, count - transferred); });
    if (got < 0) return errno;
    if (got == 0) break;  // the end of the file
    transferred += static_cast<std::size_t>(got);
  }
  return 0;
}

int WriteFully(int fd, const void* buffer, std::size_t count, std::size_t& transferred) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  transferred = 0;
  while (transferred < count) {
    const ssize_t put =
        RetryOnSignal([&] { return write(fd, bytes + transferred, count - transferred); });
    if (put < 0) {
      // The result is then 0, so only transferred below count tells the caller of it.
      if (MeansNoRoom(errno)) break;
      return errno;
    }
    if (put == 0) break;
    transferred += static_cast<std::size_t>(put);
  }
  return 0;
}

int WriteVectorFully(int fd, std::span<iovec> pieces, std::size_t& transferred) {
  transferred = 0;
  std::size_t next = 0;
  while (next < pieces.size()) {
    // writev refuses more than IOV_MAX pieces in one call, so a longer list goes out in batches.
    const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
    const ssize_t put = RetryOnSignal([&] { return writev(fd, pieces.data() + next, count); });
    if (put < 0) {
      if (MeansNoRoom(errno)) break;
      return errno;
    }
    if (put == 0) break;
    transferred += static_cast<std::size_t>(put);
    // Past the pieces written whole; one written in part goes on where it stopped.
    for (auto left = static_cast<std::size_t>(put); left > 0;) {
      // With pieces of 10 and 20 bytes and 14 written, the first is passed and the second keeps
      // its last 16.
      iovec& piece = pieces[next];
      if (left < piece.iov_len) {
        piece.iov_base = static_cast<char*>(piece.iov_base) + left;
        piece.iov_len -= left;
        break;
      }
      left -= piece.iov_len;
      ++next;
    }
  }
  return 0;
}

int CloseDescriptor(int fd) {
  // On Linux the descriptor is released even when close reports EINTR.
  if (close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

}  // namespace platform
