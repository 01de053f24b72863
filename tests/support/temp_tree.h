// A fresh temporary directory that a test works in: the current directory for the
// test's life, removed with everything in it at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/posix/files/host_directory_posix.h"

namespace test {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  /// The directory's absolute path, without a trailing slash. It is as long as TMPDIR
  /// makes it: a name for the host's calls, not for the file services.
  const std::string& path() const { return path_; }
  /// The absolute name of a file or directory in the tree.
  std::string File(const std::string& relative) const { return path_ + "/" + relative; }

  /// The name by which the file services reach `relative` in the tree ("" for the tree
  /// itself), as the program reaches the files of a path of any length: on a drive bound
  /// to the tree's directory by handle, e.g. "Z:LABELS.LAB". relative is passed on as
  /// it stands (trailing blanks, either separator, a name over the limit), so that what
  /// the file services make of a name is what is tested, never the length of TMPDIR.
  /// The drive is bound in the host's DOS file functions (HostFiles) at the first call
  /// and given up with the tree; each tree alive at once has a letter of its own, from Z
  /// down.
  std::string DosName(const std::string& relative) const;
  /// An absolute host path of the tree that is short whatever TMPDIR is: the process's
  /// handle of it (/proc/self/fd/N), as the program binds its drives.
  std::string HandlePath() const;

  /// Makes a directory (its parent must exist).
  void MakeDir(const std::string& relative) const;
  /// Writes a file with the given bytes and mode, replacing any file of that name.
  void Write(const std::string& relative, const std::string& bytes, mode_t mode = 0644) const;
  /// A file's bytes; empty when it cannot be read.
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  /// The names in a directory of the tree ("" for the tree itself), sorted.
  std::vector<std::string> Names(const std::string& relative = "") const;

 private:
  // The tree held open, at the first call; throws when it cannot be opened.
  const HostDirectory& Directory() const;
  // The tree's drive letter, the drive bound at the first call; throws when it cannot be.
  char Drive() const;

  std::string path_;
  std::string previousDirectory_;
  // Opened and bound only for a test that reaches the tree through the file services:
  // the others (and the programs they start) never see them.
  mutable HostDirectory directory_;
  mutable char drive_ = '\0';
};

}  // namespace test
