#include "cli/host_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/file_services_setup.h"
#include "platform/code_page.h"
#include "platform/dos_names.h"

namespace {

std::size_t allowedNameLength = kDosNameLimit;

std::string Joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

}  // namespace

HostDirectory::~HostDirectory() {
  if (fd_ >= 0) close(fd_);
}

HostDirectory::HostDirectory(HostDirectory&& other) noexcept
    : fd_(other.fd_), device_(other.device_), inode_(other.inode_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

HostDirectory& HostDirectory::operator=(HostDirectory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    device_ = other.device_;
    inode_ = other.inode_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// Takes over an opened descriptor as a directory: 0 or errno.
int Adopt(int fd, int& into, dev_t& device, ino_t& inode) {
  if (fd < 0) return errno;
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    return error;
  }
  if (!S_ISDIR(status.st_mode)) {
    close(fd);
    return ENOTDIR;
  }
  if (into >= 0) close(into);
  into = fd;
  device = status.st_dev;
  inode = status.st_ino;
  return 0;
}

}  // namespace

int HostDirectory::Open(const std::string& path) {
  const int error = Adopt(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), fd_, device_, inode_);
  if (error == 0) path_ = path;
  return error;
}

int HostDirectory::OpenIn(const HostDirectory& parent, const std::string& name) {
  const int fd = openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int error = Adopt(fd, fd_, device_, inode_);
  if (error == 0) path_ = Joined(parent.path_, name);
  return error;
}

int HostDirectory::MakeIn(const HostDirectory& parent, const std::string& name) {
  if (mkdirat(parent.fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  // What stood there already may be a link to a directory the user made on purpose.
  const int fd = openat(parent.fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int error = Adopt(fd, fd_, device_, inode_);
  if (error == 0) path_ = Joined(parent.path_, name);
  return error;
}

bool HostDirectory::SameAs(const HostDirectory& other) const {
  return fd_ >= 0 && other.fd_ >= 0 && device_ == other.device_ && inode_ == other.inode_;
}

int HostDirectory::Subdirectories(std::vector<std::string>& names) const {
  names.clear();
  // The listing takes a handle of its own and closes it with the stream.
  const int fd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* stream = fdopendir(fd);
  if (stream == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(stream);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool directory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status {};
      directory = fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                  S_ISDIR(status.st_mode);
    }
    if (directory) names.emplace_back(name);
  }
  closedir(stream);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return platform::CompareDosNames(a, b) < 0;
  });
  return error;
}

std::string HostDirectory::HandlePath() const {
  const std::string handlePath = "/proc/self/fd/" + std::to_string(fd_);
  struct stat status {};
  if (stat(handlePath.c_str(), &status) == 0 && status.st_dev == device_ &&
      status.st_ino == inode_) {
    return handlePath;
  }
  return path_;
}

platform::DosError BindDrive(platform::DosFiles& files, char letter,
                             const HostDirectory& directory) {
  return files.SubstituteDrive(letter, directory.HandlePath().c_str());
}

std::string DosNameOnDrive(char letter, std::string_view hostName, std::string& reason) {
  if (hostName.empty()) {
    reason = "no file name";
    return "";
  }
  const std::optional<std::string> spelled = platform::FromHost(hostName);
  if (!spelled) {
    reason = "the name has no code page 437 spelling";
    return "";
  }
  if (spelled->find('\\') != std::string::npos) {
    reason = "the name holds a backslash";
    return "";
  }
  if (!spelled->empty() && spelled->back() == ' ') {
    reason = "the name ends in a blank";
    return "";
  }
  return std::string{letter, ':'} + *spelled;
}

void AllowNameLength(std::size_t length) {
  if (length <= allowedNameLength) return;
  allowedNameLength = std::min(length, kLongestNameLimit);
  UseNameLimit(allowedNameLength);
}

SplitPath SplitFilePath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

int BindFilePath(platform::DosFiles& files, char letter, const std::string& path,
                 BoundFile& bound, std::string& reason) {
  const SplitPath split = SplitFilePath(path);
  bound.dosName = DosNameOnDrive(letter, split.name, reason);
  if (bound.dosName.empty()) return EINVAL;
  if (const int error = bound.directory.Open(split.directory); error != 0) return error;
  if (BindDrive(files, letter, bound.directory) != 0) return ENOTDIR;
  AllowNameLength(bound.dosName.size());
  return 0;
}
