#include "platform/posix/files/host_moves_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// Drivers, by mount type, whose renames keep a file's 8.3 name: DOS (and mtools) go on
// finding a renamed file under its old name there, beside the file that takes that name
// next. A move there gives the file a new directory entry instead: a copy under the new
// name, then the old name removed.
constexpr std::string_view kKeepShortNamesOnRename[] = {
    "fuse.fusefat",
};

// The type of the file system mounted as `device`, from the mount table; empty when
// it is not found.
std::string MountTypeOf(dev_t device) {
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
    std::string type;
    rest >> type;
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

}  // namespace

HostMoves::HostMoves(HostNames& names)
    : names_(names), processId_(static_cast<std::uint32_t>(getpid())) {
  const mode_t mask = umask(0);
  umask(mask);
  creationMode_ = 0666 & ~mask;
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
    if (taken) return HostOutcome::Host(EEXIST);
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
  if (!refusals.shortNamesKnown) {
    refusals.shortNamesKnown = true;
    const std::string type = MountTypeOf(to.device());
    refusals.keepsShortNames =
        std::find(std::begin(kKeepShortNamesOnRename), std::end(kKeepShortNamesOnRename), type) !=
        std::end(kKeepShortNamesOnRename);
  }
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

HostOutcome HostMoves::MoveByCopy(Directory& from, const std::string& fromName, Directory& to,
                                  const std::string& toName, const struct stat& status,
                                  DirectoryChange& change) {
  const int source = RetryOnSignal(
      [&] { return openat(from.fd(), fromName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (source < 0) return HostOutcome::Host(errno);
  // A new entry refuses a taken name by itself.
  const int copy =
      change.Open(to, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL, status.st_mode & 0777);
  if (copy < 0) {
    const int error = errno;
    CloseDescriptor(source);
    return HostOutcome::Host(error);
  }
  Refusals& refusals = RefusalsOf(to.device());
  int error = CopyBytes(source, copy);
  CloseDescriptor(source);
  // The copy is on the disk before the old name goes; its times are the old file's, as a
  // rename keeps them (a driver that cannot set them loses nothing that matters).
  HostOutcome outcome = error != 0 ? HostOutcome::Host(error) : Sync(copy, refusals);
  const timespec times[2] = {status.st_atim, status.st_mtim};
  futimens(copy, times);
  if (const int closed = CloseDescriptor(copy); outcome.ok() && closed != 0) {
    outcome = HostOutcome::Host(closed);
  }
  if (outcome.ok() && change.Unlink(from, fromName.c_str()) != 0) {
    outcome = HostOutcome::Host(errno);
  }
  if (!outcome.ok()) change.Unlink(to, toName.c_str());
  return outcome;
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
  // only costs another attempt.
  ++temporaries_;
  const auto now = static_cast<std::uint32_t>(time(nullptr));
  char name[shortNameBufferSize];
  std::snprintf(name, sizeof name, "%08X.TMP",
                (processId_ * 2654435761u) ^ (now << 8) ^ (temporaries_ * 40503u));
  return name;
}

HostOutcome HostMoves::CreateTemporary(Directory& directory, std::string& hostName, int& fd) {
  fd = -1;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    hostName = NextTemporaryName();
    DirectoryChange change(names_, directory);
    fd = change.Open(directory, hostName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) return {};
    if (errno != EEXIST) return HostOutcome::Host(errno);
  }
  hostName.clear();
  return HostOutcome::Dos(dos_error::accessDenied);
}

HostOutcome HostMoves::CreateNew(Directory& directory, const std::string& hostName, int& fd,
                                 NewFile& file) {
  Refusals& refusals = RefusalsOf(directory.device());
  file = NewFile{directory, hostName, std::string()};
  // The commit comes later: what is known of the directory now is not known then.
  file.directory.stampKnown = false;
  if (!refusals.unnamedFiles) {
    fd = names_.calls().OpenUnnamed(directory.fd(), 0666);
    if (fd >= 0) return {};
    const int error = errno;
    // A kernel without O_TMPFILE takes the flag for O_DIRECTORY and finds a directory.
    if (!MeansNotSupported(error, RefusableCall::openUnnamed)) return HostOutcome::Host(error);
    refusals.unnamedFiles = true;
  }
  return CreateTemporary(file.directory, file.tempName, fd);
}

HostOutcome HostMoves::Commit(int fd, NewFile& file) {
  Directory& directory = file.directory;
  const std::string& name = file.hostName;
  Refusals& refusals = RefusalsOf(directory.device());
  DirectoryChange change(names_, directory);

  if (file.tempName.empty()) {
    // A free name takes the file as it stands; nothing it replaces needs to wait for
    // the disk.
    if (change.LinkUnnamed(fd, directory, name.c_str()) == 0) {
      if (const int error = CloseDescriptor(fd); error != 0) {
        change.Unlink(directory, name.c_str());
        return HostOutcome::Host(error);
      }
      return {};
    }
    const int error = errno;
    if (error != EEXIST) {
      CloseDescriptor(fd);
      return HostOutcome::Host(error);
    }
    return Supersede(fd, directory, std::string(), name, change);
  }

  const auto removeTemporary = [&](int error) {
    change.Unlink(directory, file.tempName.c_str());
    return HostOutcome::Host(error);
  };
  // The temporary was made private; a new file has the mode every new file has (a file
  // it replaces gives it its own below).
  if (const HostOutcome moded = SetMode(fd, refusals, creationMode_); !moded.ok()) {
    CloseDescriptor(fd);
    change.Unlink(directory, file.tempName.c_str());
    return moded;
  }
  if (const int error = CloseDescriptor(fd); error != 0) return removeTemporary(error);
  const HostOutcome moved =
      MoveWithoutReplacing(directory, file.tempName, directory, name, Move::publish);
  if (moved.ok()) return {};
  if (moved.hostError != EEXIST) {
    change.Unlink(directory, file.tempName.c_str());
    return moved;
  }
  // A file stands at the name: it is replaced, as the save replaces a target it finds.
  const int reopened = RetryOnSignal(
      [&] { return openat(directory.fd(), file.tempName.c_str(), O_RDWR | O_CLOEXEC); });
  if (reopened < 0) return removeTemporary(errno);
  return Supersede(reopened, directory, file.tempName, name, change);
}

HostOutcome HostMoves::Supersede(int fd, Directory& directory, std::string fromName,
                                 const std::string& toName, DirectoryChange& change) {
  // Whatever goes wrong, the old file stays, and a new file made for it goes.
  const auto fail = [&](HostOutcome outcome, bool open) {
    if (open) CloseDescriptor(fd);
    if (!fromName.empty()) change.Unlink(directory, fromName.c_str());
    return outcome;
  };
  const int at = directory.fd();
  struct stat old {};
  if (fstatat(at, toName.c_str(), &old, 0) != 0) {
    // A link that leads nowhere is replaced like a file, with the mode of a new one.
    if (errno != ENOENT || fstatat(at, toName.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
      return fail(HostOutcome::Host(errno), true);
    }
    old.st_mode = S_IFREG | creationMode_;
  }
  // Replacing removes the old file, and DOS removes neither a directory nor a read-only
  // file.
  if (S_ISDIR(old.st_mode) || IsReadOnlyMode(old.st_mode)) {
    return fail(HostOutcome::Dos(dos_error::accessDenied), true);
  }
  Refusals& refusals = RefusalsOf(directory.device());
  if (const HostOutcome moded = SetMode(fd, refusals, old.st_mode & 0777); !moded.ok()) {
    return fail(moded, true);
  }
  if (const HostOutcome synced = Sync(fd, refusals); !synced.ok()) return fail(synced, true);
  if (fromName.empty()) {
    // The unnamed file needs a name of its own in the directory before it can replace
    // the old one.
    for (int attempt = 0; attempt < kTemporaryAttempts && fromName.empty(); ++attempt) {
      std::string candidate = NextTemporaryName();
      if (change.LinkUnnamed(fd, directory, candidate.c_str()) == 0) {
        fromName = std::move(candidate);
      } else if (errno != EEXIST) {
        return fail(HostOutcome::Host(errno), true);
      }
    }
    if (fromName.empty()) return fail(HostOutcome::Dos(dos_error::accessDenied), true);
  }
  if (const int error = CloseDescriptor(fd); error != 0) {
    return fail(HostOutcome::Host(error), false);
  }
  if (change.Rename(directory, fromName.c_str(), directory, toName.c_str()) != 0) {
    return fail(HostOutcome::Host(errno), false);
  }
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
  if (file.tempName.empty()) return {};
  DirectoryChange change(names_, file.directory);
  if (change.Unlink(file.directory, file.tempName.c_str()) != 0) return HostOutcome::Host(errno);
  return {};
}

}  // namespace platform
