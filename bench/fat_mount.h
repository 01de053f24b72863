// A FAT32 image in a file, mounted read-write through fusefat for as long as the object
// lives: the bench converts and copies on it as on a DOS disk.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace bench {

class FatMount {
 public:
  /// Why no FAT image can be mounted on this machine (no /dev/fuse, no fusefat, ...), or
  /// empty when everything it needs is there.
  static std::string Missing();

  /// Unmounts whatever an earlier bench that was killed left mounted at mountPoint, so
  /// that the work directory can be removed.
  static void Clear(const std::filesystem::path& mountPoint);

  /// Makes an empty FAT32 image of the given size in directory (made anew) and mounts it
  /// at directory/mnt. Mounted() tells whether that worked, Reason() why not.
  FatMount(const std::filesystem::path& directory, int megabytes);
  /// Unmounts, whatever happened meanwhile.
  ~FatMount();
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  const std::filesystem::path& Root() const { return mountPoint_; }

  /// Unmounts and waits for the fusefat process to end (killing it after a while);
  /// false, with Reason() set, when the mount or the process would not go.
  bool Unmount();

 private:
  std::filesystem::path mountPoint_;
  std::filesystem::path log_;
  pid_t fusefat_ = -1;
  bool mounted_ = false;
  std::string reason_;
};

}  // namespace bench
