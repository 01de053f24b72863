// A directory of the host held by handle: every name inside it is reached relative to
// the handle, so it stays the directory it was when it was opened, whatever is renamed
// meanwhile and however long the path that led to it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>


/// A directory of the host, held open for as long as the object lives.
class HostDirectory {
 public:
  HostDirectory() = default;
  ~HostDirectory();
  HostDirectory(HostDirectory&& other) noexcept;
  HostDirectory& operator=(HostDirectory&& other) noexcept;
  HostDirectory(const HostDirectory&) = delete;
  HostDirectory& operator=(const HostDirectory&) = delete;

  /// Opens the directory at path (relative to the current directory, or absolute), a
  /// symbolic link followed. A directory that may be searched but not read is opened
  /// all the same (its files are reached by name; Subdirectories fails). 0, or the errno
  /// of the failure (ENOTDIR for a file).
  int Open(const std::string& path);
  /// Opens the directory `name` inside parent, not through a symbolic link; name is
  /// spelled as parent lists it (see Subdirectories). 0 or errno.
  int OpenIn(const HostDirectory& parent, const std::string& name);
  /// Opens the directory `name` inside parent, a symbolic link followed: what MakeIn
  /// finds there, without making anything. 0 or errno.
  int ReachIn(const HostDirectory& parent, const std::string& name);
  /// Opens the directory `name` inside parent, making it first when nothing stands
  /// there (mode 0777 less the umask). 0 or errno.
  int MakeIn(const HostDirectory& parent, const std::string& name);

  bool IsOpen() const { return fd_ >= 0; }
  /// The path it was reached by, for messages and output: the path given to Open, then
  /// "/" and the name for each OpenIn, ReachIn or MakeIn (JoinPath).
  const std::string& path() const { return path_; }
  /// True when both are the same directory of the host: the same device and inode or,
  /// on one device, the same ListedPath. The second holds where a file system gives one
  /// directory an inode per spelling of its name (fusefat does: "sub" and "SUB" differ
  /// by inode); it never holds for two directories of a file system that tells names
  /// apart by case, whose listed names are their own.
  bool SameAs(const HostDirectory& other) const;
  /// True when inner is this directory or lies anywhere below it: SameAs, this one's
  /// ListedPath a leading part of inner's, or this directory met on the way up from
  /// inner through "..", by device and inode (which finds it through bind mounts too).
  bool Holds(const HostDirectory& inner) const;
  /// The path from "/" that reaches this directory with every symbolic link resolved,
  /// "." and ".." gone, and each component spelled as its directory lists it: the name
  /// as given when it is listed so, else the one listed name that equals it without
  /// regard to the case of ASCII letters (the file system found it that way). Empty when
  /// it cannot be told (a link loops, the current directory cannot be named). Worked out
  /// at the first call for a directory of Open, listing each directory on its way once;
  /// for one of OpenIn, ReachIn or MakeIn from its parent's.
  const std::string& ListedPath() const;
  /// How this directory lists `name`: the name itself when nothing answers to it or it
  /// is listed so, else the one listed name that equals it without regard to the case of
  /// ASCII letters, which the file system found for it; the name as given when the
  /// directory cannot be read or several names match.
  std::string ListedName(const std::string& name) const;
  /// The status of `name` inside it, a symbolic link followed. 0 or errno.
  int StatusOf(const std::string& name, struct stat& status) const;
  /// 0 when this process may make, rename and remove files in it (write and search
  /// permission, a file system that is not read-only); else the errno that forbids it.
  int MayWrite() const;
  /// False when it was opened for searching only: its names cannot be listed.
  bool Readable() const { return readable_; }
  /// The names of the directories inside it (no symbolic links, no "." or ".."), in
  /// ascending order of their upper-cased bytes. 0 or errno.
  int Subdirectories(std::vector<std::string>& names) const;
  /// The host path that reaches this very directory: through the process's own handle
  /// (/proc/self/fd/N), which holds whatever the length of its path and wherever it
  /// has been moved since it was opened; its path when the host offers no such name.
  std::string HandlePath() const;

 private:
  // Takes over an opened descriptor of a directory: 0 or errno.
  int Adopt(int fd, bool readable);

  int fd_ = -1;
  bool readable_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string path_;
  mutable bool listedKnown_ = false;
  mutable std::string listedPath_;
};

/// A path and a name inside it, with one "/" between them ("" + name is the name).
std::string JoinPath(const std::string& directory, const std::string& name);
