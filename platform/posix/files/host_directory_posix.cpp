/*
 * Holds one host directory by descriptor and answers questions about it with calls made relative
 * to that descriptor. Open, OpenIn and ReachIn get a descriptor and pass it to Adopt, which checks
 * it and records device and inode; only then do they set the path, and MakeIn ends in one of the
 * last two. SameAs and Holds compare those recorded numbers and, since some file systems give one
 * directory several inodes, the listed paths too. The listed path is a cache that Adopt clears and
 * that is filled either from the parent or at the first ListedPath call.
 */
#include "platform/posix/files/host_directory_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/dos_names.h"
#include "platform/posix/files/descriptor_posix.h"
#include "platform/posix/files/host_names_posix.h"
#include "platform/posix/files/listed_path_posix.h"

using platform::Descriptor;

namespace {

// True when `outer` ("/" or "/a/b") is a leading part of `inner`, component by component.
bool LeadsTo(const std::string& outer, const std::string& inner) {
  if (outer.empty() || inner.empty()) return false;
  // The root needs its own answer: for "/" and "/a" the test below would look at inner[1], which
  // is 'a' and not '/'.
  if (outer == "/") return true;
  // The character after the match must end a component: "/a/b" leads to "/a/b/c", where inner[4]
  // is '/', but not to "/a/bc", where it is 'c'.
  return inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || inner[outer.size()] == '/');
}

}  // namespace

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

HostDirectory::~HostDirectory() {
  if (fd_ >= 0) close(fd_);
}

HostDirectory::HostDirectory(HostDirectory&& other) noexcept
    : fd_(other.fd_),
      readable_(other.readable_),
      device_(other.device_),
      inode_(other.inode_),
      path_(std::move(other.path_)),
      listedKnown_(other.listedKnown_),
      listedPath_(std::move(other.listedPath_)) {
  // Without this both objects would close the same descriptor.
  other.fd_ = -1;
}

HostDirectory& HostDirectory::operator=(HostDirectory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    readable_ = other.readable_;
    device_ = other.device_;
    inode_ = other.inode_;
    path_ = std::move(other.path_);
    listedKnown_ = other.listedKnown_;
    listedPath_ = std::move(other.listedPath_);
    other.fd_ = -1;
  }
  return *this;
}

// Owns fd from the call on: it is either kept or closed. The directory held before is let go only
// after the new one has passed both checks, so a failure leaves the object as it was. The caller
// sets path_ afterwards.
int HostDirectory::Adopt(int fd, bool readable) {
  if (fd < 0) return errno;
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    close(fd);
    return error;
  }
  if (!S_ISDIR(status.st_mode)) {
    close(fd);
    return ENOTDIR;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  readable_ = readable;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  listedKnown_ = false;
  listedPath_.clear();
  return 0;
}

int HostDirectory::Open(const std::string& path) {
  bool readable = true;
  const int fd = platform::OpenDirectoryAt(AT_FDCWD, path.c_str(), 0, readable);
  const int error = Adopt(fd, readable);
  if (error == 0) path_ = path;
  return error;
}

int HostDirectory::OpenIn(const HostDirectory& parent, const std::string& name) {
  bool readable = true;
  const int fd = platform::OpenDirectoryAt(parent.fd_, name.c_str(), O_NOFOLLOW, readable);
  const int error = Adopt(fd, readable);
  if (error != 0) return error;
  path_ = JoinPath(parent.path_, name);
  const std::string& above = parent.ListedPath();
  // An unknown path above stays unknown here; joining the name to "" would give a bare name that
  // looks like an answer.
  listedPath_ = above.empty() ? "" : JoinPath(above, name);
  listedKnown_ = true;
  return 0;
}

int HostDirectory::ReachIn(const HostDirectory& parent, const std::string& name) {
  bool readable = true;
  const int fd = platform::OpenDirectoryAt(parent.fd_, name.c_str(), 0, readable);
  const int error = Adopt(fd, readable);
  if (error != 0) return error;
  path_ = JoinPath(parent.path_, name);
  const std::string& above = parent.ListedPath();
  // Empty means unknown in ListedPath but the root in the argument of ResolveListed, so the
  // unknown case is sorted out first.
  listedPath_ = above.empty() ? ""
                              : platform::ResolveListed(parent.fd_, above == "/" ? "" : above, name);
  listedKnown_ = true;
  return 0;
}

int HostDirectory::MakeIn(const HostDirectory& parent, const std::string& name) {
  // Making it without looking first leaves no gap in which another program could create the name
  // between the look and the call.
  if (mkdirat(parent.fd_, name.c_str(), 0777) == 0) {
    // Made under this very spelling: it is listed so.
    return OpenIn(parent, name);
  }
  if (errno != EEXIST) return errno;
  // What stood there already may be a link to a directory the user made on purpose.
  return ReachIn(parent, name);
}

const std::string& HostDirectory::ListedPath() const {
  if (!listedKnown_ && fd_ >= 0) {
    listedPath_ = platform::ListedPathOf(path_);
    // An empty result is remembered too, so a path that cannot be told is not worked out again.
    listedKnown_ = true;
  }
  return listedPath_;
}

bool HostDirectory::SameAs(const HostDirectory& other) const {
  if (fd_ < 0 || other.fd_ < 0 || device_ != other.device_) return false;
  if (inode_ == other.inode_) return true;
  const std::string& mine = ListedPath();
  // Two unknown paths are both empty and must not count as equal.
  return !mine.empty() && mine == other.ListedPath();
}

bool HostDirectory::Holds(const HostDirectory& inner) const {
  if (SameAs(inner) || LeadsTo(ListedPath(), inner.ListedPath())) return true;
  if (fd_ < 0 || inner.fd_ < 0) return false;
  // The walk replaces its descriptor at each step, so it starts from a duplicate and inner keeps
  // its own.
  Descriptor at(fcntl(inner.fd_, F_DUPFD_CLOEXEC, 0));
  struct stat here {};
  if (at.get() < 0 || fstat(at.get(), &here) != 0) return false;
  for (;;) {
    Descriptor up(openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (up.get() < 0 || fstat(up.get(), &above) != 0) return false;
    // At the root ".." leads back to the same directory, which ends the loop. A root that is this
    // directory is still found, one step earlier, when it is reached from its child.
    if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) return false;  // the root
    if (above.st_dev == device_ && above.st_ino == inode_) return true;
    at.Reset(up.Release());
    here = above;
  }
}

std::string HostDirectory::ListedName(const std::string& name) const {
  return fd_ >= 0 ? platform::ListedNameIn(fd_, name) : name;
}

int HostDirectory::StatusOf(const std::string& name, struct stat& status) const {
  return fstatat(fd_, name.c_str(), &status, 0) == 0 ? 0 : errno;
}

int HostDirectory::MayWrite() const {
  // AT_EACCESS asks with the effective user and group, by which the kernel judges the later calls;
  // the default would be the real ones.
  return faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int HostDirectory::Subdirectories(std::vector<std::string>& names) const {
  names.clear();
  const int error = platform::ListEntries(fd_, [&](const dirent& entry) {
    const std::string_view name = entry.d_name;
    if (name == "." || name == "..") return;
    bool directory = entry.d_type == DT_DIR;
    // Some file systems give no type in their entries. The status is then taken without following
    // a link, so that a link to a directory is left out here as well.
    if (entry.d_type == DT_UNKNOWN) {
      struct stat status {};
      directory = fstatat(fd_, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISDIR(status.st_mode);
    }
    if (directory) names.emplace_back(name);
  });
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return platform::CompareDosNames(a, b) < 0;
  });
  return error;
}

std::string HostDirectory::HandlePath() const {
  const std::string handlePath = "/proc/self/fd/" + std::to_string(fd_);
  struct stat status {};
  // The entry under /proc is used only if it leads to the recorded device and inode. The result is
  // good only while this object keeps its descriptor open.
  if (stat(handlePath.c_str(), &status) == 0 && status.st_dev == device_ &&
      status.st_ino == inode_) {
    return handlePath;
  }
  return path_;
}
