// The DOS file functions over POSIX: names through HostNames, open files through
// OpenFiles, files moved into place through HostMoves, and the host's failures mapped to
// DOS errors and critical errors through the table of host errors.
#include "platform/posix/files/dos_files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "platform/dos_names.h"
#include "platform/posix/files/host_errors_posix.h"
#include "platform/posix/files/host_moves_posix.h"
#include "platform/posix/files/host_names_posix.h"
#include "platform/posix/files/listed_path_posix.h"
#include "platform/posix/files/open_files_posix.h"

namespace platform {
namespace {

// The host's open flags for DOS access codes 0 (read), 1 (write) and 2 (both).
constexpr int kAccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};

// The extended error that goes with a critical-error code (59h reports 19 + code).
constexpr std::uint16_t kFirstCriticalExtendedError = 19;

bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

std::uint16_t AttributesOf(const struct stat& status) {
  std::uint16_t attributes =
      S_ISDIR(status.st_mode) ? dos_attribute::directory : dos_attribute::archive;
  if (IsReadOnlyMode(status.st_mode)) attributes |= dos_attribute::readOnly;
  return attributes;
}

// The directory parts of two names are the same text: one resolution serves both.
bool SameDirectoryPart(std::string_view a, std::string_view b) {
  return a.substr(0, DirectoryPartLength(a)) == b.substr(0, DirectoryPartLength(b));
}

class PosixDosFiles final : public DosFiles {
 public:
  explicit PosixDosFiles(HostCalls& calls) : names_(calls), moves_(names_) {
    // A file-size limit must end a write short, as a full disk does, not end the program.
    signal(SIGXFSZ, SIG_IGN);
  }

  CriticalHandler GetCriticalVector() override { return criticalVector_; }
  void SetCriticalVector(CriticalHandler handler) override { criticalVector_ = handler; }
  std::uint8_t Version() override { return 5; }
  std::uint16_t ExtendedError() override { return extendedError_; }

  DosError Create(const char* name, std::uint16_t attributes, std::int16_t& handle) override {
    HostName host;
    struct stat status {};
    bool exists = false;
    if (const HostOutcome found = LookUp(name, host, status, exists); !found.ok()) {
      return Report(found);
    }
    // Cutting a read-only file is refused even where the host would allow it (root).
    if (exists && (S_ISDIR(status.st_mode) || IsReadOnlyMode(status.st_mode))) {
      return Fail(dos_error::accessDenied);
    }
    const mode_t mode = (attributes & dos_attribute::readOnly) ? 0444 : 0666;
    DirectoryChange change(names_, host.directory);
    const int fd =
        change.Open(host.directory, host.hostName.c_str(), O_RDWR | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return FailHost(errno, HostTransfer::other);
    return Adopt(fd, 2, handle);
  }

  DosError Open(const char* name, std::uint8_t mode, std::int16_t& handle) override {
    const int access = mode & 0x07;
    if (access > 2 || (mode & 0x88) != 0 || ((mode >> 4) & 0x07) > 4) {
      return Fail(dos_error::invalidAccess);
    }
    HostName host;
    if (const HostOutcome resolved = names_.ResolveName(name, host); !resolved.ok()) {
      return Report(resolved);
    }
    // Opened without waiting: a pipe opened for reading or writing alone would wait for
    // its other end. Reading and writing both never waits.
    const int flags = kAccessFlags[access] | (access != 2 ? O_NONBLOCK : 0);
    int fd = OpenAt(host.directory, host.hostName, flags);
    if (fd < 0 && errno == ENOENT) {
      std::optional<std::string> spelling;
      if (const HostOutcome found = names_.FindSpelling(host.directory, host.name, spelling);
          !found.ok()) {
        return Report(found);
      }
      if (!spelling) return Fail(dos_error::fileNotFound);
      host.hostName = std::move(*spelling);
      fd = OpenAt(host.directory, host.hostName, flags);
    }
    // A file system mounted read-only is a write-protected disk: DOS opens a file there
    // for writing all the same and meets the protection only when it writes.
    const bool writeProtected = fd < 0 && errno == EROFS;
    if (writeProtected) fd = OpenAt(host.directory, host.hostName, O_RDONLY);
    if (fd < 0) {
      const int error = errno;
      struct stat status {};
      // A socket, or a pipe nobody writes to, refuses the open as if it were a device
      // that is not ready; DOS would refuse them as it refuses a directory.
      if ((error == ENXIO || error == ENODEV) &&
          fstatat(host.directory.fd(), host.hostName.c_str(), &status, 0) == 0 &&
          (S_ISSOCK(status.st_mode) || S_ISFIFO(status.st_mode))) {
        return Fail(dos_error::accessDenied);
      }
      return FailHost(error, HostTransfer::other);
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
      const int error = errno;
      CloseDescriptor(fd);
      return FailHost(error, HostTransfer::other);
    }
    // Only files open; a directory, a pipe or a socket is refused as DOS refuses a
    // directory. Character devices stay reachable (a test writes to /dev/full). The
    // read-only attribute holds for every user, root included.
    if ((!S_ISREG(status.st_mode) && !S_ISCHR(status.st_mode)) ||
        (access != 0 && IsReadOnlyMode(status.st_mode))) {
      CloseDescriptor(fd);
      return Fail(dos_error::accessDenied);
    }
    // A device reads and writes as DOS's do, waiting for its bytes.
    if (S_ISCHR(status.st_mode) && (flags & O_NONBLOCK) != 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    const DosError error = Adopt(fd, access, handle);
    if (error == 0) files_.Find(handle)->writeProtected = writeProtected;
    return error;
  }

  DosError Close(std::int16_t handle) override {
    if (files_.Find(handle) == nullptr) return Fail(dos_error::invalidHandle);
    OpenFile file = files_.Release(handle);
    // A new file that is merely closed never shows.
    if (file.newFile) return Report(moves_.Discard(file.fd, *file.newFile));
    if (const int error = CloseDescriptor(file.fd); error != 0) {
      return FailHost(error, HostTransfer::other);
    }
    return Succeed();
  }

  DosError Read(std::int16_t handle, void* buffer, std::size_t count,
                std::size_t& transferred) override {
    transferred = 0;
    OpenFile* file = files_.Find(handle);
    if (file == nullptr) return Fail(dos_error::invalidHandle);
    if (file->access == 1) return Fail(dos_error::accessDenied);
    std::size_t got = 0;
    const int error = ReadFully(file->fd, buffer, count, got);
    transferred = got;
    if (error != 0) return FailHost(error, HostTransfer::read);
    return Succeed();
  }

  DosError Write(std::int16_t handle, const void* buffer, std::size_t count,
                 std::size_t& transferred) override {
    transferred = 0;
    OpenFile* file = nullptr;
    if (const DosError refused = Writable(handle, file); refused != 0) return refused;
    if (count == 0) {
      const off_t position = lseek(file->fd, 0, SEEK_CUR);
      if (position < 0 || ftruncate(file->fd, position) != 0) {
        return FailHost(errno, HostTransfer::write);
      }
      return Succeed();
    }
    std::size_t put = 0;
    const int error = WriteFully(file->fd, buffer, count, put);
    transferred = put;
    if (file->newFile) file->newFile->written += put;
    if (error != 0) return FailHost(error, HostTransfer::write);
    return Succeed();
  }

  DosError WriteGathered(std::int16_t handle, std::span<const WritePiece> pieces,
                         std::size_t& transferred) override {
    transferred = 0;
    OpenFile* file = nullptr;
    if (const DosError refused = Writable(handle, file); refused != 0) return refused;
    gathered_.clear();
    // writev only reads the pieces; iovec has no const form.
    for (const WritePiece& piece : pieces) {
      gathered_.push_back(iovec{const_cast<void*>(piece.bytes), piece.count});
    }
    std::size_t put = 0;
    const int error = WriteVectorFully(file->fd, gathered_, put);
    transferred = put;
    if (file->newFile) file->newFile->written += put;
    if (error != 0) return FailHost(error, HostTransfer::write);
    return Succeed();
  }

  DosError GetAttributes(const char* name, std::uint16_t& attributes) override {
    attributes = 0;
    HostName host;
    struct stat status {};
    bool exists = false;
    if (const HostOutcome found = LookUp(name, host, status, exists); !found.ok()) {
      return Report(found);
    }
    if (!exists) return Fail(dos_error::fileNotFound);
    attributes = AttributesOf(status);
    return Succeed();
  }

  void SetTransferArea(unsigned char* area) override { transferArea_ = area; }

  // The host has no hidden, system or volume-label entries, and directories never
  // match, so the search attributes add nothing.
  DosError FindFirst(const char* pattern, [[maybe_unused]] std::uint16_t attributes) override {
    found_.clear();
    foundOrder_.clear();
    foundNext_ = 0;
    const std::string_view text = pattern;
    const std::size_t split = DirectoryPartLength(text);
    Directory directory;
    if (const HostOutcome resolved = names_.ResolveDirectory(text.substr(0, split), directory);
        !resolved.ok()) {
      return Report(resolved);
    }
    const DosPattern wanted(text.substr(split));
    // The type comes with each entry; only a link (or a file system that does not say)
    // costs a status query, so that links are followed to what they name.
    const HostOutcome listed = names_.ForEachEntry(directory, [&](std::string_view hostName,
                                                                  unsigned char type) {
      const std::optional<std::string> spelling = FromHost(hostName);
      if (!spelling || !IsDosShortName(*spelling) || !wanted.Matches(*spelling)) {
        return;
      }
      if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat status {};
        const std::string name(hostName);
        if (fstatat(directory.fd(), name.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode)) {
          return;
        }
      } else if (type != DT_REG) {
        return;
      }
      foundOrder_.push_back(static_cast<std::uint32_t>(found_.size()));
      found_ += static_cast<char>(spelling->size());
      found_ += *spelling;
    });
    if (!listed.ok()) return Report(listed);
    std::sort(foundOrder_.begin(), foundOrder_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return CompareDosNames(FoundName(a), FoundName(b)) < 0;
    });
    return FindNext();
  }

  DosError FindNext() override {
    if (foundNext_ >= foundOrder_.size()) return Fail(dos_error::noMoreFiles);
    const std::string_view name = FoundName(foundOrder_[foundNext_++]);
    if (transferArea_ != nullptr) {
      transferArea_[findAttributeOffset] = static_cast<unsigned char>(dos_attribute::archive);
      std::memset(transferArea_ + findNameOffset, 0, findBufferSize - findNameOffset);
      std::memcpy(transferArea_ + findNameOffset, name.data(), name.size());
    }
    // The names of a search of a large directory are much of what the program holds: they
    // go as soon as the last one is out.
    if (foundNext_ == foundOrder_.size()) {
      std::string().swap(found_);
      std::vector<std::uint32_t>().swap(foundOrder_);
      foundNext_ = 0;
    }
    return Succeed();
  }

  DosError Rename(const char* oldName, const char* newName) override {
    HostName from;
    HostName to;
    if (const HostOutcome resolved = ResolvePair(oldName, from, newName, to); !resolved.ok()) {
      return Report(resolved);
    }
    HostOutcome moved = moves_.MoveWithoutReplacing(from.directory, from.hostName, to.directory,
                                                    to.hostName, HostMoves::Move::rename);
    if (moved.hostError == ENOENT) {
      // The old name is found as every name is: in another case when not in its own.
      std::optional<std::string> spelling;
      if (const HostOutcome found = names_.FindSpelling(from.directory, from.name, spelling);
          !found.ok()) {
        return Report(found);
      }
      if (!spelling || *spelling == from.hostName) return Fail(dos_error::fileNotFound);
      moved = moves_.MoveWithoutReplacing(from.directory, *spelling, to.directory, to.hostName,
                                          HostMoves::Move::rename);
    }
    return Report(moved);
  }

  DosError CreateNew(const char* name, std::int16_t& handle) override {
    return MakeNew(name, std::nullopt, handle);
  }

  DosError CreateNewLike(const char* name, const char* model, bool takesItsPlace,
                         std::int16_t& handle) override {
    // A model that cannot be found leaves the new file as any new file is.
    std::optional<HostMoves::Model> like;
    HostName host;
    struct stat status {};
    bool exists = false;
    if (LookUp(model, host, status, exists).ok() && exists && S_ISREG(status.st_mode)) {
      like = HostMoves::Model{status.st_mode, status.st_gid, takesItsPlace};
    }
    return MakeNew(name, like, handle);
  }

  DosError Commit(std::int16_t handle) override {
    const OpenFile* open = files_.Find(handle);
    if (open == nullptr || !open->newFile) return Fail(dos_error::invalidHandle);
    OpenFile file = files_.Release(handle);
    return Report(moves_.Commit(file.fd, *file.newFile));
  }

  DosError Discard(std::int16_t handle) override {
    const OpenFile* open = files_.Find(handle);
    if (open == nullptr || !open->newFile) return Fail(dos_error::invalidHandle);
    OpenFile file = files_.Release(handle);
    return Report(moves_.Discard(file.fd, *file.newFile));
  }

  DosError DiskReset() override { return Report(moves_.Flush()); }
  void WriteEachFileAtCommit(bool each) override { moves_.WriteEachFileAtCommit(each); }
  bool ShareDirectoriesWithForks() override { return names_.ShareWithSiblings(); }

  DosError SubstituteDrive(char letter, const char* hostDirectory) override {
    return Report(names_.SubstituteDrive(letter, hostDirectory));
  }

  DosError SubstituteDriveByName(char letter, const char* directory) override {
    return Report(names_.SubstituteDriveByName(letter, directory));
  }

  DosError DirectoryIdentity(const char* directory, std::uint64_t& device,
                             std::uint64_t& inode, std::string* listedPath) override {
    Directory at;
    if (const HostOutcome resolved = names_.ResolveDirectory(directory, at); !resolved.ok()) {
      return Report(resolved);
    }
    device = at.held->device();
    inode = at.held->inode();
    // From the handle held: the directory reached, whichever spellings and links led
    // there.
    if (listedPath != nullptr) *listedPath = ListedPathOfHandle(at.fd());
    return Succeed();
  }

 private:
  // CreateNew, with the file the new one is made from when there is one.
  DosError MakeNew(const char* name, const std::optional<HostMoves::Model>& model,
                   std::int16_t& handle) {
    handle = -1;
    HostName host;
    if (const HostOutcome resolved = names_.ResolveName(name, host); !resolved.ok()) {
      return Report(resolved);
    }
    int fd = -1;
    auto file = std::make_unique<NewFile>();
    if (const HostOutcome made = moves_.CreateNew(host.directory, host.hostName, model, fd, *file);
        !made.ok()) {
      return Report(made);
    }
    OpenFile* open = files_.Adopt(fd, 2, handle);
    if (open == nullptr) {
      moves_.Discard(fd, *file);
      handle = -1;
      return Fail(dos_error::tooManyOpenFiles);
    }
    open->newFile = std::move(file);
    return Succeed();
  }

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

  DosError Report(const HostOutcome& outcome) {
    if (outcome.hostError != 0) return FailHost(outcome.hostError, HostTransfer::other);
    if (outcome.dosError != 0) return Fail(outcome.dosError);
    return Succeed();
  }

  // The open file behind a handle that may be written, or the refusal.
  DosError Writable(std::int16_t handle, OpenFile*& file) {
    file = files_.Find(handle);
    if (file == nullptr) return Fail(dos_error::invalidHandle);
    if (file->access == 0) return Fail(dos_error::accessDenied);
    if (file->writeProtected) return FailHost(EROFS, HostTransfer::write);
    return 0;
  }

  DosError Adopt(int fd, int access, std::int16_t& handle) {
    if (files_.Adopt(fd, access, handle) != nullptr) return Succeed();
    CloseDescriptor(fd);
    return Fail(dos_error::tooManyOpenFiles);
  }

  static int OpenAt(const Directory& directory, const std::string& hostName, int flags) {
    return RetryOnSignal(
        [&] { return openat(directory.fd(), hostName.c_str(), flags | O_CLOEXEC | O_NOCTTY); });
  }

  // Two names resolved; when their directory parts are the same text, one resolution
  // serves both.
  HostOutcome ResolvePair(const char* first, HostName& a, const char* second, HostName& b) {
    if (const HostOutcome resolved = names_.ResolveName(first, a); !resolved.ok()) {
      return resolved;
    }
    if (!SameDirectoryPart(first, second)) return names_.ResolveName(second, b);
    const std::string_view text = second;
    b.directory = a.directory;
    b.name = text.substr(DirectoryPartLength(text));
    if (b.name.empty()) return HostOutcome::Dos(dos_error::fileNotFound);
    b.hostName = ToHost(b.name);
    return {};
  }

  // The status of what a name names: its exact spelling, else the spelling its
  // directory holds in another case (into host.hostName); a link is followed where it
  // leads somewhere. exists is false when there is nothing of that name.
  HostOutcome LookUp(const char* name, HostName& host, struct stat& status, bool& exists) {
    if (const HostOutcome resolved = names_.ResolveName(name, host); !resolved.ok()) {
      return resolved;
    }
    return LookUpIn(host, status, exists);
  }

  HostOutcome LookUpIn(HostName& host, struct stat& status, bool& exists) {
    exists = false;
    const int at = host.directory.fd();
    if (fstatat(at, host.hostName.c_str(), &status, 0) == 0) {
      exists = true;
      return {};
    }
    if (errno != ENOENT) return HostOutcome::Host(errno);
    std::optional<std::string> spelling;
    if (const HostOutcome found = names_.FindSpelling(host.directory, host.name, spelling);
        !found.ok()) {
      return found;
    }
    if (spelling) {
      host.hostName = std::move(*spelling);
      if (fstatat(at, host.hostName.c_str(), &status, 0) == 0) {
        exists = true;
        return {};
      }
      if (errno != ENOENT) return HostOutcome::Host(errno);
    }
    // A link that leads nowhere is still a name in the directory.
    if (fstatat(at, host.hostName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      exists = true;
      return {};
    }
    return errno == ENOENT ? HostOutcome{} : HostOutcome::Host(errno);
  }

  std::string_view FoundName(std::uint32_t offset) const {
    return std::string_view(found_.data() + offset + 1,
                            static_cast<unsigned char>(found_[offset]));
  }

  HostNames names_;
  HostMoves moves_;
  OpenFiles files_;
  CriticalHandler criticalVector_ = nullptr;
  std::uint16_t extendedError_ = 0;
  unsigned char* transferArea_ = nullptr;
  // What the last find first found: the names, each behind a byte that gives its length
  // (a short name has 12 at most), and their offsets in the order the search yields them.
  std::string found_;
  std::vector<std::uint32_t> foundOrder_;
  std::size_t foundNext_ = 0;
  // The pieces of the last gathered write, kept for their capacity.
  std::vector<iovec> gathered_;
};

}  // namespace

std::unique_ptr<DosFiles> MakeHostDosFiles() { return MakeHostDosFiles(KernelCalls()); }

std::unique_ptr<DosFiles> MakeHostDosFiles(HostCalls& calls) {
  return std::make_unique<PosixDosFiles>(calls);
}

}  // namespace platform
