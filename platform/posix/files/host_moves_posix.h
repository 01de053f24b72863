// Moving files into place without ever losing one: a rename that never replaces a file,
// and new files that stand complete or not at all, on every file system, whatever calls
// it refuses. What a file system refuses is learned at its first refusal and remembered
// for the run (by device), so that each later file goes straight to what works there.
//
// The rename that never replaces: first renameat2(RENAME_NOREPLACE); where a file
// system refuses the flag (FUSE drivers, some older ones), a hard link to the new name
// and the removal of the old one, which refuses a taken name just as atomically (a cut
// in between leaves the file under both names, and the next move of it finishes the
// move); where links are refused too (FAT,
// exFAT), a plain rename right after checking that no file of the new name exists in
// any letter case. That last way leaves a window of two system calls: a file that
// another program makes at the new name between the check and the rename is replaced.
// Where a driver keeps a renamed file's 8.3 name (fusefat), the user's rename takes that
// last way as a copy of the file to a temporary of the driver's making, brought to the
// disk and only then given the new name (a kill leaves no part of a copy under it),
// before the old name is removed (a kill in between leaves two whole, equal copies, and
// the next move of it removes the old name).
//
// A new file: an unnamed file (O_TMPFILE) that is given its name when complete, so that
// nothing of it shows before and a cut or a kill leaves nothing behind; where a file
// system refuses unnamed files, a temporary that is renamed to it. It is made with the
// permissions it is to have (less the mask of new files, never wider), so that it is
// never readable by more than the file it becomes: the file that stands at its name at
// the create, else the file it is made from (exactly when that one stood at the name
// until it went to its backup name, as a copy would be made otherwise), else a new
// file's; and it takes that file's group before it has a name, or where this user may
// not give it that group, gives its maker's group no more than the others had (a
// temporary is its maker's alone until then). The commit never replaces a file it did
// not see at the create: a name that was free is taken only where it is still free (the
// no-replace link or rename, and on FAT and exFAT the check a moment before the rename,
// the one window left), and a file that stood there is replaced only while it is still
// the one seen (a check a moment before the rename).
//
// What reaches the disk when: where a file stands at the name, the new file's bytes
// reach the disk (fsync) before it replaces it, and the directory follows; where the
// old file went to its backup name for this save, its bytes reach the disk before the
// name does: an fsync before the name, except on ext4 in its ordered mode (the
// default), which writes a file's allocated data before it commits any later change,
// so that starting the file's writeback (which allocates it) keeps that order at a
// fraction of an fsync's cost. A power cut leaves the old file (at its name or its
// backup name) or the whole new one. Such a file's name, and a file that takes a name
// that was free, go without waiting; Flush brings every one of them to the disk at once
// (syncfs of each file system written to), before the run reports them. FUSE drivers
// hear of no syncfs: there a file that takes a free name is synced before the name, and
// Flush syncs each directory changed and the file committed last (exfat-fuse and
// ntfs-3g bring everything they hold to the disk at the fsync of any file; fusefat
// never syncs its image, which no program can mend). A file system that cannot hold
// modes or has no fsync does not fail a save; a failing fsync (EIO) does.
//
// Temporaries: every file the host keeps under a name of its own while it works (a new
// file where unnamed files are refused, an unnamed file about to replace a file, a
// copy that becomes a backup) is named "LCV" and five hexadecimal digits, with the
// extension ".TMP" (LCV3F0A2.TMP): an 8.3 name, which every file system can make. Its
// maker holds an exclusive lock on it (flock) from before it has the name, or from
// the moment it is made, until it is gone; a kill lets the lock go with the process.
// The first time a run writes into a directory it removes every temporary of that
// pattern there that no process holds locked: what a killed run left. A temporary that
// cannot be locked (a file system without locks) is never removed by another run.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/files/host_names_posix.h"
#include "platform/posix/files/open_files_posix.h"

namespace platform {

class HostMoves {
 public:
  explicit HostMoves(HostNames& names);
  /// Flushes.
  ~HostMoves();
  HostMoves(const HostMoves&) = delete;
  HostMoves& operator=(const HostMoves&) = delete;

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

  /// The file a new one is made from, when there is one.
  struct Model {
    /// Its permissions.
    mode_t mode = 0;
    /// Its group.
    gid_t group = static_cast<gid_t>(-1);
    /// It stood at the new file's name until it went to its backup name for this save:
    /// the new file takes its permissions exactly, reaches the disk before the name, and
    /// takes the name only while it is free (a file another program put there since
    /// stays).
    bool takesItsPlace = false;
  };
  /// Makes a new file open for reading and writing that Commit gives the name
  /// `hostName` in the directory: fd and file receive it. The first in the run in
  /// that directory removes the temporaries killed runs left there.
  HostOutcome CreateNew(Directory& directory, const std::string& hostName,
                        const std::optional<Model>& model, int& fd, NewFile& file);
  /// Gives a file of CreateNew its name and closes fd: the name is taken where it is
  /// free, and a file of that exact spelling that stands there is replaced only when it
  /// is the one that stood there at the create (else EEXIST, and it stays). A directory
  /// or a read-only file is never replaced (access denied). On failure nothing of the
  /// new file remains and a file at the name is as it was, except that a failing fsync
  /// of the directory after the replace is reported with the new file in place.
  HostOutcome Commit(int fd, NewFile& file);
  /// Closes fd and removes every trace of a file of CreateNew.
  HostOutcome Discard(int fd, NewFile& file);
  /// Brings every file committed since the last flush to the disk, names and all:
  /// syncfs of each file system, and on FUSE drivers an fsync of each directory changed
  /// and of the file committed last. A program that ends through exit() without it still
  /// has them brought there as it ends.
  HostOutcome Flush();
  /// Whether every file Commit names starts its writeback there (else only the large
  /// ones do, and the rest wait for Flush).
  void WriteEachFileAtCommit(bool each) { writeEachFile_ = each; }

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
    bool orderedData = false;   // ext4 writes a file's allocated data before later names
    bool syncEachFile = false;  // syncfs does not reach the files (FUSE drivers)
    bool mountKnown = false;
  };
  Refusals& RefusalsOf(dev_t device);

  // Whether the driver keeps a renamed file's 8.3 name: keepsShortNames.
  void LearnShortNames(Refusals& refusals);
  // A move of this host's that a kill cut short between its two steps left the file
  // under both names: one file under both where moves go by link, or where they go by
  // copy two of the same size and bytes. Removes the old name, finishing the
  // move, and returns true then; anything else stays as it is.
  bool FinishInterruptedMove(Directory& from, const std::string& fromName, Directory& to,
                             const std::string& toName, DirectoryChange& change);
  // The move of a regular file as a copy under the new name and the old name removed.
  HostOutcome MoveByCopy(Directory& from, const std::string& fromName, Directory& to,
                         const std::string& toName, const struct stat& status,
                         DirectoryChange& change);
  // Gives the open file the group `group` (unless -1 or its own already) and returns
  // the mode it may have: `mode`, or where the group is refused (this user is not one
  // of it) `mode` with the group's and the others' permissions each cut to those both
  // had, so that neither the maker's group nor the one refused gains a reader.
  mode_t TakeGroup(int fd, gid_t group, mode_t mode);
  // Gives the open file the mode `mode` where the file system holds modes.
  HostOutcome SetMode(int fd, Refusals& refusals, mode_t mode);
  // fsync where the file system has one.
  HostOutcome Sync(int fd, Refusals& refusals);
  // What the mount table tells of the file system: orderedData, syncEachFile.
  void LearnMount(Refusals& refusals);
  // Whatever makes the file's bytes reach the disk before a name given to it next: on
  // ext4 in its ordered mode the start of its writeback, elsewhere Sync.
  HostOutcome SyncBeforeName(int fd, Refusals& refusals);
  // Starts the writeback of a file just named that waits for Flush, where that pays:
  // see WriteEachFileAtCommit. Flush still brings it to the disk and reports failures.
  void StartWritebackEarly(int fd, const NewFile& file, const Refusals& refusals);
  // A new empty temporary of mode `mode` (less the mask of new files) in the directory,
  // open for reading and writing and locked.
  HostOutcome CreateTemporary(Directory& directory, mode_t mode, std::string& hostName, int& fd);
  // Removes, once a run for each directory, the temporaries nobody holds locked there.
  void RemoveLeftTemporaries(Directory& directory);
  // The file committed as `name` in the directory (open as fd, or -1 once it is
  // closed: a file that replaced another, synced already with its directory), and its
  // name, are to reach the disk with the next Flush.
  void FlushLater(int fd, Directory& directory, const std::string& name);
  // The new file open as fd (named fromName in the directory, or unnamed when fromName
  // is empty) takes the place of toName there: mode, fsync, rename, fsync of the
  // directory. Closes fd; on failure removes fromName too.
  // Replaces only the file held as `seen`.
  // Replaces only the file held as `seen`; `file` tells what a new name would take.
  HostOutcome Supersede(int fd, Directory& directory, std::string fromName,
                        const std::string& toName, DirectoryChange& change, int seen,
                        const NewFile& file);
  std::string NextTemporaryName();

  HostNames& names_;
  std::vector<Refusals> refusals_;
  // The directories cleared of left temporaries in this run (device, inode).
  std::vector<std::pair<dev_t, ino_t>> cleared_;
  mode_t creationMode_;
  mode_t mask_;
  std::uint32_t temporaries_ = 0;
  bool writeEachFile_ = false;
  std::uint32_t processId_;
};

}  // namespace platform
