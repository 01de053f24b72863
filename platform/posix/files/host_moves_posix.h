// Moving files into place without ever losing one: a rename that never replaces a file,
// and new files that stand complete or not at all, on every file system, whatever calls
// it refuses. What a file system refuses is learned at its first refusal and remembered
// for the run (by device), so that each later file goes straight to what works there.
//
// The rename that never replaces: first renameat2(RENAME_NOREPLACE); where a file
// system refuses the flag (FUSE drivers, some older ones), a hard link to the new name
// and the removal of the old one, which refuses a taken name just as atomically (a cut
// in between leaves the file under both names); where links are refused too (FAT,
// exFAT), a plain rename right after checking that no file of the new name exists in
// any letter case. That last way leaves a window of two system calls: a file that
// another program makes at the new name between the check and the rename is replaced.
// Where a driver keeps a renamed file's 8.3 name (fusefat), the user's rename takes that
// last way as a copy of the file to a new entry of the new name (which refuses a taken
// name by itself), brought to the disk before the old name is removed.
//
// A new file: where the name is free, an unnamed file (O_TMPFILE) that is given its
// name when complete, so that nothing of it shows before and a cut leaves nothing
// behind; where a file system refuses unnamed files, a private temporary (mode 0600,
// an 8.3 name ending ".TMP") that is renamed to it. Where a file stands at the name,
// the new file takes its mode (never wider), its bytes reach the disk (fsync), it
// replaces the old one in one rename, and the directory reaches the disk after it: a
// power cut leaves the old file or the new one. A file system that cannot hold modes or
// has no fsync does not fail a save; a failing fsync (EIO) does.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/files/host_names_posix.h"
#include "platform/posix/files/open_files_posix.h"

namespace platform {

class HostMoves {
 public:
  explicit HostMoves(HostNames& names);

  /// What a move that never replaces takes for a name that is taken.
  enum class Move {
    /// The user's rename: a name equal to the new one in any letter case is taken; on a
    /// driver that keeps renamed files' 8.3 names the file gets a new entry.
    rename,
    /// A file the program made under a temporary name taking its own: only a file of
    /// that exact spelling stands in its way (one of another case is another file).
    publish,
  };
  /// Moves the file `fromName` to `toName` (host spellings) without replacing a file: a
  /// taken name is EEXIST, another file system EXDEV.
  HostOutcome MoveWithoutReplacing(Directory& from, const std::string& fromName, Directory& to,
                                   const std::string& toName, Move move);

  /// Makes a new file open for reading and writing that Commit gives the name
  /// `hostName` in the directory: fd and file receive it.
  HostOutcome CreateNew(Directory& directory, const std::string& hostName, int& fd, NewFile& file);
  /// Gives a file of CreateNew its name and closes fd, replacing a file of that exact
  /// spelling that stands there (also one made there after the create, which is then
  /// replaced as the save replaces the target it meets). A directory or a read-only
  /// file is never replaced (access denied). On failure nothing of the new file
  /// remains and a file at the name is as it was, except that a failing fsync of the
  /// directory after the replace is reported with the new file in place.
  HostOutcome Commit(int fd, NewFile& file);
  /// Closes fd and removes every trace of a file of CreateNew.
  HostOutcome Discard(int fd, NewFile& file);

 private:
  // What a file system has refused so far.
  struct Refusals {
    dev_t device = 0;
    bool unnamedFiles = false;
    bool noReplaceFlag = false;
    bool links = false;
    bool modes = false;  // refused, or taken without effect
    bool modesChecked = false;
    bool sync = false;
    bool keepsShortNames = false;  // the driver keeps a renamed file's 8.3 name
    bool shortNamesKnown = false;
  };
  Refusals& RefusalsOf(dev_t device);

  // The move of a regular file as a copy under the new name and the old name removed.
  HostOutcome MoveByCopy(Directory& from, const std::string& fromName, Directory& to,
                         const std::string& toName, const struct stat& status,
                         DirectoryChange& change);
  // Gives the open file the mode `mode` where the file system holds modes.
  HostOutcome SetMode(int fd, Refusals& refusals, mode_t mode);
  // fsync where the file system has one.
  HostOutcome Sync(int fd, Refusals& refusals);
  // A new empty private file (mode 0600) with a unique 8.3 name ending ".TMP" in the
  // directory, open for reading and writing.
  HostOutcome CreateTemporary(Directory& directory, std::string& hostName, int& fd);
  // The new file open as fd (named fromName in the directory, or unnamed when fromName
  // is empty) takes the place of toName there: mode, fsync, rename, fsync of the
  // directory. Closes fd; on failure removes fromName too.
  HostOutcome Supersede(int fd, Directory& directory, std::string fromName,
                        const std::string& toName, DirectoryChange& change);
  std::string NextTemporaryName();

  HostNames& names_;
  std::vector<Refusals> refusals_;
  mode_t creationMode_;
  std::uint32_t temporaries_ = 0;
  std::uint32_t processId_;
};

}  // namespace platform
