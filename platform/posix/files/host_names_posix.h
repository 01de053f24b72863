// How a DOS name finds its place on the host: its directory, held open by handle, and
// the host spelling of each component.
//
// A name is taken from its base: the current directory, the root (a leading separator)
// or a substituted drive ("S:"). Each component is looked up without regard to case:
// the exact spelling when the directory holds it, else, of the names that equal it when
// ASCII letters are upper-cased, the first in byte order of their code page 437
// spellings. So in a directory holding "Abc.LAB", "aBC.LAB" and "abc.lab", the name
// "aBC.LAB" reaches itself and "ABC.LAB" reaches "Abc.LAB". A host name with no code
// page 437 spelling is never reached. New names keep the spelling they are given.
//
// The directory a directory part reaches is kept open, and checked at each later use
// with one status query of its host path (none for a drive's own directory): while the
// path still reaches the same directory (device and inode), the handle serves. A
// directory found without regard to case thus keeps serving while its spelling reaches
// it, even when a name of the exact spelling appears beside it later.
//
// A name missing in its exact spelling is looked up in a listing of its directory, read
// once and kept while the directory's stamp (device, inode, modification and change
// times) stays as it was. Every change the program makes to a directory goes through a
// DirectoryChange, which checks the stamp just before and enters the change and the new
// stamp after, so that the program's own changes never make it read a directory again.
// A change made by another program between that check and the program's own change, or
// within one tick of a file system's clock, can go unseen until the directory changes
// again. Processes forked for one run that change one directory side by side make each
// change in the directory's turn and tell one another of it (sibling_directories_posix.h),
// so that a sibling's change does not make the others read it again while another
// program's still does; there, a change by another program made during any sibling's own
// change can go unseen. No listing is kept where it is not needed or cannot be trusted:
// a directory that answers names without regard to case itself (FAT, exFAT) needs none,
// and where directory times are kept to whole seconds (FAT, old file systems) a listing
// answers only the lookup that read it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "platform/posix/files/host_calls_posix.h"
#include "platform/name_table.h"

namespace platform {

/// The outcome of a step on the host: success, a DOS error of the step's own (such as
/// "path not found"), or a host error (errno) for the error tables to map.
struct HostOutcome {
  DosError dosError = 0;
  int hostError = 0;
  bool ok() const { return dosError == 0 && hostError == 0; }
  static HostOutcome Dos(DosError error) { return {error, 0}; }
  static HostOutcome Host(int error) { return {0, error}; }
};

/// A directory as its status last showed it.
struct DirectoryStamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  static DirectoryStamp Of(const struct stat& status);
  bool operator==(const DirectoryStamp& other) const;
};

/// Opens the directory `name` inside `at` (a directory's descriptor, or AT_FDCWD) for
/// reading its names or, when it may be searched but not read, as a path only, which
/// still reaches the names inside it; readable tells which. flags are added to the open
/// (O_NOFOLLOW, say). The descriptor, or -1 with errno set.
int OpenDirectoryAt(int at, const char* name, int flags, bool& readable);

/// A directory open by handle, closed when the last user lets it go.
class HeldDirectory {
 public:
  HeldDirectory(int fd, bool readable, const struct stat& status);
  ~HeldDirectory();
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  int fd() const { return fd_; }
  /// False for a directory that may be searched but not read (opened as a path only).
  bool readable() const { return readable_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

 private:
  int fd_;
  bool readable_;
  dev_t device_;
  ino_t inode_;
};

/// A directory as one operation uses it: the handle, and its stamp when the operation
/// has seen it (stampKnown) since the directory last changed.
struct Directory {
  std::shared_ptr<HeldDirectory> held;
  DirectoryStamp stamp;
  bool stampKnown = false;
  int fd() const { return held->fd(); }
  dev_t device() const { return held->device(); }
  bool SameAs(const Directory& other) const {
    return held->device() == other.held->device() && held->inode() == other.held->inode();
  }
};

/// A name on the host: its directory, and its last component in the program's spelling
/// (a view into the name given) and in the host's exact spelling of it.
struct HostName {
  Directory directory;
  std::string_view name;
  std::string hostName;
};

class SiblingDirectories;

class HostNames {
 public:
  explicit HostNames(HostCalls& calls);
  ~HostNames();

  HostCalls& calls() { return calls_; }

  /// Makes `letter:` name the host directory hostDirectory (host spelling, any
  /// length), held open from now on; an empty hostDirectory ends the substitution.
  HostOutcome SubstituteDrive(char letter, const char* hostDirectory);
  /// Makes `letter:` name the directory the DOS name dosDirectory reaches now (see
  /// ResolveDirectory), held open from now on.
  HostOutcome SubstituteDriveByName(char letter, std::string_view dosDirectory);

  /// The directory a directory part names (empty for the base itself, or ending in a
  /// separator; a drive prefix alone names the drive's directory). Every component must
  /// be a directory: else "path not found"; an unsubstituted drive is "invalid drive".
  HostOutcome ResolveDirectory(std::string_view dosDirectory, Directory& directory);
  /// A name split at its last separator: the directory part resolved, and the last
  /// component. A name that ends in a separator names no file ("file not found").
  HostOutcome ResolveName(std::string_view dosName, HostName& name);

  /// For a name (code page 437) missing in its exact spelling: the host spelling of the
  /// one the directory holds in another case (the tie-break above), if any.
  HostOutcome FindSpelling(Directory& directory, std::string_view name,
                           std::optional<std::string>& hostName);
  /// Whether the directory holds a name equal to `name` (code page 437) in any case.
  HostOutcome ExistsInAnyCase(Directory& directory, std::string_view name, bool& exists);

  /// Calls visit with the host name and the d_type of every entry of the directory.
  HostOutcome ForEachEntry(const Directory& directory,
                           const std::function<void(std::string_view, unsigned char)>& visit);

  /// The status of the directory now, into directory.stamp.
  HostOutcome TakeStamp(Directory& directory);

  /// From now on this process and those it forks make their changes of a directory in
  /// turn and tell one another of them, so that a listing outlives the others' changes
  /// and still gives way to any other program's (see sibling_directories_posix.h). False
  /// when that cannot be had. Called again, before new processes are forked (and while
  /// none forked before is alive), it starts afresh.
  bool ShareWithSiblings();

 private:
  friend class DirectoryChange;
  friend class SiblingTurn;
  struct Listing;
  struct CachedPath;

  HostOutcome FullResolve(char base, std::string_view components, Directory& directory,
                          std::string& hostPath);
  HostOutcome OpenDirectory(int at, const std::string& hostName,
                            std::shared_ptr<HeldDirectory>& held, struct stat& status);
  // The listing of the directory, read when none is current. Null after a failure.
  HostOutcome ListingOf(Directory& directory, Listing*& listing);
  Listing* KeptListing(const Directory& directory);
  void Forget(const Listing* listing);
  void BeforeChange(Directory& directory);
  // Whether a kept listing whose stamp is not the directory's still serves: since it was
  // read only siblings changed the directory. Takes the stamp anew, in the directory's turn.
  bool OnlySiblingsChanged(Directory& directory, Listing& kept);
  void Entered(Directory& directory, std::string_view hostName, bool added);
  void AfterChange(Directory& directory);

  HostCalls& calls_;
  std::array<std::shared_ptr<HeldDirectory>, 26> drives_;
  std::vector<CachedPath> paths_;
  std::vector<std::unique_ptr<Listing>> listings_;
  std::unique_ptr<Listing> scratch_;  // a listing read for one lookup only
  std::vector<char> entries_;         // what one read of a directory returns
  std::uint64_t uses_ = 0;
  SiblingDirectories* siblings_ = nullptr;
};

/// Every change of a directory's names is made through one of these, made just before
/// the change: it checks that kept listings of the directories are still current (one
/// that is not is forgotten, so that the change cannot make it look current). Each call
/// then makes one change (in the directories' turn, where siblings share them), enters
/// what it added or removed in the listings and gives them the directories' new stamps,
/// and returns what the system call returns (errno is the call's own after a failure).
class DirectoryChange {
 public:
  DirectoryChange(HostNames& names, Directory& directory);
  /// A change that may move a name from one directory to another.
  DirectoryChange(HostNames& names, Directory& from, Directory& to);
  DirectoryChange(const DirectoryChange&) = delete;
  DirectoryChange& operator=(const DirectoryChange&) = delete;

  /// openat with O_CREAT in flags: a descriptor, or -1.
  int Open(Directory& directory, const char* name, int flags, mode_t mode);
  int LinkUnnamed(int fd, Directory& directory, const char* name);
  int RenameNoReplace(Directory& from, const char* fromName, Directory& to, const char* toName);
  int Rename(Directory& from, const char* fromName, Directory& to, const char* toName);
  int Link(Directory& from, const char* fromName, Directory& to, const char* toName);
  int Unlink(Directory& directory, const char* name);

 private:
  void Changed(Directory& directory, const char* name, bool added);
  void Moved(Directory& from, const char* fromName, Directory& to, const char* toName);

  HostNames& names_;
};

}  // namespace platform
