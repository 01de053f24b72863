// A fresh file system of a chosen kind, made in an image file and mounted for one test:
// FAT12, FAT16 and FAT32 through fusefat, exFAT through exfat-fuse on a loop device,
// NTFS through ntfs-3g, ext4 on a loop device, and tmpfs. Everything it sets up (the
// mount, the driver's process, the loop device, the image) is undone when the object
// goes, however the test ends; what a killed test run left behind is cleared by the next
// one.
#pragma once

#include <sys/types.h>

#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test {

enum class FileSystem { fat12, fat16, fat32, exfat, ntfs, ext4, tmpfs };

/// The name tests show for the file system: "FAT12", "exFAT", "NTFS", "ext4", ...
const char* FileSystemName(FileSystem kind);
/// The kind's name in a test's parameters.
void PrintTo(FileSystem kind, std::ostream* out);

/// Why images of this kind cannot be made and mounted on this machine (a tool, /dev/fuse,
/// loop devices or the right to mount is missing); "" when they can.
std::string MissingFor(FileSystem kind);

/// What a new file system holds before the test mounts it.
struct ImageSeed {
  /// Directories to make, relative to the file system's root, parents first.
  std::vector<std::string> directories;
  /// Files to write (path relative to the root, bytes).
  std::vector<std::pair<std::string, std::string>> files;
  /// The size of the image (ext4, exFAT, NTFS); 0: a small stick's.
  off_t imageBytes = 0;
};

/// The entries of one directory: each name as the file system spells it, with the file's
/// bytes; a subdirectory is listed with a "/" behind its name and no bytes.
using DirectoryContents = std::map<std::string, std::string>;

/// The entries of a directory reached through the host's own file system; false when it
/// cannot be read.
bool ReadDirectory(const std::string& path, DirectoryContents& contents, std::string& error);

class MountedImage {
 public:
  /// Makes the file system in an image inside a fresh directory of its own, puts the
  /// seed on it the way another system would have written it (FAT through mtools before
  /// the first mount, so the files carry the 8.3 names DOS gives them; the others through
  /// the mount), and leaves it mounted at mountPoint(). nullptr, with the reason in
  /// error, when any step fails.
  /// With `on`, the image and its mount point lie on that mounted image (an ext4 one
  /// whose power is to fail under it) instead of the host's temporary directory.
  static std::unique_ptr<MountedImage> Make(FileSystem kind, const ImageSeed& seed,
                                            std::string& error,
                                            const MountedImage* on = nullptr);
  /// Unmounts (lazily when the mount stays busy), waits for the driver's process to end,
  /// lets the loop device go and removes the directory with the image.
  ~MountedImage();
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  FileSystem kind() const { return kind_; }
  /// The directory that holds the image and the mount point "disk"; a test may keep
  /// files of its own in it, on the host's file system. Absolute, no trailing slash.
  const std::string& directory() const { return directory_; }
  std::string mountPoint() const { return directory_ + "/disk"; }
  bool mounted() const { return mounted_; }

  /// Mounts the image at mountPoint() with a driver process of its own; false, with the
  /// reason, when it does not come up.
  bool Mount(std::string& error);
  /// Unmounts and waits until the driver has written everything and its process has
  /// ended, and the loop device is free; false, with the reason, when that fails.
  bool Unmount(std::string& error);
  /// Options for the driver's next mount (NTFS: added to ntfs-3g's -o, "permissions"
  /// say; ext4: mount(2)'s data). Empty: none.
  void SetMountOptions(std::string options) { options_ = std::move(options); }

  /// ext4 only: the power fails now. What the journal committed stays, nothing else
  /// reaches the image (FS_IOC_SHUTDOWN without a log flush, ext4's own way of testing
  /// this); every later call on the mount fails. False, with the reason, when it cannot.
  /// A FUSE kind: its driver is killed now (SIGKILL), so that only what it has already
  /// handed to the image survives; the mount is let go. With the power of the ext4
  /// image under it failing next, only what the driver brought to the disk stays.
  bool PowerFails(std::string& error);
  /// After PowerFails (ext4): the file system is unmounted, checked and repaired as a
  /// boot would (e2fsck -fy) and mounted again.
  bool Reboot(std::string& error);
  /// PowerFails, then Reboot.
  bool CutPower(std::string& error) { return PowerFails(error) && Reboot(error); }

  /// A directory of the file system (relative to its root, "" for the root), read back
  /// without the driver that the test used, so that none of its caches can hide what
  /// reached the image: FAT through mtools on the unmounted image (names are the long
  /// names where an entry has one), exFAT, NTFS and ext4 through a fresh mount. tmpfs
  /// keeps nothing past its mount and is read where it is mounted. Leaves the image
  /// unmounted, except tmpfs.
  bool ReadBack(const std::string& relative, DirectoryContents& contents, std::string& error);

 private:
  MountedImage(FileSystem kind, std::string directory);
  bool Create(const ImageSeed& seed, std::string& error);
  bool SeedThroughMtools(const ImageSeed& seed, std::string& error);
  bool ReadBackThroughMtools(const std::string& relative, DirectoryContents& contents,
                             std::string& error);
  std::string image() const { return directory_ + "/image"; }

  FileSystem kind_;
  std::string directory_;
  bool mounted_ = false;
  pid_t driver_ = -1;     // the FUSE driver's process, while it runs
  std::string loopDevice_;  // the loop device that carries the image, while attached
  std::string options_;     // for the next mount
};

}  // namespace test
