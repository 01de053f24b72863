/*
 * Builds the sample directories that get converted and copied, and supplies the reading, writing
 * and counting used to check results. A DataSet lists kinds of files; MakeDataSet writes identical
 * files for each kind, into one directory or into each of several subdirectories, and totals their
 * bytes. The counting functions share one suffix test that ignores case. File errors come back as
 * false, an empty string or a low count, not as exceptions from the file system calls given an
 * error code.
 */
#include "bench/data_sets.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tools/version2_builder.h"

namespace bench {

// The numbers are width, lines and labels, in the order of FileKind's fields. At 667,464 bytes
// each, 30 such files take 20,023,920 bytes, shown as 20.0 MB.
FileKind LargeFiles(const std::string& namePattern, int files) {
  return {namePattern, files, 74, 15, 600, true};
}

FileKind SmallFiles(const std::string& namePattern, int files) {
  return {namePattern, files, 40, 5, 4, true};
}

int DataSet::Files() const {
  int files = 0;
  for (const FileKind& kind : kinds) files += kind.files;
  // No subdirectories means the files lie in the directory itself, which counts as one. Kinds of
  // 10 and 3 files give 13 files, or 260 with 20 subdirectories.
  return files * std::max(1, subdirectories);
}

std::string Describe(const DataSet& set) {
  std::string text;
  for (const FileKind& kind : set.kinds) {
    char part[120];
    std::snprintf(part, sizeof part, "%s%s files of width %d, %d lines, %d labels%s",
                  text.empty() ? "" : " and ", Thousands(kind.files).c_str(), kind.width,
                  kind.lines, kind.labels, kind.settings ? ", settings" : "");
    text += part;
  }
  char size[96];
  // set.bytes is filled in by MakeDataSet or by the caller beforehand; until then the size reads
  // 0.0 MB. A megabyte is 1,000,000 bytes here.
  if (set.subdirectories > 0) {
    std::snprintf(size, sizeof size, " in each of %d directories (%.1f MB in all)",
                  set.subdirectories, static_cast<double>(set.bytes) / 1e6);
  } else {
    std::snprintf(size, sizeof size, " (%.1f MB)", static_cast<double>(set.bytes) / 1e6);
  }
  return text + size;
}

std::uintmax_t Bytes(const DataSet& set) {
  std::uintmax_t bytes = 0;
  for (const FileKind& kind : set.kinds) {
    // One sample per kind is built in memory and its size multiplied, as all files of a kind are
    // the same. The cast comes before the product so that it is not computed in int.
    bytes += static_cast<std::uintmax_t>(kind.files) *
             Version2Bytes(SampleVersion2(kind.width, kind.lines, kind.labels, kind.settings))
                 .size();
  }
  return bytes * static_cast<std::uintmax_t>(std::max(1, set.subdirectories));
}

bool MakeDataSet(const fs::path& parent, DataSet& set) {
  const fs::path top = parent / set.directory;
  std::error_code error;
  // parent must exist. A directory already there is no error: files of the same name are
  // overwritten and others stay, which would upset later counts.
  fs::create_directory(top, error);
  if (error) return false;
  // Starting from zero keeps a second call on the same set from adding to the first total.
  set.bytes = 0;
  const int directories = std::max(1, set.subdirectories);
  for (int d = 0; d < directories; ++d) {
    fs::path directory = top;
    if (set.subdirectories > 0) {
      char name[16];
      std::snprintf(name, sizeof name, "d%02d", d);
      directory /= name;
      fs::create_directory(directory, error);
      if (error) return false;
    }
    for (const FileKind& kind : set.kinds) {
      const std::string bytes =
          Version2Bytes(SampleVersion2(kind.width, kind.lines, kind.labels, kind.settings));
      for (int i = 1; i <= kind.files; ++i) {
        char name[16];
        // The pattern is used as a printf format and must take exactly one int; L%04d.LAB gives
        // L0001.LAB first. Names are cut to 15 characters, and kinds of one set need patterns that
        // never give the same name, or one kind overwrites the other.
        std::snprintf(name, sizeof name, kind.namePattern.c_str(), i);
        if (!WriteFile(directory / name, bytes)) return false;
      }
      set.bytes += static_cast<std::uintmax_t>(kind.files) * bytes.size();
    }
  }
  return true;
}

std::string ReadFile(const fs::path& path) {
  // A file that cannot be opened reads as empty, which callers take as missing content. Reading up
  // to the end, without asking for a size, also suits /proc files.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is tried again and a partial one continues from done; any other failure
    // leaves done short, which the return value reports.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    done += static_cast<std::size_t>(wrote);
  }
  // close stands first so that it runs even after a failed write, and its own error makes the
  // result false.
  return close(fd) == 0 && done == bytes.size();
}

std::size_t EntryCount(const fs::path& directory) { return EntryCount(directory, ""); }

namespace {

// Whether name ends in suffix, ASCII letters in either case.
bool EndsWithInAnyCase(const std::string& name, const std::string& suffix) {
  // A shorter name is ruled out first, as the iterator would otherwise point before its start. The
  // casts matter because toupper is undefined for negative char values. "A.bak" matches ".BAK".
  return name.size() >= suffix.size() &&
         std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<long>(suffix.size()),
                    [](char a, char b) {
                      return std::toupper(static_cast<unsigned char>(a)) ==
                             std::toupper(static_cast<unsigned char>(b));
                    });
}

}  // namespace

std::size_t EntryCount(const fs::path& directory, const std::string& suffix) {
  std::error_code error;
  std::size_t count = 0;
  // Subdirectories count as entries too. An error while reading ends the loop with the count so
  // far.
  for (auto it = fs::directory_iterator(directory, error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    if (EndsWithInAnyCase(it->path().filename().string(), suffix)) ++count;
  }
  return count;
}

std::size_t FileCount(const fs::path& directory, const std::string& suffix) {
  std::error_code error;
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(directory, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // An entry whose type cannot be read is passed over; the increment that follows sets error
    // anew, so the walk goes on.
    if (!it->is_regular_file(error)) continue;
    if (EndsWithInAnyCase(it->path().filename().string(), suffix)) ++count;
  }
  return count;
}

std::string Thousands(long long number) {
  const std::string digits = std::to_string(number < 0 ? -number : number);
  std::string text = number < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in 33000 at i = 2, with three
    // left. The test on i avoids a leading comma in 333.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace bench
