// Linux paths from the command line, made reachable through the file services. A
// directory is held open by handle and bound to a drive letter; the files inside it are
// then short names on that drive ("S:ADDRESS.LAB"), whatever the length or spelling of
// the path that led to it. Every subcommand that names files goes through here.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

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
  /// symbolic link followed. 0, or the errno of the failure (ENOTDIR for a file).
  int Open(const std::string& path);
  /// Opens the directory `name` inside parent, not through a symbolic link. 0 or errno.
  int OpenIn(const HostDirectory& parent, const std::string& name);
  /// Opens the directory `name` inside parent, making it first when nothing stands
  /// there (mode 0777 less the umask). 0 or errno.
  int MakeIn(const HostDirectory& parent, const std::string& name);

  bool IsOpen() const { return fd_ >= 0; }
  /// The path it was reached by, for messages and output: the path given to Open, then
  /// "/" and the name for each OpenIn or MakeIn.
  const std::string& path() const { return path_; }
  /// True when both are the same directory of the host (device and inode).
  bool SameAs(const HostDirectory& other) const;
  /// The names of the directories inside it (no symbolic links, no "." or ".."), in
  /// ascending order of their upper-cased bytes. 0 or errno.
  int Subdirectories(std::vector<std::string>& names) const;
  /// The host path that reaches this very directory: through the process's own handle
  /// (/proc/self/fd/N), which holds whatever the length of its path and wherever it
  /// has been moved since it was opened; its path when the host offers no such name.
  std::string HandlePath() const;

 private:
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string path_;
};

/// Makes the drive `letter:` name directory for the file services. 0 or the DOS error.
platform::DosError BindDrive(platform::DosFiles& files, char letter,
                             const HostDirectory& directory);

/// The name under which the file services reach the file `hostName` (one component, in
/// the host's spelling) on drive `letter`: "L:" and its code page 437 spelling. Empty
/// with a reason for the user when there is no name, or when the file services cannot
/// pass it on as it stands: it has no code page 437 spelling (under a UTF-8 locale), holds a "\" (a
/// separator to them) or ends in a blank (which they drop).
std::string DosNameOnDrive(char letter, std::string_view hostName, std::string& reason);

/// Raises the file services' name limit so that names of `length` characters pass;
/// never lowers it below what an earlier call allowed, nor below the DOS limit of 64.
void AllowNameLength(std::size_t length);

/// A Linux file path split into its directory and its last component, e.g.
/// "labels/may.lab" into "labels" and "may.lab", "may.lab" into "." and "may.lab",
/// "/may.lab" into "/" and "may.lab". A path that ends in "/" has an empty name.
struct SplitPath {
  std::string directory;
  std::string name;
};
SplitPath SplitFilePath(const std::string& path);

/// A Linux file path as the file services take it: its directory opened and bound to
/// drive `letter`, and the file's DOS name on that drive. The file itself need not
/// exist. A subcommand that names files (one "labelconv show FILE" each) calls this per
/// file. 0, or errno of the directory's opening; EINVAL with `reason` set when the name
/// cannot be passed on (see DosNameOnDrive).
struct BoundFile {
  HostDirectory directory;
  std::string dosName;
};
int BindFilePath(platform::DosFiles& files, char letter, const std::string& path,
                 BoundFile& bound, std::string& reason);
