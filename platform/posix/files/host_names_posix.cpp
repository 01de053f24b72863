#include "platform/posix/files/host_names_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/code_page.h"
#include "platform/dos_names.h"
#include "platform/posix/files/host_errors_posix.h"
#include "platform/posix/files/sibling_directories_posix.h"

namespace platform {

struct HostNames::Listing {
  dev_t device = 0;
  ino_t inode = 0;
  DirectoryStamp stamp;
  // The directory finds names without regard to case itself: an exact miss is final,
  // and no names are kept.
  bool foldsCase = false;
  NameTable names;
  std::uint64_t lastUse = 0;
  // The count of other programs' changes of the directory when it was read, where
  // siblings share it (see SiblingDirectories); kNotShared otherwise.
  std::uint64_t othersSeen = kNotShared;
  static constexpr std::uint64_t kNotShared = ~std::uint64_t{0};
};

// A directory part as it was typed, and what it reached.
struct HostNames::CachedPath {
  std::string key;       // the base ('.', '/' or the drive letter), then the text
  std::string hostPath;  // relative to the base's descriptor, for checking it again
  std::shared_ptr<HeldDirectory> held;
  std::uint64_t lastUse = 0;
};

namespace {

// Listings kept at once (the source, the target, their parent, one more), and directory
// parts kept open.
constexpr std::size_t kMostListings = 4;
constexpr std::size_t kMostPaths = 8;
// One read of a directory: about 800 entries of short names.
constexpr std::size_t kEntryBufferBytes = 32 * 1024;

bool HasAsciiLetter(std::string_view name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::string SwappedCase(std::string_view name) {
  std::string swapped(name);
  for (char& c : swapped) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return swapped;
}

// Whole seconds in both times: a clock too coarse to tell two changes apart.
bool CoarseTimes(const DirectoryStamp& stamp) {
  return stamp.modified.tv_nsec == 0 && stamp.changed.tv_nsec == 0;
}

std::string JoinHost(const std::string& path, const std::string& name) {
  if (path.empty() || path == ".") return name;
  if (path.back() == '/') return path + name;
  return path + "/" + name;
}

}  // namespace

DirectoryStamp DirectoryStamp::Of(const struct stat& status) {
  return DirectoryStamp{status.st_dev, status.st_ino, status.st_mtim, status.st_ctim};
}

bool DirectoryStamp::operator==(const DirectoryStamp& other) const {
  return device == other.device && inode == other.inode &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
         changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

HeldDirectory::HeldDirectory(int fd, bool readable, const struct stat& status)
    : fd_(fd), readable_(readable), device_(status.st_dev), inode_(status.st_ino) {}

HeldDirectory::~HeldDirectory() { close(fd_); }

HostNames::HostNames(HostCalls& calls) : calls_(calls) {}

HostNames::~HostNames() = default;

HostOutcome HostNames::SubstituteDrive(char letter, const char* hostDirectory) {
  const char upper = DosUpper(letter);
  if (upper < 'A' || upper > 'Z') return HostOutcome::Dos(dos_error::invalidDrive);
  std::shared_ptr<HeldDirectory>& drive = drives_[upper - 'A'];
  // Whatever was reached through the drive before is reached through it no longer.
  std::erase_if(paths_, [&](const CachedPath& path) { return path.key[0] == upper; });
  if (*hostDirectory == '\0') {
    drive.reset();
    return {};
  }
  std::shared_ptr<HeldDirectory> held;
  struct stat status {};
  const HostOutcome opened = OpenDirectory(AT_FDCWD, hostDirectory, held, status);
  if (!opened.ok()) {
    return MeansPathNotFound(opened.hostError) ? HostOutcome::Dos(dos_error::pathNotFound) : opened;
  }
  drive = std::move(held);
  return {};
}

HostOutcome HostNames::SubstituteDriveByName(char letter, std::string_view dosDirectory) {
  const char upper = DosUpper(letter);
  if (upper < 'A' || upper > 'Z') return HostOutcome::Dos(dos_error::invalidDrive);
  // Looked up before the drive changes: the name may lead through the drive itself.
  Directory directory;
  if (const HostOutcome resolved = ResolveDirectory(dosDirectory, directory); !resolved.ok()) {
    return resolved;
  }
  std::erase_if(paths_, [&](const CachedPath& path) { return path.key[0] == upper; });
  drives_[upper - 'A'] = std::move(directory.held);
  return {};
}

int OpenDirectoryAt(int at, const char* name, int flags, bool& readable) {
  readable = true;
  int fd = RetryOnSignal(
      [&] { return openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags); });
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = RetryOnSignal([&] { return openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags); });
  }
  return fd;
}

HostOutcome HostNames::OpenDirectory(int at, const std::string& hostName,
                                     std::shared_ptr<HeldDirectory>& held, struct stat& status) {
  bool readable = true;
  const int fd = OpenDirectoryAt(at, hostName.c_str(), 0, readable);
  if (fd < 0) return HostOutcome::Host(errno);
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    return HostOutcome::Host(error);
  }
  held = std::make_shared<HeldDirectory>(fd, readable, status);
  return {};
}

HostOutcome HostNames::ResolveDirectory(std::string_view dosDirectory, Directory& directory) {
  directory = Directory{};
  char base = '.';
  std::string_view rest = dosDirectory;
  if (HasDrivePrefix(dosDirectory)) {
    base = DosUpper(dosDirectory[0]);
    if (!drives_[base - 'A']) return HostOutcome::Dos(dos_error::invalidDrive);
    rest = dosDirectory.substr(2);
  } else if (!dosDirectory.empty() && IsDosSeparator(dosDirectory[0])) {
    base = '/';
    rest = dosDirectory.substr(1);
  }
  bool components = false;
  for (std::size_t at = 0; at < rest.size() && !components;) {
    std::size_t end = at;
    while (end < rest.size() && !IsDosSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(at, end - at);
    components = !component.empty() && component != ".";
    at = end + 1;
  }
  // A drive's own directory is the handle itself: nothing to check.
  if (base != '.' && base != '/' && !components) {
    directory.held = drives_[base - 'A'];
    return {};
  }

  std::string key(1, base);
  key += rest;
  const auto cached = std::find_if(paths_.begin(), paths_.end(),
                                   [&](const CachedPath& path) { return path.key == key; });
  if (cached != paths_.end()) {
    // The path is walked again by the kernel in one query: it must still reach the
    // directory held (after a change of the current directory it may not).
    const int at = (base == '.' || base == '/') ? AT_FDCWD : drives_[base - 'A']->fd();
    struct stat status {};
    if (fstatat(at, cached->hostPath.c_str(), &status, 0) == 0 &&
        status.st_dev == cached->held->device() && status.st_ino == cached->held->inode()) {
      cached->lastUse = ++uses_;
      directory.held = cached->held;
      directory.stamp = DirectoryStamp::Of(status);
      directory.stampKnown = true;
      return {};
    }
    paths_.erase(cached);
  }

  std::string hostPath;
  const HostOutcome resolved = FullResolve(base, rest, directory, hostPath);
  if (!resolved.ok()) return resolved;
  // A path the kernel could not walk in one query is resolved afresh each time.
  if (hostPath.size() < PATH_MAX) {
    if (paths_.size() >= kMostPaths) {
      paths_.erase(std::min_element(
          paths_.begin(), paths_.end(),
          [](const CachedPath& a, const CachedPath& b) { return a.lastUse < b.lastUse; }));
    }
    paths_.push_back(CachedPath{std::move(key), std::move(hostPath), directory.held, ++uses_});
  }
  return {};
}

HostOutcome HostNames::FullResolve(char base, std::string_view rest, Directory& directory,
                                   std::string& hostPath) {
  Directory current;
  if (base == '.' || base == '/') {
    hostPath.assign(1, base);  // "." or "/"
    struct stat status {};
    const HostOutcome opened = OpenDirectory(AT_FDCWD, hostPath, current.held, status);
    if (!opened.ok()) return opened;
    current.stamp = DirectoryStamp::Of(status);
    current.stampKnown = true;
  } else {
    current.held = drives_[base - 'A'];
  }
  for (std::size_t at = 0; at < rest.size();) {
    std::size_t end = at;
    while (end < rest.size() && !IsDosSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    std::string hostName = ToHost(component);
    Directory next;
    struct stat status {};
    HostOutcome opened = OpenDirectory(current.fd(), hostName, next.held, status);
    if (opened.hostError == ENOENT && component != "..") {
      std::optional<std::string> spelling;
      if (const HostOutcome found = FindSpelling(current, component, spelling); !found.ok()) {
        return found;
      }
      if (spelling) {
        hostName = std::move(*spelling);
        opened = OpenDirectory(current.fd(), hostName, next.held, status);
      }
    }
    if (!opened.ok()) {
      return MeansPathNotFound(opened.hostError) ? HostOutcome::Dos(dos_error::pathNotFound)
                                                 : opened;
    }
    next.stamp = DirectoryStamp::Of(status);
    next.stampKnown = true;
    hostPath = JoinHost(hostPath, hostName);
    current = std::move(next);
  }
  directory = std::move(current);
  return {};
}

HostOutcome HostNames::ResolveName(std::string_view dosName, HostName& name) {
  const std::size_t split = DirectoryPartLength(dosName);
  if (const HostOutcome resolved = ResolveDirectory(dosName.substr(0, split), name.directory);
      !resolved.ok()) {
    return resolved;
  }
  name.name = dosName.substr(split);
  if (name.name.empty()) return HostOutcome::Dos(dos_error::fileNotFound);
  name.hostName = ToHost(name.name);
  return {};
}

HostOutcome HostNames::TakeStamp(Directory& directory) {
  struct stat status {};
  if (fstat(directory.fd(), &status) != 0) return HostOutcome::Host(errno);
  directory.stamp = DirectoryStamp::Of(status);
  directory.stampKnown = true;
  return {};
}

HostOutcome HostNames::ForEachEntry(
    const Directory& directory, const std::function<void(std::string_view, unsigned char)>& visit) {
  if (!directory.held->readable()) return HostOutcome::Host(EACCES);
  if (lseek(directory.fd(), 0, SEEK_SET) < 0) return HostOutcome::Host(errno);
  entries_.resize(kEntryBufferBytes);
  while (true) {
    const ssize_t got =
        RetryOnSignal([&] { return getdents64(directory.fd(), entries_.data(), entries_.size()); });
    if (got < 0) return HostOutcome::Host(errno);
    if (got == 0) return {};
    // Each record: inode (8 bytes), offset (8), record length (2), type (1), the name
    // ending in a zero byte.
    for (ssize_t at = 0; at < got;) {
      std::uint16_t length = 0;
      std::memcpy(&length, entries_.data() + at + 16, sizeof length);
      const auto type = static_cast<unsigned char>(entries_[at + 18]);
      visit(std::string_view(entries_.data() + at + 19), type);
      at += length;
    }
  }
}

HostNames::Listing* HostNames::KeptListing(const Directory& directory) {
  for (const auto& listing : listings_) {
    if (listing->device == directory.held->device() && listing->inode == directory.held->inode()) {
      return listing.get();
    }
  }
  return nullptr;
}

void HostNames::Forget(const Listing* listing) {
  std::erase_if(listings_,
                [&](const std::unique_ptr<Listing>& kept) { return kept.get() == listing; });
}

HostOutcome HostNames::ListingOf(Directory& directory, Listing*& listing) {
  listing = nullptr;
  if (Listing* kept = KeptListing(directory)) {
    if (kept->foldsCase) {
      listing = kept;
      return {};
    }
    // Among siblings the stamp is taken in the directory's turn.
    const bool shared = siblings_ != nullptr && kept->othersSeen != Listing::kNotShared;
    if (!directory.stampKnown && !shared) {
      if (const HostOutcome taken = TakeStamp(directory); !taken.ok()) return taken;
    }
    if (shared ? OnlySiblingsChanged(directory, *kept) : kept->stamp == directory.stamp) {
      kept->lastUse = ++uses_;
      listing = kept;
      return {};
    }
    Forget(kept);
  }
  // A directory that may not be read holds no name that can be found this way.
  if (!directory.held->readable()) return {};
  // The stamp is taken before the first entry is read: a change made while the
  // directory is read leaves the listing out of date.
  if (!directory.stampKnown) {
    if (const HostOutcome taken = TakeStamp(directory); !taken.ok()) return taken;
  }
  auto fresh = std::make_unique<Listing>();
  fresh->device = directory.held->device();
  fresh->inode = directory.held->inode();
  if (siblings_ != nullptr) {
    // Among siblings the stamp is taken anew in the directory's turn, which tells whether
    // anyone else changed it since a sibling last did.
    if (SiblingDirectories::Record* record =
            siblings_->Lock(fresh->device, fresh->inode)) {
      const HostOutcome taken = TakeStamp(directory);
      if (taken.ok()) {
        SiblingDirectories::Observe(*record, directory.stamp);
        fresh->othersSeen = record->others;
      }
      SiblingDirectories::Unlock(record);
      if (!taken.ok()) return taken;
    }
  }
  fresh->stamp = directory.stamp;
  std::string sample;
  const HostOutcome read = ForEachEntry(directory, [&](std::string_view hostName, unsigned char) {
    if (hostName == "." || hostName == "..") return;
    const std::optional<std::string> spelling = FromHost(hostName);
    if (!spelling) return;
    if (sample.empty() && HasAsciiLetter(*spelling)) sample = *spelling;
    fresh->names.Insert(*spelling);
  });
  if (!read.ok()) return read;
  // One name asked for in its other case tells whether the directory finds names
  // without regard to case itself.
  if (!sample.empty()) {
    const std::string swapped = SwappedCase(sample);
    struct stat status {};
    if (!fresh->names.Contains(swapped) &&
        fstatat(directory.fd(), ToHost(swapped).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      fresh->foldsCase = true;
      fresh->names.Clear();
    }
  }
  if (!fresh->foldsCase && CoarseTimes(fresh->stamp)) {
    scratch_ = std::move(fresh);
    listing = scratch_.get();
    return {};
  }
  if (listings_.size() >= kMostListings) {
    listings_.erase(
        std::min_element(listings_.begin(), listings_.end(),
                         [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; }));
  }
  fresh->lastUse = ++uses_;
  listings_.push_back(std::move(fresh));
  listing = listings_.back().get();
  return {};
}

HostOutcome HostNames::FindSpelling(Directory& directory, std::string_view name,
                                    std::optional<std::string>& hostName) {
  hostName.reset();
  if (name == "." || name == "..") return {};
  Listing* listing = nullptr;
  if (const HostOutcome listed = ListingOf(directory, listing); !listed.ok()) return listed;
  if (listing == nullptr || listing->foldsCase) return {};
  if (const auto found = listing->names.Find(name)) hostName = ToHost(*found);
  return {};
}

HostOutcome HostNames::ExistsInAnyCase(Directory& directory, std::string_view name, bool& exists) {
  exists = false;
  Listing* listing = nullptr;
  if (const HostOutcome listed = ListingOf(directory, listing); !listed.ok()) return listed;
  if (listing != nullptr && !listing->foldsCase) {
    exists = listing->names.Find(name).has_value();
    return {};
  }
  // The directory answers in any case itself, or cannot be read: ask it.
  struct stat status {};
  if (fstatat(directory.fd(), ToHost(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    exists = true;
    return {};
  }
  return errno == ENOENT ? HostOutcome{} : HostOutcome::Host(errno);
}

void HostNames::BeforeChange(Directory& directory) {
  Listing* kept = KeptListing(directory);
  if (kept == nullptr || kept->foldsCase) return;
  // Among siblings each change checks in its turn, just before it is made.
  if (siblings_ != nullptr && kept->othersSeen != Listing::kNotShared) return;
  if ((!directory.stampKnown && !TakeStamp(directory).ok()) || !(kept->stamp == directory.stamp)) {
    Forget(kept);
  }
}

bool HostNames::ShareWithSiblings() {
  if (siblings_ == nullptr) {
    siblings_ = SiblingDirectories::Make();
  } else {
    // Siblings forked anew start from nothing, and so does this process: a listing of
    // its own may not be told apart from theirs by the count it was read at.
    siblings_->Clear();
    listings_.clear();
  }
  return siblings_ != nullptr;
}

bool HostNames::OnlySiblingsChanged(Directory& directory, Listing& kept) {
  if (siblings_ == nullptr || kept.othersSeen == Listing::kNotShared) return false;
  SiblingDirectories::Record* record = siblings_->Lock(kept.device, kept.inode);
  if (record == nullptr) return false;
  bool serves = false;
  if (TakeStamp(directory).ok()) {
    SiblingDirectories::Observe(*record, directory.stamp);
    serves = record->others == kept.othersSeen;
    if (serves) kept.stamp = directory.stamp;
  }
  SiblingDirectories::Unlock(record);
  return serves;
}

// One change's turn in its directories, where siblings share them: each directory's
// lock taken (two in one order, so that two siblings never wait for each other), its
// stamp observed just before the change and, once the change is made, entered as the
// one the siblings last left. A listing of this process that another program's change
// has made stale is forgotten here, so that this change's new stamp cannot make it look
// current.
class SiblingTurn {
 public:
  SiblingTurn(HostNames& names, Directory& first, Directory& second) : names_(names) {
    if (names_.siblings_ == nullptr) return;
    Directory* order[2] = {&first, &second};
    if (first.SameAs(second)) {
      order[1] = nullptr;
    } else if (std::make_pair(second.device(), second.held->inode()) <
               std::make_pair(first.device(), first.held->inode())) {
      std::swap(order[0], order[1]);
    }
    for (int i = 0; i < 2 && order[i] != nullptr; ++i) {
      Directory& directory = *order[i];
      SiblingDirectories::Record* record =
          names_.siblings_->Lock(directory.device(), directory.held->inode());
      if (record != nullptr) held_[count_++] = {&directory, record};
      HostNames::Listing* kept = names_.KeptListing(directory);
      if (!names_.TakeStamp(directory).ok()) {
        if (record != nullptr) SiblingDirectories::Lose(*record);
        if (kept != nullptr && !kept->foldsCase) names_.Forget(kept);
        continue;
      }
      bool current = true;
      if (record != nullptr) {
        SiblingDirectories::Observe(*record, directory.stamp);
        current = kept == nullptr || kept->othersSeen == record->others;
      } else {
        // A directory the table has no room for is checked as where no siblings share it.
        current = kept == nullptr || kept->stamp == directory.stamp;
      }
      if (!current && !kept->foldsCase) names_.Forget(kept);
    }
  }
  SiblingTurn(const SiblingTurn&) = delete;
  SiblingTurn& operator=(const SiblingTurn&) = delete;

  /// The change is made: its stamps become the siblings' last.
  void Changed() {
    for (int i = 0; i < count_; ++i) {
      Directory& directory = *held_[i].directory;
      if (!directory.stampKnown && !names_.TakeStamp(directory).ok()) {
        SiblingDirectories::Lose(*held_[i].record);
        continue;
      }
      held_[i].record->last = directory.stamp;
      held_[i].record->lastKnown = true;
    }
  }

  ~SiblingTurn() {
    const int error = errno;
    for (int i = count_ - 1; i >= 0; --i) SiblingDirectories::Unlock(held_[i].record);
    errno = error;
  }

 private:
  struct Held {
    Directory* directory = nullptr;
    SiblingDirectories::Record* record = nullptr;
  };
  HostNames& names_;
  Held held_[2];
  int count_ = 0;
};

void HostNames::Entered(Directory& directory, std::string_view hostName, bool added) {
  directory.stampKnown = false;
  Listing* kept = KeptListing(directory);
  if (kept == nullptr || kept->foldsCase) return;
  const std::optional<std::string> spelling = FromHost(hostName);
  if (!spelling) return;
  if (added) {
    kept->names.Insert(*spelling);
  } else {
    kept->names.Erase(*spelling);
  }
}

void HostNames::AfterChange(Directory& directory) {
  directory.stampKnown = false;
  Listing* kept = KeptListing(directory);
  if (kept == nullptr || kept->foldsCase) return;
  if (!TakeStamp(directory).ok()) {
    Forget(kept);
    return;
  }
  kept->stamp = directory.stamp;
}

DirectoryChange::DirectoryChange(HostNames& names, Directory& directory) : names_(names) {
  names_.BeforeChange(directory);
}

DirectoryChange::DirectoryChange(HostNames& names, Directory& from, Directory& to) : names_(names) {
  if (from.SameAs(to)) {
    // One directory: a stamp the other name's lookup took a moment ago serves both.
    if (!from.stampKnown && to.stampKnown) {
      from.stamp = to.stamp;
      from.stampKnown = true;
    }
    names_.BeforeChange(from);
    return;
  }
  names_.BeforeChange(from);
  names_.BeforeChange(to);
}

void DirectoryChange::Changed(Directory& directory, const char* name, bool added) {
  names_.Entered(directory, name, added);
  names_.AfterChange(directory);
}

void DirectoryChange::Moved(Directory& from, const char* fromName, Directory& to,
                            const char* toName) {
  names_.Entered(from, fromName, false);
  names_.Entered(to, toName, true);
  names_.AfterChange(from);
  if (!from.SameAs(to)) names_.AfterChange(to);
}

int DirectoryChange::Open(Directory& directory, const char* name, int flags, mode_t mode) {
  SiblingTurn turn(names_, directory, directory);
  const int fd = RetryOnSignal(
      [&] { return openat(directory.fd(), name, flags | O_CLOEXEC | O_NOCTTY, mode); });
  if (fd >= 0) {
    Changed(directory, name, true);
    turn.Changed();
  }
  return fd;
}

int DirectoryChange::LinkUnnamed(int fd, Directory& directory, const char* name) {
  SiblingTurn turn(names_, directory, directory);
  const int linked = names_.calls().LinkUnnamed(fd, directory.fd(), name);
  if (linked == 0) {
    Changed(directory, name, true);
    turn.Changed();
  }
  return linked;
}

int DirectoryChange::RenameNoReplace(Directory& from, const char* fromName, Directory& to,
                                     const char* toName) {
  SiblingTurn turn(names_, from, to);
  const int renamed = names_.calls().RenameNoReplace(from.fd(), fromName, to.fd(), toName);
  if (renamed == 0) {
    Moved(from, fromName, to, toName);
    turn.Changed();
  }
  return renamed;
}

int DirectoryChange::Rename(Directory& from, const char* fromName, Directory& to,
                            const char* toName) {
  SiblingTurn turn(names_, from, to);
  const int renamed = names_.calls().Rename(from.fd(), fromName, to.fd(), toName);
  if (renamed == 0) {
    Moved(from, fromName, to, toName);
    turn.Changed();
  }
  return renamed;
}

int DirectoryChange::Link(Directory& from, const char* fromName, Directory& to,
                          const char* toName) {
  SiblingTurn turn(names_, to, to);
  const int linked = names_.calls().Link(from.fd(), fromName, to.fd(), toName);
  if (linked == 0) {
    Changed(to, toName, true);
    turn.Changed();
  }
  return linked;
}

int DirectoryChange::Unlink(Directory& directory, const char* name) {
  SiblingTurn turn(names_, directory, directory);
  const int unlinked = names_.calls().Unlink(directory.fd(), name);
  if (unlinked == 0) {
    Changed(directory, name, false);
    turn.Changed();
  }
  return unlinked;
}

}  // namespace platform
