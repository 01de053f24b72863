#include "platform/posix/files/listed_path_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>

#include "platform/dos_names.h"
#include "platform/posix/files/descriptor_posix.h"

namespace platform {
namespace {

// As many symbolic links as one path may pass through, as the kernel allows.
constexpr int kMostLinks = 40;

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
// read or points nowhere. size is what its status gives, 0 where the system gives none
// (links of /proc).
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

// ResolveListed, and the status of the directory it ends in (into reached).
std::string Resolve(int start, std::string listed, std::string_view rest, struct stat& reached) {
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
  if (fstat(at.get(), &reached) != 0) return "";
  return listed.empty() ? "/" : listed;
}

}  // namespace

int ListEntries(int fd, const std::function<void(const dirent&)>& onEntry) {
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
  const int error = ListEntries(fd, [&](const dirent& entry) {
    const std::string_view listed = entry.d_name;
    if (listed == name) {
      exact = true;
    } else if (SameNameIgnoringCase(listed, name)) {
      ++matches;
      found = listed;
    }
  });
  // Several names that match leave no telling which one answered.
  return error == 0 && !exact && matches == 1 ? found : name;
}

std::string ResolveListed(int start, std::string listed, std::string_view rest) {
  struct stat reached {};
  return Resolve(start, std::move(listed), rest, reached);
}

std::string ListedPathOf(const std::string& path) {
  if (!path.empty() && path.front() == '/') return ResolveListed(AT_FDCWD, "", path);
  const std::unique_ptr<char, decltype(&std::free)> here(getcwd(nullptr, 0), &std::free);
  if (here == nullptr || here.get()[0] != '/') return "";
  return ResolveListed(AT_FDCWD, "", std::string(here.get()) + "/" + path);
}

std::string ListedPathOfHandle(int fd) {
  struct stat held {};
  std::string name;
  if (fstat(fd, &held) != 0 ||
      !ReadLink(AT_FDCWD, "/proc/self/fd/" + std::to_string(fd), 0, name) ||
      name.front() != '/') {
    return "";
  }
  // The name the system gives is the path the directory has now, spelled as it was
  // reached; a directory removed since, or a path that leads onto another mount, ends
  // elsewhere.
  struct stat reached {};
  std::string listed = Resolve(AT_FDCWD, "", name, reached);
  if (listed.empty() || reached.st_dev != held.st_dev) return "";
  return listed;
}

}  // namespace platform
