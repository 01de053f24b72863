/*
 * Makes a FAT32 image in a file, mounts it through a fusefat child process and takes both down
 * again. The constructor clears an old mount, makes the image, formats it, starts fusefat and then
 * polls the kernel's mount table until the mount shows up; each failing step stores a reason and
 * returns, leaving the object unmounted. Unmounting goes the other way: first the mount, then the
 * wait for the process. The table decides whether a mount is there, not the exit status of the
 * unmounting command.
 */
#include "bench/fat_mount.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "bench/data_sets.h"
#include "bench/process.h"

namespace bench {

namespace {

// Whether path is a mount point, from the kernel's table rather than a stat, which a
// FUSE daemon that is gone or stuck would answer with an error or not at all.
bool IsMountPoint(const fs::path& path) {
  std::error_code error;
  // Only the parent is resolved, because resolving the whole path would stat the mount point
  // itself. The table holds resolved paths, so a parent reached through a symbolic link would not
  // match otherwise.
  const fs::path parent = fs::canonical(fs::absolute(path).parent_path(), error);
  if (error) return false;
  const std::string wanted = (parent / path.filename()).string();
  std::istringstream table(ReadFile("/proc/self/mountinfo"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parentId, device, root, mountPoint;
    if (!(fields >> id >> parentId >> device >> root >> mountPoint)) continue;
    // The table writes blanks, tabs, newlines and backslashes as octal escapes.
    std::string decoded;
    for (std::size_t i = 0; i < mountPoint.size(); ++i) {
      // A blank stands in the table as \040: octal 40 is 32, the code of a blank. Skipping three
      // more characters steps over the digits.
      if (mountPoint[i] == '\\' && i + 3 < mountPoint.size()) {
        decoded += static_cast<char>(std::stoi(mountPoint.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        decoded += mountPoint[i];
      }
    }
    if (decoded == wanted) return true;
  }
  return false;
}

std::string FuseUnmounter() {
  std::string program = FindProgram("fusermount");
  return program.empty() ? FindProgram("fusermount3") : program;
}

// Unmounts at mountPoint, lazily when the mount stays busy; true when it is gone.
bool UnmountAt(const fs::path& mountPoint) {
  const std::string unmounter = FuseUnmounter();
  if (unmounter.empty()) return !IsMountPoint(mountPoint);
  // Up to 20 tries with a tenth of a second between them, since a mount can stay busy for a moment
  // after its last user has ended. The table is read again before each try.
  for (int attempt = 0; attempt < 20 && IsMountPoint(mountPoint); ++attempt) {
    if (attempt > 0) Sleep(0.1);
    Run({unmounter, "-u", mountPoint.string()}, "/", {}, 10, false);
  }
  if (IsMountPoint(mountPoint)) {
    Run({unmounter, "-u", "-z", mountPoint.string()}, "/", {}, 10, false);
  }
  return !IsMountPoint(mountPoint);
}

std::string LastLine(const fs::path& log) {
  std::istringstream text(ReadFile(log));
  std::string last;
  for (std::string line; std::getline(text, line);) {
    if (!line.empty()) last = line;
  }
  return last.empty() ? "no message" : last;
}

}  // namespace

std::string FatMount::Missing() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    // Saved at once, because later library calls may change errno.
    const int error = errno;
    return error == ENOENT ? "there is no /dev/fuse"
                           : std::string("/dev/fuse: ") + std::strerror(error);
  }
  if (FindProgram("fusefat").empty()) return "fusefat is not installed";
  if (FindProgram("mkfs.vfat").empty()) return "mkfs.vfat is not installed";
  if (FuseUnmounter().empty()) return "fusermount is not installed";
  return {};
}

void FatMount::Clear(const fs::path& mountPoint) {
  if (IsMountPoint(mountPoint)) UnmountAt(mountPoint);
}

FatMount::FatMount(const fs::path& directory, int megabytes)
    : mountPoint_(directory / "mnt"), log_(directory / "fusefat.log") {
  std::error_code error;
  // Has to come before the removal, which would otherwise go into the old mount and delete what is
  // on it.
  Clear(mountPoint_);
  fs::remove_all(directory, error);
  fs::create_directories(mountPoint_, error);
  if (error) {
    reason_ = "cannot make " + mountPoint_.string() + ": " + error.message();
    return;
  }
  const fs::path image = directory / "fat.img";
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // The shift turns megabytes into bytes: 64 becomes 67,108,864. ftruncate only sets the length,
  // so the image takes up disk space as it is written to.
  const bool sized = fd >= 0 && ftruncate(fd, static_cast<off_t>(megabytes) << 20) == 0;
  if (fd >= 0) close(fd);
  if (!sized) {
    reason_ = "cannot make the image " + image.string();
    return;
  }
  const Redirection quiet{"/dev/null", log_.string(), log_.string()};
  if (!Run({FindProgram("mkfs.vfat"), "-F", "32", image.string()}, directory.string(), quiet,
           60)
           .exitedZero) {
    reason_ = "mkfs.vfat failed: " + LastLine(log_);
    return;
  }
  // In the foreground, so that the bench can wait for the process once it unmounts.
  fusefat_ = Start({FindProgram("fusefat"), "-f", "-o", "rw+", image.string(),
                    mountPoint_.string()},
                   directory.string(), quiet, true);
  if (fusefat_ < 0) {
    reason_ = "cannot start fusefat";
    return;
  }
  const double start = Seconds();
  // The child is polled as well as the table, so a fusefat that exits early is reported with its
  // own last message instead of after the full wait.
  while (!IsMountPoint(mountPoint_) && Seconds() - start < 10 && !StopRequested()) {
    int status = 0;
    if (waitpid(fusefat_, &status, WNOHANG) == fusefat_) {
      // waitpid has reaped the process, so its number must not be waited for again when the object
      // goes.
      fusefat_ = -1;
      reason_ = "fusefat did not mount the image: " + LastLine(log_);
      return;
    }
    Sleep(0.01);
  }
  mounted_ = IsMountPoint(mountPoint_);
  if (!mounted_) {
    reason_ = "fusefat did not mount the image within 10 s";
    Unmount();
  }
}

FatMount::~FatMount() { Unmount(); }

bool FatMount::Unmount() {
  bool clean = true;
  // The table is asked too, because the mount may have appeared after the constructor gave up on
  // it.
  if (mounted_ || IsMountPoint(mountPoint_)) {
    mounted_ = !UnmountAt(mountPoint_);
    if (mounted_) {
      reason_ = "the mount at " + mountPoint_.string() + " would not go";
      clean = false;
    }
  }
  if (fusefat_ > 0) {
    // The unmount ends the process; one that hangs on is killed at the cap.
    const RunResult ended = Finish(fusefat_, Seconds(), 10, false);
    fusefat_ = -1;
    if (ended.cut) {
      reason_ = "fusefat did not end after the unmount and was killed";
      clean = false;
    }
  }
  return clean;
}

}  // namespace bench
