// A fresh temporary directory that a test works in: the current directory for the
// test's life, removed with everything in it at the end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  /// The directory's absolute path, without a trailing slash.
  const std::string& path() const { return path_; }
  /// The absolute name of a file or directory in the tree.
  std::string File(const std::string& relative) const { return path_ + "/" + relative; }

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
  std::string path_;
  std::string previousDirectory_;
};

}  // namespace test
