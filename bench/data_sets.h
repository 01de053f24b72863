// The directories of version 2 files the bench converts, and the few file helpers it
// needs to make and check them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

/// Files made from one sample, numbered from 1.
struct FileKind {
  std::string namePattern;  // printf pattern of a DOS short name, given the number
  int files = 0;
  std::int16_t width = 0, lines = 0, labels = 0;
  bool settings = false;
};

/// The largest valid file (667,464 bytes) and a small one (1,334 bytes).
FileKind LargeFiles(const std::string& namePattern, int files);
FileKind SmallFiles(const std::string& namePattern, int files);

/// One directory of version 2 files or, with subdirectories, a tree: that many
/// directories d00, d01, ... inside it, each holding the kinds' files.
struct DataSet {
  std::string directory;  // lower case: the program upper-cases what is typed
  std::vector<FileKind> kinds;
  int subdirectories = 0;
  std::uintmax_t bytes = 0;  // set by MakeDataSet

  /// Every file of the set, all its directories together.
  int Files() const;
};

/// "30 files of width 74, 15 lines, 600 labels, settings (20.0 MB)", kind by kind.
std::string Describe(const DataSet& set);

/// The bytes the set's files take, without making them.
std::uintmax_t Bytes(const DataSet& set);

/// Makes parent/set.directory with the set's files and fills in set.bytes; false when
/// a file cannot be written.
bool MakeDataSet(const fs::path& parent, DataSet& set);

std::string ReadFile(const fs::path& path);
bool WriteFile(const fs::path& path, const std::string& bytes);

/// The number of entries in directory, and of those whose names end in suffix (in any
/// case); 0 when it cannot be read.
std::size_t EntryCount(const fs::path& directory);
std::size_t EntryCount(const fs::path& directory, const std::string& suffix);
/// The same for the whole tree below directory, counting regular files only.
std::size_t FileCount(const fs::path& directory, const std::string& suffix);

/// 33000 as "33,000".
std::string Thousands(long long number);

}  // namespace bench
