#include "platform/posix/files/host_moves_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/code_page.h"
#include "platform/posix/files/host_errors_posix.h"

namespace platform {
namespace {

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// Attempts at a free temporary name before giving up.
constexpr int kTemporaryAttempts = 1000;

// The temporaries' names: "LCV", five hexadecimal digits, ".TMP" (see the header).
constexpr char kTemporaryPrefix[] = "LCV";
constexpr char kTemporaryExtension[] = ".TMP";
constexpr std::size_t kTemporaryDigits = 5;

bool IsTemporaryName(std::string_view name) {
  const std::size_t prefix = sizeof kTemporaryPrefix - 1;
  const std::size_t extension = sizeof kTemporaryExtension - 1;
  if (name.size() != prefix + kTemporaryDigits + extension) return false;
  // A FAT driver may show a short name in either case.
  const auto sameLetters = [](std::string_view text, const char* wanted) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if ((c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) != wanted[i]) return false;
    }
    return true;
  };
  for (std::size_t i = prefix; i < prefix + kTemporaryDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return sameLetters(name.substr(0, prefix), kTemporaryPrefix) &&
         sameLetters(name.substr(prefix + kTemporaryDigits), kTemporaryExtension);
}

// Takes the lock that marks a temporary as in use, without waiting. False when another
// process holds it; a file system without locks leaves the file unmarked, which only
// keeps other runs from ever removing it.
bool LockTemporary(int fd) {
  if (RetryOnSignal([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0) return true;
  return errno != EWOULDBLOCK;
}

// True when the name in the directory is the file open as fd.
bool NameIsFile(int directory, const char* name, int fd) {
  struct stat named {}, open {};
  return fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Drivers, by mount type, whose renames keep a file's 8.3 name: DOS (and mtools) go on
// finding a renamed file under its old name there, beside the file that takes that name
// next. A move there gives the file a new directory entry instead: a copy under the new
// name, then the old name removed.
constexpr std::string_view kKeepShortNamesOnRename[] = {
    "fuse.fusefat",
};

// The type of the file system mounted as `device`, from the mount table, and its own
// options (those of the file system, not of the mount); empty when it is not found.
std::string MountTypeOf(dev_t device, std::string* options = nullptr) {
  std::ifstream table("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  for (std::string line; std::getline(table, line);) {
    // "36 35 98:0 /root /mount options ... - type source options"
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    const std::size_t separator = line.find(" - ");
    if (numbers != wanted || separator == std::string::npos) continue;
    std::istringstream rest(line.substr(separator + 3));
    std::string type, source;
    rest >> type >> source;
    if (options != nullptr) rest >> *options;
    return type;
  }
  return std::string();
}

// Copies the open file from onto the open file to, front to back; a full disk is ENOSPC.
int CopyBytes(int from, int to) {
  std::vector<char> buffer(64 * 1024);
  while (true) {
    std::size_t got = 0;
    if (const int error = ReadFully(from, buffer.data(), buffer.size(), got); error != 0) {
      return error;
    }
    if (got == 0) return 0;
    std::size_t put = 0;
    if (const int error = WriteFully(to, buffer.data(), got, put); error != 0) return error;
    if (put < got) return ENOSPC;
  }
}

// True when the two files hold the same bytes; false too when either cannot be read.
bool SameBytes(Directory& one, const std::string& oneName, Directory& other,
               const std::string& otherName) {
  const auto open = [](Directory& directory, const std::string& name) {
    return RetryOnSignal([&] {
      return openat(directory.fd(), name.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
  };
  const int first = open(one, oneName);
  const int second = first < 0 ? -1 : open(other, otherName);
  bool same = second >= 0;
  std::vector<char> a(64 * 1024), b(64 * 1024);
  while (same) {
    std::size_t gotA = 0, gotB = 0;
    if (ReadFully(first, a.data(), a.size(), gotA) != 0 ||
        ReadFully(second, b.data(), b.size(), gotB) != 0 || gotA != gotB ||
        !std::equal(a.begin(), a.begin() + gotA, b.begin())) {
      same = false;
    } else if (gotA == 0) {
      break;
    }
  }
  if (first >= 0) close(first);
  if (second >= 0) close(second);
  return same;
}

// What waits for a flush, by a descriptor, and the host it waits for: a file system
// (syncfs), or on a FUSE driver a directory changed and the file committed last (fsync
// of each).
struct Unflushed {
  const void* host;
  dev_t device;
  int fd;
  enum class What { fileSystem, directory, file } what = What::fileSystem;
  ino_t inode = 0;   // a directory's
  std::string name;  // a file's, in the directory open as fd
};

// The file of the name, opened afresh for its fsync: a descriptor of the file under a
// temporary name that a FUSE driver hid at the publish (".fuse_hidden...") would keep
// that name on the disk until it is closed. -1 with errno when it cannot be opened.
int OpenToSync(const Unflushed& waiting) {
  const auto open = [&](int flags) {
    return RetryOnSignal([&] {
      return openat(waiting.fd, waiting.name.c_str(),
                    flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
  };
  const int fd = open(O_RDONLY);
  return fd >= 0 || errno != EACCES ? fd : open(O_WRONLY);
}

// Brings what the entry waits for to the disk, through the calls given: 0 or errno.
template <typename SyncFileSystem, typename Sync>
int FlushOne(const Unflushed& waiting, SyncFileSystem syncFileSystem, Sync sync) {
  switch (waiting.what) {
    case Unflushed::What::fileSystem: return syncFileSystem(waiting.fd) == 0 ? 0 : errno;
    case Unflushed::What::directory: return sync(waiting.fd) == 0 ? 0 : errno;
    case Unflushed::What::file: break;
  }
  const int fd = OpenToSync(waiting);
  if (fd < 0) return errno;
  const int error = sync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

// Every host's, kept past the host: a program that ends through exit() before its
// flush (the dialogue at the end of its input) still brings them to the disk as it
// ends. The list itself is never destroyed, so that a host that outlives the exit
// handlers (a static one) finds it still there.
std::vector<Unflushed>& UnflushedFiles() {
  static std::vector<Unflushed>* const files = [] {
    std::atexit([] {
      for (const Unflushed& file : UnflushedFiles()) {
        FlushOne(file, syncfs, fsync);
        close(file.fd);
      }
      UnflushedFiles().clear();
    });
    return new std::vector<Unflushed>;
  }();
  return *files;
}

}  // namespace

HostMoves::HostMoves(HostNames& names)
    : names_(names), processId_(static_cast<std::uint32_t>(getpid())) {
  mask_ = umask(0);
  umask(mask_);
  creationMode_ = 0666 & ~mask_;
}

HostMoves::Refusals& HostMoves::RefusalsOf(dev_t device) {
  for (Refusals& refusals : refusals_) {
    if (refusals.device == device) return refusals;
  }
  refusals_.push_back(Refusals{device});
  return refusals_.back();
}

HostOutcome HostMoves::MoveWithoutReplacing(Directory& from, const std::string& fromName,
                                            Directory& to, const std::string& toName, Move move) {
  // The no-replace rename and the link see only the exact spelling; for the user a name
  // of another case is the same name.
  if (const std::optional<std::string> spelling = FromHost(toName);
      move == Move::rename && spelling) {
    bool taken = false;
    if (const HostOutcome looked = names_.ExistsInAnyCase(to, *spelling, taken); !looked.ok()) {
      return looked;
    }
    if (taken) {
      DirectoryChange change(names_, from, to);
      if (FinishInterruptedMove(from, fromName, to, toName, change)) return {};
      return HostOutcome::Host(EEXIST);
    }
  }
  Refusals& refusals = RefusalsOf(to.device());
  DirectoryChange change(names_, from, to);
  if (!refusals.noReplaceFlag) {
    if (change.RenameNoReplace(from, fromName.c_str(), to, toName.c_str()) == 0) return {};
    const int error = errno;
    if (!MeansNotSupported(error, RefusableCall::renameNoReplace)) return HostOutcome::Host(error);
    refusals.noReplaceFlag = true;
  }
  if (!refusals.links) {
    if (change.Link(from, fromName.c_str(), to, toName.c_str()) == 0) {
      if (change.Unlink(from, fromName.c_str()) == 0) return {};
      const int error = errno;
      // The file keeps its old name only, as it was.
      change.Unlink(to, toName.c_str());
      return HostOutcome::Host(error);
    }
    const int error = errno;
    if (!MeansNotSupported(error, RefusableCall::link)) return HostOutcome::Host(error);
    refusals.links = true;
  }
  if (move == Move::publish) {
    // Nothing stands at the exact name a moment before the rename.
    struct stat status {};
    if (fstatat(to.fd(), toName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      return HostOutcome::Host(EEXIST);
    }
    if (errno != ENOENT) return HostOutcome::Host(errno);
    if (change.Rename(from, fromName.c_str(), to, toName.c_str()) == 0) return {};
    return HostOutcome::Host(errno);
  }
  LearnShortNames(refusals);
  struct stat status {};
  if (refusals.keepsShortNames &&
      fstatat(from.fd(), fromName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(status.st_mode)) {
    return MoveByCopy(from, fromName, to, toName, status, change);
  }
  // No file of the new name in any case stood there a moment ago (above).
  if (change.Rename(from, fromName.c_str(), to, toName.c_str()) == 0) return {};
  return HostOutcome::Host(errno);
}

void HostMoves::LearnShortNames(Refusals& refusals) {
  if (refusals.shortNamesKnown) return;
  refusals.shortNamesKnown = true;
  const std::string type = MountTypeOf(refusals.device);
  refusals.keepsShortNames =
      std::find(std::begin(kKeepShortNamesOnRename), std::end(kKeepShortNamesOnRename), type) !=
      std::end(kKeepShortNamesOnRename);
}

bool HostMoves::FinishInterruptedMove(Directory& from, const std::string& fromName,
                                      Directory& to, const std::string& toName,
                                      DirectoryChange& change) {
  struct stat old {}, taken {};
  if (fstatat(from.fd(), fromName.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
      fstatat(to.fd(), toName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(old.st_mode) || !S_ISREG(taken.st_mode) || old.st_dev != taken.st_dev) {
    return false;
  }
  Refusals& refusals = RefusalsOf(to.device());
  bool same = false;
  if (old.st_ino == taken.st_ino) {
    // One file under both names is a move by link cut short only where moves go by link:
    // where the no-replace rename is refused, as FUSE drivers refuse it (the kernel
    // answers a try at a taken name before it asks the file system). Elsewhere it is a
    // link the user made, which stays.
    LearnMount(refusals);
    same = (refusals.noReplaceFlag || refusals.syncEachFile) && old.st_nlink == 2;
  } else {
    // Where moves go by copy, the copy takes the new name whole: the same size and bytes
    // at both names are that copy and its file. (The times cannot tell: fusefat keeps
    // none that it is given.) Removing the old name loses nothing either way.
    LearnShortNames(refusals);
    same = refusals.keepsShortNames && old.st_size == taken.st_size &&
           SameBytes(from, fromName, to, toName);
  }
  return same && change.Unlink(from, fromName.c_str()) == 0;
}

HostOutcome HostMoves::MoveByCopy(Directory& from, const std::string& fromName, Directory& to,
                                  const std::string& toName, const struct stat& status,
                                  DirectoryChange& change) {
  const int source = RetryOnSignal(
      [&] { return openat(from.fd(), fromName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (source < 0) return HostOutcome::Host(errno);
  // The copy is made under a temporary name, so that a kill during it leaves no part of
  // a file under the new name; a later run removes the temporary.
  RemoveLeftTemporaries(to);
  std::string temporary;
  int copy = -1;
  if (const HostOutcome made = CreateTemporary(to, status.st_mode & 0777, temporary, copy);
      !made.ok()) {
    CloseDescriptor(source);
    return made;
  }
  Refusals& refusals = RefusalsOf(to.device());
  int error = CopyBytes(source, copy);
  CloseDescriptor(source);
  if (error == 0) {
    if (const HostOutcome moded = SetMode(copy, refusals, status.st_mode & 0777); !moded.ok()) {
      error = moded.hostError != 0 ? moded.hostError : EACCES;
    }
  }
  // The copy is on the disk before it takes the name and the old name goes; its times
  // are the old file's, as a rename keeps them (a driver that cannot set them loses
  // nothing that matters).
  HostOutcome outcome = error != 0 ? HostOutcome::Host(error) : Sync(copy, refusals);
  const timespec times[2] = {status.st_atim, status.st_mtim};
  futimens(copy, times);
  // A second descriptor keeps the temporary locked until it has its name.
  const int held = fcntl(copy, F_DUPFD_CLOEXEC, 0);
  if (held < 0 && outcome.ok()) outcome = HostOutcome::Host(errno);
  if (const int closed = CloseDescriptor(copy); outcome.ok() && closed != 0) {
    outcome = HostOutcome::Host(closed);
  }
  bool named = false;
  if (outcome.ok()) {
    // No file of the new name in any case stood there a moment ago (the caller looked);
    // the exact spelling is looked at once more right before the rename.
    struct stat taken {};
    if (fstatat(to.fd(), toName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
      outcome = HostOutcome::Host(EEXIST);
    } else if (errno != ENOENT) {
      outcome = HostOutcome::Host(errno);
    } else if (change.Rename(to, temporary.c_str(), to, toName.c_str()) != 0) {
      outcome = HostOutcome::Host(errno);
    } else {
      named = true;
    }
  }
  if (held >= 0) CloseDescriptor(held);
  if (outcome.ok() && change.Unlink(from, fromName.c_str()) != 0) {
    outcome = HostOutcome::Host(errno);
  }
  if (!outcome.ok()) change.Unlink(to, named ? toName.c_str() : temporary.c_str());
  return outcome;
}

mode_t HostMoves::TakeGroup(int fd, gid_t group, mode_t mode) {
  struct stat status {};
  if (group == static_cast<gid_t>(-1) || fstat(fd, &status) != 0 || status.st_gid == group) {
    return mode;
  }
  if (RetryOnSignal([&] { return fchown(fd, static_cast<uid_t>(-1), group); }) == 0) return mode;
  const mode_t both = (mode >> 3) & mode & 07;
  return (mode & ~077) | both << 3 | both;
}

HostOutcome HostMoves::SetMode(int fd, Refusals& refusals, mode_t mode) {
  if (refusals.modes) return {};
  if (names_.calls().ChangeMode(fd, mode) != 0) {
    const int error = errno;
    if (!MeansNotSupported(error, RefusableCall::changeMode)) return HostOutcome::Host(error);
    refusals.modes = true;
    return {};
  }
  // Some drivers take the change and keep showing one mode for every file: nothing to
  // ask them again.
  if (!refusals.modesChecked) {
    refusals.modesChecked = true;
    struct stat status {};
    if (fstat(fd, &status) == 0 && (status.st_mode & 0777) != (mode & 0777)) refusals.modes = true;
  }
  return {};
}

void HostMoves::LearnMount(Refusals& refusals) {
  if (refusals.mountKnown) return;
  refusals.mountKnown = true;
  std::string options;
  const std::string type = MountTypeOf(refusals.device, &options);
  // ext4 writes the data of a file whose blocks are allocated before it commits any
  // later change of the journal (data=ordered, the default; data=journal journals the
  // data itself): a name given after the allocation never reaches the disk before the
  // bytes it names. Only data=writeback breaks that order.
  refusals.orderedData =
      type == "ext4" && ("," + options + ",").find(",data=writeback,") == std::string::npos;
  // A FUSE driver hears of no syncfs (the kernel passes it to virtio-fs alone): only an
  // fsync of each file asks it to bring the file to the disk.
  refusals.syncEachFile = type.starts_with("fuse");
}

HostOutcome HostMoves::SyncBeforeName(int fd, Refusals& refusals) {
  LearnMount(refusals);
  // Starting the file's writeback allocates its blocks, which is all the order needs;
  // a file system that refuses it gets the fsync.
  if (refusals.orderedData && names_.calls().StartWriteback(fd) == 0) return {};
  return Sync(fd, refusals);
}

void HostMoves::StartWritebackEarly(int fd, const NewFile& file, const Refusals& refusals) {
  // A file of this size or more is worth its own start even in a run alone: its bytes go
  // to the disk while the next file is read, and the flush has less to wait for.
  constexpr std::size_t kLargeFileBytes = 64 * 1024;
  // One that took an old file's place was started (or synced) before its name, and a
  // FUSE driver's was synced.
  if (file.syncFirst || refusals.syncEachFile) return;
  if (writeEachFile_ || file.written >= kLargeFileBytes) names_.calls().StartWriteback(fd);
}

HostOutcome HostMoves::Sync(int fd, Refusals& refusals) {
  if (refusals.sync) return {};
  if (names_.calls().Sync(fd) == 0) return {};
  const int error = errno;
  if (!MeansNotSupported(error, RefusableCall::sync)) return HostOutcome::Host(error);
  refusals.sync = true;
  return {};
}

std::string HostMoves::NextTemporaryName() {
  // The process, the time and a counter, so that two programs rarely meet; a meeting
  // only costs another attempt. The process is asked each time: the worker processes
  // of one run share the counter's start and must not share the names.
  processId_ = static_cast<std::uint32_t>(getpid());
  ++temporaries_;
  const auto now = static_cast<std::uint32_t>(time(nullptr));
  char name[shortNameBufferSize];
  const std::uint32_t digits =
      ((processId_ * 2654435761u) ^ (now << 8) ^ (temporaries_ * 40503u)) & 0xFFFFF;
  std::snprintf(name, sizeof name, "%s%05X%s", kTemporaryPrefix, digits, kTemporaryExtension);
  return name;
}

HostOutcome HostMoves::CreateTemporary(Directory& directory, mode_t mode, std::string& hostName,
                                       int& fd) {
  fd = -1;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    hostName = NextTemporaryName();
    DirectoryChange change(names_, directory);
    // Shown under its name from now on: private while it is written.
    fd = change.Open(directory, hostName.c_str(), O_RDWR | O_CREAT | O_EXCL, mode & 0600);
    if (fd < 0) {
      if (errno != EEXIST) return HostOutcome::Host(errno);
      continue;
    }
    // Another run that clears the directory may have met the file in the moment before
    // the lock: held by it, or already removed by it, the file is that run's to remove.
    if (LockTemporary(fd) && NameIsFile(directory.fd(), hostName.c_str(), fd)) return {};
    CloseDescriptor(fd);
    fd = -1;
  }
  hostName.clear();
  return HostOutcome::Dos(dos_error::accessDenied);
}

void HostMoves::RemoveLeftTemporaries(Directory& directory) {
  const std::pair<dev_t, ino_t> identity{directory.device(), directory.held->inode()};
  if (std::find(cleared_.begin(), cleared_.end(), identity) != cleared_.end()) return;
  cleared_.push_back(identity);
  std::vector<std::string> found;
  // A directory that cannot be listed keeps what it holds.
  names_.ForEachEntry(directory, [&](std::string_view hostName, unsigned char type) {
    if ((type == DT_REG || type == DT_UNKNOWN) && IsTemporaryName(hostName)) {
      found.emplace_back(hostName);
    }
  });
  for (const std::string& name : found) {
    const int fd = RetryOnSignal([&] {
      return openat(directory.fd(), name.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) continue;
    struct stat status {};
    // A lock this run takes is the proof that no run holds the file: its maker locked it
    // before anyone could see it, and a kill let the lock go. The name is still that
    // file's a moment before it goes.
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        RetryOnSignal([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0 &&
        NameIsFile(directory.fd(), name.c_str(), fd)) {
      DirectoryChange change(names_, directory);
      change.Unlink(directory, name.c_str());
    }
    CloseDescriptor(fd);
  }
}

HostMoves::~HostMoves() { Flush(); }

void HostMoves::FlushLater(int fd, Directory& directory, const std::string& name) {
  Refusals& refusals = RefusalsOf(directory.device());
  LearnMount(refusals);
  std::vector<Unflushed>& waiting = UnflushedFiles();
  const dev_t device = directory.device();
  const auto found = [&](Unflushed::What what, ino_t inode) {
    return std::find_if(waiting.begin(), waiting.end(), [&](const Unflushed& entry) {
      return entry.host == this && entry.device == device && entry.what == what &&
             entry.inode == inode;
    });
  };
  if (!refusals.syncEachFile) {
    if (fd < 0 || found(Unflushed::What::fileSystem, 0) != waiting.end()) return;
    const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held >= 0) {
      waiting.push_back(Unflushed{this, device, held, Unflushed::What::fileSystem, 0, {}});
    }
    return;
  }
  // A FUSE driver hears of the names through an fsync of each directory that holds
  // them; exfat-fuse and ntfs-3g take none for a directory, but bring all they hold to
  // the disk at the fsync of any file, which the file committed last then gets.
  const ino_t inode = directory.held->inode();
  auto entry = found(Unflushed::What::directory, inode);
  if (entry == waiting.end()) {
    const int held = fcntl(directory.fd(), F_DUPFD_CLOEXEC, 0);
    if (held < 0) return;
    waiting.push_back(Unflushed{this, device, held, Unflushed::What::directory, inode, {}});
    entry = waiting.end() - 1;
  }
  const int held = fcntl(entry->fd, F_DUPFD_CLOEXEC, 0);
  if (held < 0) return;
  if (const auto last = found(Unflushed::What::file, 0); last != waiting.end()) {
    CloseDescriptor(last->fd);
    last->fd = held;
    last->name = name;
  } else {
    waiting.push_back(Unflushed{this, device, held, Unflushed::What::file, 0, name});
  }
}

HostOutcome HostMoves::Flush() {
  HostOutcome outcome;
  std::vector<Unflushed>& waiting = UnflushedFiles();
  HostCalls& calls = names_.calls();
  for (const Unflushed& file : waiting) {
    if (file.host != this) continue;
    const int error = FlushOne(
        file, [&](int fd) { return calls.SyncFileSystem(fd); },
        [&](int fd) { return calls.Sync(fd); });
    if (error != 0 && outcome.ok()) {
      // A directory open as a path only cannot be synced, and a driver may take no
      // fsync of directories at all: neither is a failure. Nor is a file gone since.
      const RefusableCall call = file.what == Unflushed::What::directory
                                     ? RefusableCall::syncDirectory
                                     : RefusableCall::sync;
      if (!MeansNotSupported(error, call) &&
          !(file.what == Unflushed::What::file && error == ENOENT)) {
        outcome = HostOutcome::Host(error);
      }
    }
    CloseDescriptor(file.fd);
  }
  std::erase_if(waiting, [this](const Unflushed& file) { return file.host == this; });
  return outcome;
}

HostOutcome HostMoves::CreateNew(Directory& directory, const std::string& hostName,
                                 const std::optional<Model>& model, int& fd, NewFile& file) {
  Refusals& refusals = RefusalsOf(directory.device());
  file = NewFile{directory, hostName, std::string()};
  // The commit comes later: what is known of the directory now is not known then.
  file.directory.stampKnown = false;
  RemoveLeftTemporaries(directory);
  // The one file the commit may replace; the new file is never readable by more than it.
  // A name its model freed (for its backup) was free for this file alone: whatever
  // another program put there since is not the save's to replace.
  const bool freed = model && model->takesItsPlace;
  if (!freed) {
    file.seen = RetryOnSignal([&] {
      return openat(directory.fd(), hostName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    });
  }
  struct stat standing {};
  if (file.seen >= 0 && fstatat(directory.fd(), hostName.c_str(), &standing, 0) == 0 &&
      S_ISREG(standing.st_mode)) {
    file.mode = standing.st_mode & 0777;
    file.group = standing.st_gid;
  } else if (model) {
    file.mode = model->takesItsPlace ? model->mode & 0777 : model->mode & 0777 & ~mask_;
    file.group = model->group;
    file.syncFirst = model->takesItsPlace;
  } else {
    file.mode = creationMode_;
  }
  if (!refusals.unnamedFiles) {
    fd = names_.calls().OpenUnnamed(directory.fd(), file.mode);
    if (fd >= 0) {
      // Nobody reaches the unnamed file: its group and mode can still be put right.
      if (const mode_t mode = TakeGroup(fd, file.group, file.mode); mode != file.mode) {
        file.mode = mode;
        if (const HostOutcome moded = SetMode(fd, refusals, mode & ~mask_); !moded.ok()) {
          CloseDescriptor(fd);
          fd = -1;
          if (file.seen >= 0) CloseDescriptor(file.seen);
          file.seen = -1;
          return moded;
        }
      }
      return {};
    }
    const int error = errno;
    // A kernel without O_TMPFILE takes the flag for O_DIRECTORY and finds a directory.
    if (!MeansNotSupported(error, RefusableCall::openUnnamed)) {
      if (file.seen >= 0) CloseDescriptor(file.seen);
      file.seen = -1;
      return HostOutcome::Host(error);
    }
    refusals.unnamedFiles = true;
  }
  const HostOutcome made = CreateTemporary(file.directory, file.mode, file.tempName, fd);
  // Its maker alone may read the temporary until it has its group.
  if (made.ok()) file.mode = TakeGroup(fd, file.group, file.mode);
  if (!made.ok() && file.seen >= 0) {
    CloseDescriptor(file.seen);
    file.seen = -1;
  }
  return made;
}

HostOutcome HostMoves::Commit(int fd, NewFile& file) {
  Directory& directory = file.directory;
  const std::string& name = file.hostName;
  Refusals& refusals = RefusalsOf(directory.device());
  // The file seen at the create is let go however the commit ends.
  struct Seen {
    int& fd;
    ~Seen() {
      if (fd >= 0) CloseDescriptor(fd);
      fd = -1;
    }
  } seen{file.seen};
  const auto discard = [&](HostOutcome outcome) {
    CloseDescriptor(fd);
    if (!file.tempName.empty()) {
      DirectoryChange(names_, directory).Unlink(directory, file.tempName.c_str());
    }
    return outcome;
  };

  // The file was made with its mode less the mask of new files (and a temporary with
  // the owner's part of it alone); it takes the rest now. One that takes the place of a
  // file that went to its backup name reaches the disk first (its bytes, not yet its
  // name); any other waits for the flush. Either's name reaches the disk with the flush.
  const mode_t made = (file.tempName.empty() ? file.mode : file.mode & 0600) & ~mask_;
  if (made != file.mode) {
    if (const HostOutcome moded = SetMode(fd, refusals, file.mode); !moded.ok()) {
      return discard(moded);
    }
  }
  LearnMount(refusals);
  if (file.syncFirst) {
    if (const HostOutcome synced = SyncBeforeName(fd, refusals); !synced.ok()) {
      return discard(synced);
    }
  } else if (refusals.syncEachFile && file.seen < 0) {
    // A FUSE driver may write a name before the bytes it names: the file goes to the
    // disk now, before its name.
    if (const HostOutcome synced = Sync(fd, refusals); !synced.ok()) return discard(synced);
  }

  // The directory is checked once the file is ready for its name: another program's
  // change made while it was written or synced is seen, not taken for the program's own.
  DirectoryChange change(names_, directory);
  if (file.tempName.empty()) {
    if (change.LinkUnnamed(fd, directory, name.c_str()) == 0) {
      StartWritebackEarly(fd, file, refusals);
      FlushLater(fd, directory, name);
      if (const int error = CloseDescriptor(fd); error != 0) {
        change.Unlink(directory, name.c_str());
        return HostOutcome::Host(error);
      }
      return {};
    }
    const int error = errno;
    // A file that was not there at the create is not the save's to replace.
    if (error != EEXIST || file.seen < 0) return discard(HostOutcome::Host(error));
    const HostOutcome replaced =
        Supersede(fd, directory, std::string(), name, change, file.seen, file);
    if (replaced.ok()) FlushLater(-1, directory, name);
    return replaced;
  }

  // The temporary is closed (a driver reports a failed write at the close) and stays
  // locked through a second descriptor until it has its name.
  const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (held < 0) return discard(HostOutcome::Host(errno));
  if (const int error = CloseDescriptor(fd); error != 0) {
    fd = held;
    return discard(HostOutcome::Host(error));
  }
  fd = held;
  const HostOutcome moved =
      MoveWithoutReplacing(directory, file.tempName, directory, name, Move::publish);
  if (moved.ok()) {
    StartWritebackEarly(fd, file, refusals);
    FlushLater(fd, directory, name);
    CloseDescriptor(fd);
    return {};
  }
  if (moved.hostError != EEXIST || file.seen < 0) return discard(moved);
  const HostOutcome replaced =
      Supersede(fd, directory, file.tempName, name, change, file.seen, file);
  if (replaced.ok()) FlushLater(-1, directory, name);
  return replaced;
}

HostOutcome HostMoves::Supersede(int fd, Directory& directory, std::string fromName,
                                 const std::string& toName, DirectoryChange& change, int seen,
                                 const NewFile& file) {
  // Whatever goes wrong, the old file stays, and a new file made for it goes.
  const auto fail = [&](HostOutcome outcome) {
    CloseDescriptor(fd);
    if (!fromName.empty()) change.Unlink(directory, fromName.c_str());
    return outcome;
  };
  const int at = directory.fd();
  // Only the file that stood at the name at the create is replaced; one put there since
  // stays. (A file put there between this look and the rename is the window left.)
  if (!NameIsFile(at, toName.c_str(), seen)) return fail(HostOutcome::Host(EEXIST));
  struct stat old {};
  bool dangling = false;
  if (fstatat(at, toName.c_str(), &old, 0) != 0) {
    dangling = true;
    // A link that leads nowhere is replaced like a writable file.
    if (errno != ENOENT || fstatat(at, toName.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(HostOutcome::Host(errno));
    }
    // The new file keeps what it was made with for a free name: its model's mode and
    // group.
    old.st_mode = S_IFREG | S_IWUSR;
  }
  // Replacing removes the old file, and DOS removes neither a directory nor a read-only
  // file.
  if (S_ISDIR(old.st_mode) || IsReadOnlyMode(old.st_mode)) {
    return fail(HostOutcome::Dos(dos_error::accessDenied));
  }
  Refusals& refusals = RefusalsOf(directory.device());
  const mode_t mode = dangling ? file.mode : TakeGroup(fd, old.st_gid, old.st_mode & 0777);
  if (const HostOutcome moded = SetMode(fd, refusals, mode); !moded.ok()) {
    return fail(moded);
  }
  if (const HostOutcome synced = Sync(fd, refusals); !synced.ok()) return fail(synced);
  if (fromName.empty()) {
    // The unnamed file needs a name of its own in the directory before it can replace
    // the old one: a temporary, locked before it has the name.
    LockTemporary(fd);
    for (int attempt = 0; attempt < kTemporaryAttempts && fromName.empty(); ++attempt) {
      std::string candidate = NextTemporaryName();
      if (change.LinkUnnamed(fd, directory, candidate.c_str()) == 0) {
        fromName = std::move(candidate);
      } else if (errno != EEXIST) {
        return fail(HostOutcome::Host(errno));
      }
    }
    if (fromName.empty()) return fail(HostOutcome::Dos(dos_error::accessDenied));
  }
  // Closed before the rename, so that a failure to write it shows while the old file
  // still stands; a second descriptor keeps the temporary locked until it is renamed.
  const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (held < 0) return fail(HostOutcome::Host(errno));
  if (const int error = CloseDescriptor(fd); error != 0) {
    fd = held;
    return fail(HostOutcome::Host(error));
  }
  fd = held;
  if (change.Rename(directory, fromName.c_str(), directory, toName.c_str()) != 0) {
    return fail(HostOutcome::Host(errno));
  }
  CloseDescriptor(fd);
  // The rename itself reaches the disk with the directory.
  if (!refusals.sync && names_.calls().Sync(directory.fd()) != 0) {
    const int error = errno;
    // A directory open as a path only cannot be synced; that is no failure either.
    if (!MeansNotSupported(error, RefusableCall::syncDirectory)) return HostOutcome::Host(error);
  }
  return {};
}

HostOutcome HostMoves::Discard(int fd, NewFile& file) {
  CloseDescriptor(fd);
  if (file.seen >= 0) CloseDescriptor(file.seen);
  file.seen = -1;
  if (file.tempName.empty()) return {};
  DirectoryChange change(names_, file.directory);
  if (change.Unlink(file.directory, file.tempName.c_str()) != 0) return HostOutcome::Host(errno);
  return {};
}

}  // namespace platform
