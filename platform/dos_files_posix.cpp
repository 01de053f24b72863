// The DOS file functions over POSIX. Names are resolved component by component without
// regard to case (an exact match first, else the first case-insensitive match in byte
// order), so the upper-cased directories the program builds reach lower-case host
// directories; new files keep the case they are given.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "platform/dos_files_posix.h"
#include "platform/dos_names.h"

namespace platform {
namespace {

struct ErrnoRow {
  int hostError;
  DosError dosError;
};

// Host errors to DOS error codes. ENOENT is decided by the caller (2 when the directory
// exists, 3 when it does not); ENOSPC and friends make a write short instead of failing
// it, and on a create they are DOS's refusal of a full directory.
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, dos_error::fileNotFound},
    {ENOTDIR, dos_error::pathNotFound},
    {ENAMETOOLONG, dos_error::pathNotFound},
    {ELOOP, dos_error::pathNotFound},
    {EMFILE, dos_error::tooManyOpenFiles},
    {ENFILE, dos_error::tooManyOpenFiles},
    {EACCES, dos_error::accessDenied},
    {EPERM, dos_error::accessDenied},
    {EISDIR, dos_error::accessDenied},
    {EEXIST, dos_error::accessDenied},
    {ENOTEMPTY, dos_error::accessDenied},
    {EBUSY, dos_error::accessDenied},
    {ETXTBSY, dos_error::accessDenied},
    {ENOSPC, dos_error::accessDenied},   // no room for another directory entry
    {EDQUOT, dos_error::accessDenied},
    {EFBIG, dos_error::accessDenied},
    {EBADF, dos_error::invalidHandle},
    {ENOMEM, 8},                          // insufficient memory
    {EXDEV, dos_error::notSameDevice},
    {EAGAIN, dos_error::lockViolation},
    {EINVAL, dos_error::invalidFunction},
};
constexpr DosError kUnknownHostError = dos_error::invalidFunction;

struct CriticalRow {
  int hostError;
  std::uint8_t readCode;
  std::uint8_t writeCode;
  std::uint8_t otherCode;
};

// Host failures that count as critical errors, with their critical-error codes.
constexpr CriticalRow kCriticalTable[] = {
    {EROFS, 0, 0, 0},         // write-protected disk
    {ENXIO, 2, 2, 2},         // drive not ready
    {ENODEV, 2, 2, 2},
    {ENOMEDIUM, 2, 2, 2},
    {EIO, 11, 10, 12},        // read fault, write fault, general failure
};

// The extended error that goes with a critical-error code (59h reports 19 + code).
constexpr std::uint16_t kFirstCriticalExtendedError = 19;

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

std::string JoinHost(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The DOS date and time words of a host time.
void DosDateTime(time_t when, std::uint16_t& date, std::uint16_t& time) {
  struct tm local {};
  localtime_r(&when, &local);
  const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
  date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                    local.tm_mday);
  time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                    (local.tm_sec / 2));
}

void PutWord(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value & 0xFF);
  at[1] = static_cast<unsigned char>(value >> 8);
}

class PosixDosFiles final : public DosFiles {
 public:
  PosixDosFiles() {
    // A file-size limit must end a write short, as a full disk does, not end the program.
    signal(SIGXFSZ, SIG_IGN);
  }

  CriticalHandler GetCriticalVector() override { return criticalVector_; }
  void SetCriticalVector(CriticalHandler handler) override { criticalVector_ = handler; }
  std::uint8_t Version() override { return 5; }
  std::uint16_t ExtendedError() override { return extendedError_; }

  DosError Create(const char* name, std::uint16_t attributes, std::int16_t& handle) override {
    ++changes_;
    HostName host;
    if (const DosError error = Resolve(name, host); error != 0) return Fail(error);
    if (host.exists) {
      // Truncating a read-only file is refused even where the host would allow it (root).
      if (S_ISDIR(host.status.st_mode) || IsReadOnlyMode(host.status.st_mode)) {
        return Fail(dos_error::accessDenied);
      }
    }
    const mode_t mode = (attributes & dos_attribute::readOnly) ? 0444 : 0666;
    if (!host.exists) BeforeChange(host.path);
    const int fd = RetryOpen(host.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return FailHost(errno, HostTransfer::other);
    if (!host.exists) AfterChange(std::string(), host.path);
    // Cutting a file that another handle has read ahead of makes those bytes stale.
    if (host.exists) DropEveryReadAhead();
    return Adopt(fd, 2, handle);
  }

  DosError Open(const char* name, std::uint8_t mode, std::int16_t& handle) override {
    const int access = mode & 0x07;
    if (access > 2 || (mode & 0x88) != 0 || ((mode >> 4) & 0x07) > 4) {
      return Fail(dos_error::invalidAccess);
    }
    HostName host;
    if (const DosError error = Resolve(name, host); error != 0) return Fail(error);
    if (!host.exists) return Fail(dos_error::fileNotFound);
    // Only files open; a directory, a pipe or a socket is refused as DOS refuses a
    // directory. Character devices stay reachable (a test writes to /dev/full).
    if (!S_ISREG(host.status.st_mode) && !S_ISCHR(host.status.st_mode)) {
      return Fail(dos_error::accessDenied);
    }
    // The read-only attribute holds for every user, root included.
    if (access != 0 && IsReadOnlyMode(host.status.st_mode)) return Fail(dos_error::accessDenied);
    const int flags = access == 0 ? O_RDONLY : (access == 1 ? O_WRONLY : O_RDWR);
    int fd = RetryOpen(host.path.c_str(), flags, 0);
    // A file system mounted read-only is a write-protected disk: DOS opens a file there
    // for writing all the same and meets the protection only when it writes.
    const bool writeProtected = fd < 0 && errno == EROFS;
    if (writeProtected) fd = RetryOpen(host.path.c_str(), O_RDONLY, 0);
    if (fd < 0) return FailHost(errno, HostTransfer::other);
    // What was opened decides the read-ahead, not what stood there a moment before.
    struct stat opened {};
    const bool regularFile = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    const DosError error = Adopt(fd, access, handle, regularFile);
    if (error == 0) Lookup(handle)->writeProtected = writeProtected;
    return error;
  }

  DosError Close(std::int16_t handle) override {
    OpenFile* file = Lookup(handle);
    if (file == nullptr) return Fail(dos_error::invalidHandle);
    const int fd = file->fd;
    *file = OpenFile{};
    // The descriptor is gone whatever close says; EINTR must not be retried on Linux.
    if (close(fd) != 0 && errno != EINTR) return FailHost(errno, HostTransfer::other);
    return Succeed();
  }

  // A regular file is read through a buffer of its handle's own, as DOS kept disk
  // buffers: the reader asks for one record at a time, and a system call for each would
  // cost more than the work. Every outcome stays that of reading the file directly: the
  // bytes, a short read at the end, and any failure, which the direct read below meets
  // at the same position it would have met it without the buffer.
  DosError Read(std::int16_t handle, void* buffer, std::uint16_t count,
                std::uint16_t& transferred) override {
    transferred = 0;
    OpenFile* file = Lookup(handle);
    if (file == nullptr) return Fail(dos_error::invalidHandle);
    if (file->access == 1) return Fail(dos_error::accessDenied);
    auto* bytes = static_cast<unsigned char*>(buffer);
    if (!file->readsAhead) return ReadDirect(*file, bytes, count, transferred);
    while (transferred < count) {
      const std::size_t wanted = count - transferred;
      if (file->next < file->filled) {
        const std::size_t taken = std::min(wanted, file->filled - file->next);
        std::memcpy(bytes + transferred, file->readAhead.data() + file->next, taken);
        file->next += taken;
        transferred = static_cast<std::uint16_t>(transferred + taken);
        continue;
      }
      // The buffer is spent, so the host's position is the file's own again.
      file->next = file->filled = 0;
      if (wanted >= kReadAheadBytes) return ReadDirect(*file, bytes, count, transferred);
      file->readAhead.resize(kReadAheadBytes);
      ssize_t got;
      do {
        got = read(file->fd, file->readAhead.data(), kReadAheadBytes);
      } while (got < 0 && errno == EINTR);
      // A failure while reading ahead may lie past the bytes asked for: the direct read of
      // exactly those decides, as it would have without the buffer.
      if (got < 0) return ReadDirect(*file, bytes, count, transferred);
      if (got == 0) break;  // end of the file
      file->filled = static_cast<std::size_t>(got);
      readAheadHeld_ = true;
    }
    return Succeed();
  }

  DosError Write(std::int16_t handle, const void* buffer, std::uint16_t count,
                 std::uint16_t& transferred) override {
    transferred = 0;
    OpenFile* file = Lookup(handle);
    if (file == nullptr) return Fail(dos_error::invalidHandle);
    if (file->access == 0) return Fail(dos_error::accessDenied);
    if (file->writeProtected) return FailHost(EROFS, HostTransfer::write);
    // A write goes where the reads stopped, and no handle may keep bytes read ahead of
    // what it writes.
    DropEveryReadAhead();
    if (count == 0) {
      const off_t position = lseek(file->fd, 0, SEEK_CUR);
      if (position < 0 || ftruncate(file->fd, position) != 0) {
        return FailHost(errno, HostTransfer::write);
      }
      return Succeed();
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (transferred < count) {
      const ssize_t put = write(file->fd, bytes + transferred, count - transferred);
      if (put < 0) {
        if (errno == EINTR) continue;
        // No room on the device: DOS reports this as a short write, not as an error.
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
        return FailHost(errno, HostTransfer::write);
      }
      if (put == 0) break;
      transferred = static_cast<std::uint16_t>(transferred + put);
    }
    return Succeed();
  }

  DosError GetAttributes(const char* name, std::uint16_t& attributes) override {
    attributes = 0;
    HostName host;
    if (const DosError error = Resolve(name, host); error != 0) return Fail(error);
    if (!host.exists) return Fail(dos_error::fileNotFound);
    attributes = AttributesOf(host.status);
    return Succeed();
  }

  void SetTransferArea(unsigned char* area) override { transferArea_ = area; }

  // The host has no hidden, system or volume-label entries, and directories never
  // match, so the search attributes add nothing.
  DosError FindFirst(const char* pattern, [[maybe_unused]] std::uint16_t attributes) override {
    search_.clear();
    searchNext_ = 0;
    const std::string_view text = pattern;
    const std::size_t split = DirectoryPartLength(text);
    std::string directory;
    if (const DosError error = ResolveDirectory(text.substr(0, split), directory); error != 0) {
      return Fail(error);
    }
    const std::string_view wanted = text.substr(split);
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) {
      // A directory that vanished since it was found is a path not found.
      return FailHost(errno == ENOENT ? ENOTDIR : errno, HostTransfer::other);
    }
    while (const dirent* entry = readdir(dir)) {
      const std::optional<std::string> name = FromHost(entry->d_name);
      if (!name || !IsDosShortName(*name) || !MatchesDosPattern(wanted, *name)) continue;
      struct stat status {};
      if (stat(JoinHost(directory, entry->d_name).c_str(), &status) != 0) continue;
      if (!S_ISREG(status.st_mode)) continue;
      search_.push_back(Found{*name, status});
    }
    closedir(dir);
    std::sort(search_.begin(), search_.end(), [](const Found& a, const Found& b) {
      return CompareDosNames(a.name, b.name) < 0;
    });
    return FindNext();
  }

  DosError FindNext() override {
    if (searchNext_ >= search_.size()) return Fail(dos_error::noMoreFiles);
    const Found& found = search_[searchNext_++];
    if (transferArea_ != nullptr) {
      unsigned char* area = transferArea_;
      std::uint16_t date = 0;
      std::uint16_t time = 0;
      DosDateTime(found.status.st_mtime, date, time);
      area[findAttributeOffset] = static_cast<unsigned char>(AttributesOf(found.status));
      PutWord(area + findTimeOffset, time);
      PutWord(area + findDateOffset, date);
      const auto size = static_cast<std::uint32_t>(
          std::min<off_t>(found.status.st_size, 0xFFFFFFFF));
      PutWord(area + findSizeOffset, static_cast<std::uint16_t>(size & 0xFFFF));
      PutWord(area + findSizeOffset + 2, static_cast<std::uint16_t>(size >> 16));
      std::memset(area + findNameOffset, 0, findBufferSize - findNameOffset);
      std::memcpy(area + findNameOffset, found.name.data(), found.name.size());
    }
    return Succeed();
  }

  DosError Rename(const char* oldName, const char* newName) override {
    ++changes_;
    HostName from;
    if (const DosError error = Resolve(oldName, from); error != 0) return Fail(error);
    if (!from.exists) return Fail(dos_error::fileNotFound);
    HostName to;
    if (const DosError error = Resolve(newName, to); error != 0) return Fail(error);
    // A file of the new name in any letter case is never replaced; the atomic rename
    // below closes the gap between this test and the move for the exact spelling.
    if (to.exists) return Fail(dos_error::accessDenied);
    BeforeChange(from.path);
    BeforeChange(to.path);
    if (renameat2(AT_FDCWD, from.path.c_str(), AT_FDCWD, to.path.c_str(), RENAME_NOREPLACE) ==
        0) {
      AfterChange(from.path, to.path);
      return Succeed();
    }
    if (errno != EINVAL && errno != ENOSYS) return FailHost(errno, HostTransfer::other);
    // A file system without the no-replace rename: a hard link refuses an existing name
    // just as atomically.
    if (link(from.path.c_str(), to.path.c_str()) != 0) return FailHost(errno, HostTransfer::other);
    if (unlink(from.path.c_str()) != 0) {
      const int error = errno;
      unlink(to.path.c_str());
      return FailHost(error, HostTransfer::other);
    }
    AfterChange(from.path, to.path);
    return Succeed();
  }

  DosError CreateTemp(const char* directory, char (&fileName)[13],
                      std::int16_t& handle) override {
    ++changes_;
    fileName[0] = '\0';
    const std::string_view text = directory;
    std::string hostDirectory;
    if (const DosError error = ResolveDirectory(text, hostDirectory); error != 0) {
      return Fail(error);
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
      char name[13];
      std::snprintf(name, sizeof name, "%08X.TMP", NextTempNumber());
      // No directory scan for a name in another case: the exact spelling is found first,
      // so the new file is reached by its own name whatever else stands there.
      const std::string path = JoinHost(hostDirectory, name);
      BeforeChange(path);
      const int fd = RetryOpen(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return FailHost(errno, HostTransfer::other);
      }
      AfterChange(std::string(), path);
      if (const DosError error = Adopt(fd, 2, handle); error != 0) {
        // Nobody could ever learn the name of a temporary left behind here.
        BeforeChange(path);
        unlink(path.c_str());
        AfterChange(path, std::string());
        return error;
      }
      std::memcpy(fileName, name, sizeof fileName);
      return Succeed();
    }
    return Fail(dos_error::accessDenied);
  }

  DosError Replace(const char* oldName, const char* newName) override {
    ++changes_;
    HostName from;
    if (const DosError error = Resolve(oldName, from); error != 0) return Fail(error);
    if (!from.exists) return Fail(dos_error::fileNotFound);
    // Only a file of the new name's exact spelling is replaced. One of another spelling
    // may be a different file of the same directory (Linux keeps A.LAB and a.lab apart):
    // the new file takes the spelling given and the other stays as it was.
    HostName to;
    if (const DosError error = Resolve(newName, to, true); error != 0) return Fail(error);
    // Replacing removes the old file, and DOS removes neither a directory nor a
    // read-only file.
    if (to.exists && (S_ISDIR(to.status.st_mode) || IsReadOnlyMode(to.status.st_mode))) {
      return Fail(dos_error::accessDenied);
    }
    // The new file takes the place of the old one, and its permissions too: a private
    // file must not come back readable by everyone.
    if (to.exists && S_ISREG(to.status.st_mode) &&
        chmod(from.path.c_str(), to.status.st_mode & 07777) != 0) {
      return FailHost(errno, HostTransfer::other);
    }
    BeforeChange(from.path);
    BeforeChange(to.path);
    if (rename(from.path.c_str(), to.path.c_str()) != 0) return FailHost(errno, HostTransfer::other);
    AfterChange(from.path, to.path);
    return Succeed();
  }

  DosError Delete(const char* name) override {
    ++changes_;
    HostName host;
    if (const DosError error = Resolve(name, host); error != 0) return Fail(error);
    if (!host.exists) return Fail(dos_error::fileNotFound);
    if (S_ISDIR(host.status.st_mode) || IsReadOnlyMode(host.status.st_mode)) {
      return Fail(dos_error::accessDenied);
    }
    BeforeChange(host.path);
    if (unlink(host.path.c_str()) != 0) return FailHost(errno, HostTransfer::other);
    AfterChange(host.path, std::string());
    return Succeed();
  }

  DosError CreateNew(const char* name, std::int16_t& handle) override {
    handle = -1;
    HostName target;
    if (const DosError error = Resolve(name, target, true); error != 0) return Fail(error);
    if (target.exists && S_ISDIR(target.status.st_mode)) return Fail(dos_error::accessDenied);
    const std::string_view text = name;
    const std::string directory(text.substr(0, DirectoryPartLength(text)));
    char fileName[13];
    if (const DosError error = CreateTemp(directory.c_str(), fileName, handle); error != 0) {
      return error;
    }
    OpenFile& file = *Lookup(handle);
    file.newPath = JoinHost(DirectoryOf(target.path), fileName);
    file.targetPath = target.path;
    return Succeed();
  }

  DosError Commit(std::int16_t handle) override {
    OpenFile* file = Lookup(handle);
    if (file == nullptr || file->newPath.empty()) return Fail(dos_error::invalidHandle);
    const std::string from = file->newPath;
    const std::string to = file->targetPath;
    const int fd = file->fd;
    *file = OpenFile{};
    const auto discard = [&](int error) {
      BeforeChange(from);
      unlink(from.c_str());
      AfterChange(from, std::string());
      return FailHost(error, HostTransfer::other);
    };
    if (close(fd) != 0 && errno != EINTR) return discard(errno);
    struct stat existing {};
    const bool exists = stat(to.c_str(), &existing) == 0;
    // Replacing removes the old file, and DOS removes neither a directory nor a
    // read-only file.
    if (exists && (S_ISDIR(existing.st_mode) || IsReadOnlyMode(existing.st_mode))) {
      discard(EACCES);
      return Fail(dos_error::accessDenied);
    }
    if (exists && S_ISREG(existing.st_mode) && chmod(from.c_str(), existing.st_mode & 07777) != 0) {
      return discard(errno);
    }
    BeforeChange(from);
    BeforeChange(to);
    if (rename(from.c_str(), to.c_str()) != 0) return discard(errno);
    AfterChange(from, to);
    return Succeed();
  }

  DosError Discard(std::int16_t handle) override {
    OpenFile* file = Lookup(handle);
    if (file == nullptr || file->newPath.empty()) return Fail(dos_error::invalidHandle);
    const std::string path = file->newPath;
    const int fd = file->fd;
    *file = OpenFile{};
    close(fd);
    BeforeChange(path);
    if (unlink(path.c_str()) != 0) return FailHost(errno, HostTransfer::other);
    AfterChange(path, std::string());
    return Succeed();
  }

  DosError SubstituteDrive(char letter, const char* hostDirectory) override {
    const char upper = DosUpper(letter);
    if (upper < 'A' || upper > 'Z') return Fail(dos_error::invalidDrive);
    std::string& drive = drives_[upper - 'A'];
    if (*hostDirectory == '\0') {
      drive.clear();
      return Succeed();
    }
    struct stat status {};
    if (stat(hostDirectory, &status) != 0) return FailHost(errno, HostTransfer::other);
    if (!S_ISDIR(status.st_mode)) return Fail(dos_error::pathNotFound);
    drive = hostDirectory;
    return Succeed();
  }

  DosError DirectoryIdentity(const char* directory, std::uint64_t& device,
                             std::uint64_t& inode) override {
    std::string hostDirectory;
    if (const DosError error = ResolveDirectory(directory, hostDirectory); error != 0) {
      return Fail(error);
    }
    struct stat status {};
    if (stat(hostDirectory.empty() ? "." : hostDirectory.c_str(), &status) != 0) {
      return FailHost(errno, HostTransfer::other);
    }
    if (!S_ISDIR(status.st_mode)) return Fail(dos_error::pathNotFound);
    device = status.st_dev;
    inode = status.st_ino;
    return Succeed();
  }

 private:
  struct OpenFile {
    int fd = -1;
    int access = 0;
    // Regular files only: a device or a pipe gives no byte before it is asked for.
    bool readsAhead = false;
    // Opened for writing on a read-only file system: every write meets the protection.
    bool writeProtected = false;
    // Bytes next..filled of readAhead are the file's next bytes; the host's position
    // stands behind them.
    std::vector<unsigned char> readAhead;
    std::size_t next = 0;
    std::size_t filled = 0;
    // A handle of CreateNew: the host path of its file, and the one it is to take.
    std::string newPath;
    std::string targetPath;
  };
  struct HostName {
    std::string path;      // the host path; the last component as given when !exists
    bool exists = false;
    struct stat status {};  // links followed where they lead somewhere
  };
  struct Found {
    std::string name;  // code page 437 spelling of the host name
    struct stat status;
  };
  // A directory as it stood when it was read: any change of its entries changes its
  // modification time, and its identity tells a directory put in its place.
  struct DirectoryStamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
  };
  // What a directory held when it was read, for the lookups without regard to case: a
  // name missing in its exact spelling would otherwise cost a read of the whole
  // directory, once per file written into it. A listing belongs to the directory itself
  // (its device and inode), however a path spells it, and is kept while the
  // directory's stamp stays as it was; the program checks the stamp just before each of
  // its own changes and enters the change as it makes it. A change made by another
  // program in the moment between that check and the program's own change, or within
  // the same tick of a file system's clock as a stamp, goes unseen until the directory
  // changes again.
  struct Listing {
    DirectoryStamp stamp;
    std::set<std::pair<std::string, std::string>> names;  // (folded spelling, host name)
    std::size_t bytes = 0;  // what the names hold, roughly, for the cap below
    std::uint64_t lastUse = 0;
  };

  // Handles 5 and up; DOS gives out 20 by default, a table of 250 is plenty.
  static constexpr std::int16_t kFirstHandle = 5;
  static constexpr std::size_t kMaxOpenFiles = 250;
  // The read-ahead of one handle; a request this long or longer is read directly.
  static constexpr std::size_t kReadAheadBytes = 32 * 1024;
  // Listings kept at once (the current directory, the source and the target, one more),
  // and the most names one listing keeps: a larger directory is read for every lookup.
  static constexpr std::size_t kMostListings = 4;
  static constexpr std::size_t kMostListedNames = 16384;
  // And the most memory one listing's names may take (long host names are many bytes).
  static constexpr std::size_t kMostListedBytes = 512 * 1024;
  static constexpr std::size_t kBytesPerListedName = 64;  // a set node and two strings

  DosError Succeed() {
    extendedError_ = 0;
    return 0;
  }

  DosError Fail(DosError error) {
    extendedError_ = error;
    return error;
  }

  // A host failure: a critical error goes to the handler, anything else maps to a DOS
  // error code.
  DosError FailHost(int hostError, HostTransfer transfer) {
    if (const std::optional<std::uint8_t> code = CriticalCodeForHost(hostError, transfer)) {
      extendedError_ = static_cast<std::uint16_t>(kFirstCriticalExtendedError + *code);
      if (criticalVector_ != nullptr) criticalVector_(*code);
      return dos_error::failOnCritical;
    }
    return Fail(DosErrorForHost(hostError));
  }

  static int RetryOpen(const char* path, int flags, mode_t mode) {
    int fd;
    do {
      fd = open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
  }

  DosError Adopt(int fd, int access, std::int16_t& handle, bool regularFile = false) {
    for (std::size_t i = 0; i < kMaxOpenFiles; ++i) {
      if (openFiles_[i].fd < 0) {
        OpenFile& file = openFiles_[i];
        file = OpenFile{};
        file.fd = fd;
        file.access = access;
        file.readsAhead = regularFile;
        handle = static_cast<std::int16_t>(kFirstHandle + i);
        return Succeed();
      }
    }
    close(fd);
    return Fail(dos_error::tooManyOpenFiles);
  }

  // The direct read of what is still to come of a request, continuing short transfers.
  DosError ReadDirect(OpenFile& file, unsigned char* bytes, std::uint16_t count,
                      std::uint16_t& transferred) {
    while (transferred < count) {
      const ssize_t got = read(file.fd, bytes + transferred, count - transferred);
      if (got < 0) {
        if (errno == EINTR) continue;
        return FailHost(errno, HostTransfer::read);
      }
      if (got == 0) break;  // end of the file
      transferred = static_cast<std::uint16_t>(transferred + got);
    }
    return Succeed();
  }

  // Gives back what every handle has read ahead and not handed out: the host's position
  // moves back to where the reads stopped.
  void DropEveryReadAhead() {
    if (!readAheadHeld_) return;
    readAheadHeld_ = false;
    for (OpenFile& file : openFiles_) {
      if (file.next < file.filled) {
        lseek(file.fd, -static_cast<off_t>(file.filled - file.next), SEEK_CUR);
      }
      file.next = file.filled = 0;
    }
  }

  OpenFile* Lookup(std::int16_t handle) {
    if (handle < kFirstHandle) return nullptr;
    const auto index = static_cast<std::size_t>(handle - kFirstHandle);
    if (index >= kMaxOpenFiles || openFiles_[index].fd < 0) return nullptr;
    return &openFiles_[index];
  }

  static std::uint16_t AttributesOf(const struct stat& status) {
    std::uint16_t attributes = 0;
    if (S_ISDIR(status.st_mode)) {
      attributes |= dos_attribute::directory;
    } else {
      attributes |= dos_attribute::archive;
    }
    if (IsReadOnlyMode(status.st_mode)) attributes |= dos_attribute::readOnly;
    return attributes;
  }

  // Finds the host spelling of one component in a host directory ("" is the current
  // one): the exact spelling when it exists, else the first case-insensitive match in
  // byte order. A host name without a code page 437 spelling is never matched. When the
  // exact spelling names something other than a link, entryStatus receives its status and
  // statusKnown is true, which spares the caller a stat of its own.
  bool FindEntry(const std::string& directory, std::string_view component,
                 std::string& hostName, struct stat& entryStatus, bool& statusKnown) {
    statusKnown = false;
    const std::string exact = ToHost(component);
    // The exact spelling costs one lstat; only a miss asks what the directory holds.
    // Any failure but a missing entry is left for the operation itself to report.
    const int found = lstat(JoinHost(directory, exact).c_str(), &entryStatus);
    if (found == 0 || errno != ENOENT) {
      statusKnown = found == 0 && !S_ISLNK(entryStatus.st_mode);
      hostName = exact;
      return true;
    }
    if (component == "." || component == "..") return false;
    const std::string folded = Folded(component);
    if (const Listing* listing = CurrentListing(directory)) {
      const auto match = listing->names.lower_bound({folded, std::string()});
      if (match == listing->names.end() || match->first != folded) return false;
      hostName = match->second;
      return true;
    }
    return ReadListing(directory, folded, hostName);
  }

  // The ASCII letters of a code page 437 name upper-cased: equal for two names exactly
  // when they are the same without regard to case.
  static std::string Folded(std::string_view name) { return DosUpper(name); }

  static DirectoryStamp StampOf(const struct stat& status) {
    return DirectoryStamp{status.st_dev, status.st_ino, status.st_mtim, status.st_ctim};
  }

  static bool SameStamp(const DirectoryStamp& a, const DirectoryStamp& b) {
    return a.device == b.device && a.inode == b.inode &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
  }

  static std::string DirectoryOf(const std::string& hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
  }

  static std::string LastComponentOf(const std::string& hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  }

  // The listing kept of the directory with this identity, if any.
  std::vector<Listing>::iterator ListingOf(const struct stat& status) {
    return std::find_if(listings_.begin(), listings_.end(), [&](const Listing& l) {
      return l.stamp.device == status.st_dev && l.stamp.inode == status.st_ino;
    });
  }

  static std::size_t ListedBytes(const std::string& folded, const std::string& name) {
    return folded.size() + name.size() + kBytesPerListedName;
  }

  // The listing kept of a directory, when one is kept and the directory has not changed
  // since; a listing found out of date is forgotten.
  Listing* CurrentListing(const std::string& directory) {
    struct stat status {};
    if (stat(directory.empty() ? "." : directory.c_str(), &status) != 0) return nullptr;
    const auto kept = ListingOf(status);
    if (kept == listings_.end()) return nullptr;
    if (!SameStamp(kept->stamp, StampOf(status))) {
      listings_.erase(kept);
      return nullptr;
    }
    kept->lastUse = ++listingUses_;
    return &*kept;
  }

  // Reads a directory whole and answers the lookup of a folded name from it. What it
  // read is kept for the lookups that follow, unless the directory is too large to keep.
  bool ReadListing(const std::string& directory, const std::string& folded,
                   std::string& hostName) {
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return false;
    Listing fresh;
    // The stamp is taken before the first entry is read: a change made while the
    // directory is read leaves it out of date.
    struct stat status {};
    bool keep = fstat(dirfd(dir), &status) == 0;
    fresh.stamp = StampOf(status);
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::optional<std::string> spelling = FromHost(name);
      if (!spelling) continue;
      std::string key = Folded(*spelling);
      if (key == folded && (!found || name < std::string_view(hostName))) {
        hostName = std::string(name);
        found = true;
      }
      if (!keep) continue;
      fresh.bytes += ListedBytes(key, std::string(name));
      if (fresh.names.size() >= kMostListedNames || fresh.bytes > kMostListedBytes) {
        keep = false;
        fresh.names.clear();
        continue;
      }
      fresh.names.emplace(std::move(key), std::string(name));
    }
    closedir(dir);
    if (keep) {
      if (const auto old = ListingOf(status); old != listings_.end()) listings_.erase(old);
      if (listings_.size() >= kMostListings) {
        listings_.erase(std::min_element(
            listings_.begin(), listings_.end(),
            [](const Listing& a, const Listing& b) { return a.lastUse < b.lastUse; }));
      }
      fresh.lastUse = ++listingUses_;
      listings_.push_back(std::move(fresh));
    }
    return found;
  }

  // Before the program changes the directory that holds hostPath: a listing of it that
  // is out of date already is forgotten, so that only the program's own change is
  // entered into a listing after it.
  void BeforeChange(const std::string& hostPath) { CurrentListing(DirectoryOf(hostPath)); }

  // After the program has removed the entry removedPath and added addedPath (either
  // may be empty): the listings of their directories follow, and take the directories'
  // new stamps.
  void AfterChange(const std::string& removedPath, const std::string& addedPath) {
    const auto enter = [&](const std::string& hostPath, bool added) {
      if (hostPath.empty()) return;
      const std::string directory = DirectoryOf(hostPath);
      struct stat status {};
      if (stat(directory.empty() ? "." : directory.c_str(), &status) != 0) return;
      const auto kept = ListingOf(status);
      if (kept == listings_.end()) return;
      const std::string name = LastComponentOf(hostPath);
      const std::optional<std::string> spelling = FromHost(name);
      if (spelling) {
        std::pair<std::string, std::string> entry{Folded(*spelling), name};
        const std::size_t bytes = ListedBytes(entry.first, entry.second);
        if (!added) {
          if (kept->names.erase(entry) != 0) kept->bytes -= bytes;
        } else if (kept->names.size() < kMostListedNames &&
                   kept->bytes + bytes <= kMostListedBytes) {
          if (kept->names.insert(std::move(entry)).second) kept->bytes += bytes;
        } else {
          listings_.erase(kept);
          return;
        }
      }
      kept->stamp = StampOf(status);
    };
    enter(removedPath, false);
    enter(addedPath, true);
  }

  // The host path of a directory part (empty, or ending in a separator; a leading
  // separator starts at the root). Every component must exist as a directory.
  DosError ResolveDirectory(std::string_view dosDirectory, std::string& hostDirectory) {
    hostDirectory.clear();
    std::size_t at = 0;
    if (HasDrivePrefix(dosDirectory)) {
      // A substituted drive is its host directory; its root and its current directory
      // are both that directory.
      const std::string& drive = drives_[DosUpper(dosDirectory[0]) - 'A'];
      if (drive.empty()) return dos_error::invalidDrive;
      hostDirectory = drive;
      at = 2;
      if (at < dosDirectory.size() && IsDosSeparator(dosDirectory[at])) ++at;
    } else if (!dosDirectory.empty() && IsDosSeparator(dosDirectory[0])) {
      hostDirectory.push_back('/');
      at = 1;
    }
    while (at < dosDirectory.size()) {
      std::size_t end = at;
      while (end < dosDirectory.size() && !IsDosSeparator(dosDirectory[end])) ++end;
      const std::string_view component = dosDirectory.substr(at, end - at);
      at = end + 1;
      if (component.empty()) continue;
      std::string hostName;
      struct stat status {};
      bool statusKnown = false;
      if (!FindEntry(hostDirectory, component, hostName, status, statusKnown)) {
        return dos_error::pathNotFound;
      }
      hostDirectory = JoinHost(hostDirectory, hostName);
      if (!statusKnown && stat(hostDirectory.c_str(), &status) != 0) return dos_error::pathNotFound;
      if (!S_ISDIR(status.st_mode)) return dos_error::pathNotFound;
    }
    return 0;
  }

  // The host path of a name: its directory part resolved, then its last component
  // looked up (in its exact spelling only when exactLast). A name that ends in a
  // separator (or is empty) names no file.
  DosError Resolve(const char* dosName, HostName& host, bool exactLast = false) {
    host = HostName{};
    const std::string_view text = dosName;
    const std::size_t split = DirectoryPartLength(text);
    std::string directory;
    if (const DosError error = ResolveDirectory(text.substr(0, split), directory); error != 0) {
      return error;
    }
    const std::string_view last = text.substr(split);
    if (last.empty()) return dos_error::fileNotFound;
    std::string hostName;
    struct stat entry {};
    bool statusKnown = false;
    if (exactLast) {
      host.path = JoinHost(directory, ToHost(last));
      if (lstat(host.path.c_str(), &host.status) == 0) {
        stat(host.path.c_str(), &host.status);
        host.exists = true;
      } else if (errno != ENOENT) {
        return DosErrorForHost(errno);
      }
      return 0;
    }
    if (FindEntry(directory, last, hostName, entry, statusKnown)) {
      host.path = JoinHost(directory, hostName);
      if (statusKnown) host.status = entry;
      if (statusKnown || stat(host.path.c_str(), &host.status) == 0 ||
          lstat(host.path.c_str(), &host.status) == 0) {
        host.exists = true;
      } else if (errno != ENOENT) {
        return DosErrorForHost(errno);
      }
      return 0;
    }
    host.path = JoinHost(directory, ToHost(last));
    return 0;
  }

  std::uint32_t NextTempNumber() {
    // Mixes the process, the time and a counter so that two programs rarely collide;
    // a collision only costs another try.
    ++tempCounter_;
    const auto now = static_cast<std::uint32_t>(time(nullptr));
    if (processId_ == 0) processId_ = static_cast<std::uint32_t>(getpid());
    return (processId_ * 2654435761u) ^ (now << 8) ^
           (tempCounter_ * 40503u);
  }

  std::array<OpenFile, kMaxOpenFiles> openFiles_{};
  bool readAheadHeld_ = false;  // some handle may hold bytes read ahead
  CriticalHandler criticalVector_ = nullptr;
  std::uint16_t extendedError_ = 0;
  unsigned char* transferArea_ = nullptr;
  std::vector<Found> search_;
  std::vector<Listing> listings_;
  std::uint64_t listingUses_ = 0;
  std::uint64_t changes_ = 0;  // counts the operations that change directories
  std::size_t searchNext_ = 0;
  std::uint32_t tempCounter_ = 0;
  std::uint32_t processId_ = 0;  // the program never forks
  std::array<std::string, 26> drives_;  // the host directory of each substituted drive
};

}  // namespace

DosError DosErrorForHost(int hostError) {
  for (const auto& row : kErrnoTable) {
    if (row.hostError == hostError) return row.dosError;
  }
  return kUnknownHostError;
}

std::optional<std::uint8_t> CriticalCodeForHost(int hostError, HostTransfer transfer) {
  for (const auto& row : kCriticalTable) {
    if (row.hostError != hostError) continue;
    switch (transfer) {
      case HostTransfer::read: return row.readCode;
      case HostTransfer::write: return row.writeCode;
      case HostTransfer::other: return row.otherCode;
    }
  }
  return std::nullopt;
}

std::unique_ptr<DosFiles> MakeHostDosFiles() { return std::make_unique<PosixDosFiles>(); }

}  // namespace platform
