/*
 * Gives a test a directory of its own and makes it the process's current directory until the
 * destructor restores the earlier one. The handle and the drive letter are obtained lazily:
 * DosName asks for the drive, which opens the directory and binds a free letter to it. Letters
 * come from a table shared by the trees alive in the process, so each tree returns its letter when
 * it goes. The table has no lock.
 */
#include "support/temp_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "paths/host_paths.h"
#include "support/host_files.h"

namespace test {
namespace {

// The letters the trees take, from Z down; the tests bind A to V themselves.
constexpr char kTreeDrives[] = "ZYXW";
// sizeof counts the terminating NUL, hence the minus one: "ZYXW" gives four flags, flag 0 for Z.
bool driveTaken[sizeof kTreeDrives - 1] = {};

char TakeDrive() {
  for (std::size_t i = 0; i + 1 < sizeof kTreeDrives; ++i) {
    if (!driveTaken[i]) {
      driveTaken[i] = true;
      return kTreeDrives[i];
    }
  }
  throw std::runtime_error("more temporary trees with a drive than drive letters for them");
}

void GiveBackDrive(char letter) {
  for (std::size_t i = 0; i + 1 < sizeof kTreeDrives; ++i) {
    if (kTreeDrives[i] == letter) driveTaken[i] = false;
  }
}

}  // namespace

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/labelconv_XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previousDirectory_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempTree::~TempTree() {
  if (drive_ != '\0') {
    HostFiles().SubstituteDrive(drive_, "");
    GiveBackDrive(drive_);
  }
  std::error_code ignored;
  // The process leaves the tree before it is deleted. The error_code overloads keep a failure here
  // from throwing out of the destructor.
  std::filesystem::current_path(previousDirectory_, ignored);
  // Read-only files and directories are removed as well: their directory is writable.
  std::filesystem::remove_all(path_, ignored);
}

const HostDirectory& TempTree::Directory() const {
  if (!directory_.IsOpen()) {
    if (const int error = directory_.Open(path_); error != 0) {
      throw std::runtime_error(path_ + ": " + std::strerror(error));
    }
  }
  return directory_;
}

char TempTree::Drive() const {
  if (drive_ == '\0') {
    const char letter = TakeDrive();
    if (const auto refused = BindDrive(HostFiles(), letter, Directory())) {
      // The letter was marked as taken before the bind, so a refusal must free it. drive_ is set
      // only after success, so the destructor never unbinds a letter this tree did not bind.
      GiveBackDrive(letter);
      throw std::runtime_error(path_ + " cannot be bound to a drive: " + *refused);
    }
    drive_ = letter;
  }
  return drive_;
}

std::string TempTree::DosName(const std::string& relative) const {
  return std::string{Drive(), ':'} + relative;
}

std::string TempTree::HandlePath() const { return Directory().HandlePath(); }

void TempTree::MakeDir(const std::string& relative) const {
  std::filesystem::create_directory(path_ + "/" + relative);
}

void TempTree::Write(const std::string& relative, const std::string& bytes, mode_t mode) const {
  const std::string full = path_ + "/" + relative;
  // Removing the old name first lets a read-only file be replaced, and keeps the write from going
  // through a symbolic or hard link to another file.
  unlink(full.c_str());
  {
    std::ofstream out(full, std::ios::binary);
    out << bytes;
  }
  // The mode is set once the stream is closed: a mode such as 0444 cannot hinder the writing, and
  // chmod, unlike file creation, ignores the umask.
  chmod(full.c_str(), mode);
}

std::string TempTree::Read(const std::string& relative) const {
  std::ifstream in(path_ + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TempTree::Names(const std::string& relative) const {
  std::vector<std::string> names;
  const std::string directory = relative.empty() ? path_ : File(relative);
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool TempTree::Exists(const std::string& relative) const {
  struct stat status {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat((path_ + "/" + relative).c_str(), &status) == 0;
}

}  // namespace test
