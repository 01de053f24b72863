#include "cli/host_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "files/file_services_setup.h"
#include "platform/code_page.h"
#include "platform/dos_names.h"

namespace {

std::size_t allowedNameLength = kDosNameLimit;

// As many symbolic links as one path may pass through, as the kernel allows.
constexpr int kMostLinks = 40;

// A descriptor that is closed with the object.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Opens a directory inside `at` (or AT_FDCWD) for reading its names or, when it may be
// searched but not read, for reaching the names inside it. readable tells which.
int OpenDirectoryAt(int at, const char* name, int flags, bool& readable) {
  readable = true;
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
  }
  return fd;
}

// Calls onEntry for each entry of the directory fd, "." and ".." included. 0, or the
// errno of the failure to read it.
int ForEachEntry(int fd, const std::function<void(const dirent&)>& onEntry) {
  // The listing takes a handle of its own and closes it with the stream.
  const int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return errno;
  DIR* stream = fdopendir(own);
  if (stream == nullptr) {
    const int error = errno;
    close(own);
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
    onEntry(*entry);
  }
  closedir(stream);
  return error;
}

// How the directory fd lists `name` (see HostDirectory::ListedName).
std::string ListedNameIn(int fd, const std::string& name) {
  struct stat status {};
  // Only a name the file system finds may stand for a listed one: on a file system that
  // tells names apart by case, another spelling of a listed name is another file.
  if (name == "." || name == ".." ||
      fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return name;
  }
  bool exact = false;
  int matches = 0;
  std::string found;
  const int error = ForEachEntry(fd, [&](const dirent& entry) {
    const std::string_view listed = entry.d_name;
    if (listed == name) {
      exact = true;
    } else if (platform::SameNameIgnoringCase(listed, name)) {
      ++matches;
      found = listed;
    }
  });
  // Several names that match leave no telling which one answered.
  return error == 0 && !exact && matches == 1 ? found : name;
}

// The components of a path, in order; empty ones ("//") dropped.
std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> components;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (!component.empty()) components.emplace_back(component);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return components;
}

// What the symbolic link `name` in the directory at points to; false when it cannot be
// read or points nowhere. size is what its status gives, 0 where the system gives none.
bool ReadLink(int at, const std::string& name, std::size_t size, std::string& target) {
  for (std::size_t room = std::max<std::size_t>(size + 1, 256);; room *= 2) {
    target.assign(room, '\0');
    const ssize_t length = readlinkat(at, name.c_str(), target.data(), target.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < room) {
      target.resize(static_cast<std::size_t>(length));
      return !target.empty();
    }
    if (room > (std::size_t{1} << 20)) return false;
  }
}

// The listed path (see HostDirectory::ListedPath) of `rest` taken from the directory
// `start` (AT_FDCWD for the current one), whose listed path is `listed` ("" for the
// root); an absolute `rest` starts at the root instead. Empty when it cannot be
// told. One directory at a time, through handles, so that no length limit applies.
std::string ResolveListed(int start, std::string listed, std::string_view rest) {
  Descriptor at;
  const auto restartAtRoot = [&] {
    at.Reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    listed.clear();
    return at.get() >= 0;
  };
  if (!rest.empty() && rest.front() == '/') {
    if (!restartAtRoot()) return "";
  } else {
    at.Reset(start == AT_FDCWD ? open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                               : fcntl(start, F_DUPFD_CLOEXEC, 0));
    if (at.get() < 0) return "";
  }
  std::deque<std::string> pending = Components(rest);
  int links = 0;
  while (!pending.empty()) {
    const std::string component = std::move(pending.front());
    pending.pop_front();
    if (component == ".") continue;
    if (component == "..") {
      // The resolved directory's own parent, which is where ".." leads after the links.
      if (listed.empty()) continue;
      at.Reset(openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (at.get() < 0) return "";
      listed.erase(listed.rfind('/'));
      continue;
    }
    struct stat status {};
    if (fstatat(at.get(), component.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return "";
    if (S_ISLNK(status.st_mode)) {
      if (++links > kMostLinks) return "";
      std::string target;
      if (!ReadLink(at.get(), component, static_cast<std::size_t>(status.st_size), target)) {
        return "";
      }
      std::deque<std::string> through = Components(target);
      pending.insert(pending.begin(), through.begin(), through.end());
      if (target.front() == '/' && !restartAtRoot()) return "";
      continue;
    }
    if (!S_ISDIR(status.st_mode)) return "";
    const std::string spelled = ListedNameIn(at.get(), component);
    const int next =
        openat(at.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return "";
    at.Reset(next);
    listed += "/" + spelled;
  }
  return listed.empty() ? "/" : listed;
}

// The listed path of a path as given on the command line.
std::string ResolveListed(const std::string& path) {
  if (!path.empty() && path.front() == '/') return ResolveListed(AT_FDCWD, "", path);
  const std::unique_ptr<char, decltype(&std::free)> here(getcwd(nullptr, 0), &std::free);
  if (here == nullptr || here.get()[0] != '/') return "";
  return ResolveListed(AT_FDCWD, "", std::string(here.get()) + "/" + path);
}

// True when `outer` ("/" or "/a/b") is a leading part of `inner`, component by component.
bool LeadsTo(const std::string& outer, const std::string& inner) {
  if (outer.empty() || inner.empty()) return false;
  if (outer == "/") return true;
  // The character after the shared part decides: "/a/b" leads to "/a/b/c" but not to "/a/bc",
  // where index 4 holds a 'c'.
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

int HostDirectory::Adopt(int fd, bool readable) {
  // errno is still that of the failed open, so callers must let nothing run between the open and
  // this call.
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
  // The old handle goes only after the new one has passed both checks, so a failed open leaves the
  // object as it was.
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
  const int fd = OpenDirectoryAt(AT_FDCWD, path.c_str(), 0, readable);
  const int error = Adopt(fd, readable);
  if (error == 0) path_ = path;
  return error;
}

int HostDirectory::OpenIn(const HostDirectory& parent, const std::string& name) {
  bool readable = true;
  const int fd = OpenDirectoryAt(parent.fd_, name.c_str(), O_NOFOLLOW, readable);
  const int error = Adopt(fd, readable);
  if (error != 0) return error;
  path_ = JoinPath(parent.path_, name);
  const std::string& above = parent.ListedPath();
  listedPath_ = above.empty() ? "" : JoinPath(above, name);
  listedKnown_ = true;
  return 0;
}

int HostDirectory::ReachIn(const HostDirectory& parent, const std::string& name) {
  bool readable = true;
  const int fd = OpenDirectoryAt(parent.fd_, name.c_str(), 0, readable);
  const int error = Adopt(fd, readable);
  if (error != 0) return error;
  path_ = JoinPath(parent.path_, name);
  const std::string& above = parent.ListedPath();
  listedPath_ = above.empty() ? "" : ResolveListed(parent.fd_, above == "/" ? "" : above, name);
  listedKnown_ = true;
  return 0;
}

int HostDirectory::MakeIn(const HostDirectory& parent, const std::string& name) {
  // Making first and asking afterwards leaves no gap between a test and the making; a directory
  // that appears meanwhile gives EEXIST and is reached below.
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
    listedPath_ = ResolveListed(path_);
    listedKnown_ = true;
  }
  return listedPath_;
}

bool HostDirectory::SameAs(const HostDirectory& other) const {
  if (fd_ < 0 || other.fd_ < 0 || device_ != other.device_) return false;
  if (inode_ == other.inode_) return true;
  const std::string& mine = ListedPath();
  // Two unknown paths are both empty and must not pass for the same directory.
  return !mine.empty() && mine == other.ListedPath();
}

bool HostDirectory::Holds(const HostDirectory& inner) const {
  if (SameAs(inner) || LeadsTo(ListedPath(), inner.ListedPath())) return true;
  if (fd_ < 0 || inner.fd_ < 0) return false;
  // The walk closes each handle it leaves, so it starts on a duplicate and inner keeps its own.
  Descriptor at(fcntl(inner.fd_, F_DUPFD_CLOEXEC, 0));
  struct stat here {};
  if (at.get() < 0 || fstat(at.get(), &here) != 0) return false;
  for (;;) {
    // O_PATH asks no read permission of the parent, so directories that can only be searched do
    // not stop the climb.
    Descriptor up(openat(at.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (up.get() < 0 || fstat(up.get(), &above) != 0) return false;
    // ".." of the root is the root itself, which ends the loop. If this directory is the root, the
    // step before has matched it, or SameAs when inner is the root.
    if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) return false;  // the root
    if (above.st_dev == device_ && above.st_ino == inode_) return true;
    at.Reset(up.Release());
    here = above;
  }
}

std::string HostDirectory::ListedName(const std::string& name) const {
  return fd_ >= 0 ? ListedNameIn(fd_, name) : name;
}

int HostDirectory::StatusOf(const std::string& name, struct stat& status) const {
  return fstatat(fd_, name.c_str(), &status, 0) == 0 ? 0 : errno;
}

int HostDirectory::MayWrite() const {
  return faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int HostDirectory::Subdirectories(std::vector<std::string>& names) const {
  names.clear();
  const int error = ForEachEntry(fd_, [&](const dirent& entry) {
    const std::string_view name = entry.d_name;
    if (name == "." || name == "..") return;
    bool directory = entry.d_type == DT_DIR;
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
  if (stat(handlePath.c_str(), &status) == 0 && status.st_dev == device_ &&
      status.st_ino == inode_) {
    return handlePath;
  }
  return path_;
}

bool BindDrive(platform::DosFiles& files, char letter, const HostDirectory& directory,
               std::string& reason) {
  const std::string path = directory.HandlePath();
  const platform::DosError error = files.SubstituteDrive(letter, path.c_str());
  if (error == 0) return true;
  // The file services keep no errno; opening the directory as the host does tells why,
  // where that fails too.
  bool readable = true;
  const int fd = OpenDirectoryAt(AT_FDCWD, path.c_str(), 0, readable);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  close(fd);
  reason = "the file functions refused it (DOS error " + std::to_string(error) + ")";
  return false;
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
  // With the limit at 64, a length of 70 raises it to 70 and a later 66 changes nothing. Lengths
  // above kLongestNameLimit get that limit, not their own.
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
  bound.hostName = split.name;
  // The name is tested before the directory is opened, so a bad name costs no handle and leaves
  // the drive letter bound as it was.
  bound.dosName = DosNameOnDrive(letter, split.name, reason);
  if (bound.dosName.empty()) return EINVAL;
  if (const int error = bound.directory.Open(split.directory); error != 0) return error;
  if (!BindDrive(files, letter, bound.directory, reason)) {
    reason = "its directory cannot be reached: " + reason;
    return ENXIO;
  }
  // The length includes the drive prefix: a name of 63 characters counts 65 and raises a limit of
  // 64.
  AllowNameLength(bound.dosName.size());
  return 0;
}
