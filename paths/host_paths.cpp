/*
 * Turns a host file path into a name on a substituted drive in three steps: split off the last
 * component, spell it in the program's code page, then open the directory and bind it to the
 * letter. BindFilePath runs these in order and stops at the first failure, passing its reason up
 * as text. The name limit is process-wide state, raised only once a path is fully bound.
 */
#include "paths/host_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/file_services_setup.h"
#include "platform/code_page.h"
#include "platform/posix/files/host_names_posix.h"

namespace {

std::size_t allowedNameLength = kDosNameLimit;

}  // namespace

std::optional<std::string> BindDrive(platform::DosFiles& files, char letter,
                                     const HostDirectory& directory) {
  const std::string path = directory.HandlePath();
  const platform::DosError error = files.SubstituteDrive(letter, path.c_str());
  if (error == 0) return std::nullopt;
  // The file services keep no errno; opening the directory as the host does tells why,
  // where that fails too.
  bool readable = true;
  const int fd = platform::OpenDirectoryAt(AT_FDCWD, path.c_str(), 0, readable);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  return "the file functions refused it (DOS error " + std::to_string(error) + ")";
}

// An empty result can serve as the failure mark because a success holds at least the letter and
// colon.
std::string DosNameOnDrive(char letter, std::string_view hostName, std::string& reason) {
  if (hostName.empty()) {
    reason = "no file name";
    return "";
  }
  const std::optional<std::string> spelled = platform::FromHost(hostName);
  if (!spelled) {
    reason = "the name has no code page 437 spelling";
    return "";
  }
  if (spelled->find('\\') != std::string::npos) {
    reason = "the name holds a backslash";
    return "";
  }
  if (!spelled->empty() && spelled->back() == ' ') {
    reason = "the name ends in a blank";
    return "";
  }
  // The braces build a two-character string; parentheses would select the constructor taking a
  // count and a fill character.
  return std::string{letter, ':'} + *spelled;
}

void AllowNameLength(std::size_t length) {
  if (length <= allowedNameLength) return;
  allowedNameLength = std::min(length, kLongestNameLimit);
  UseNameLimit(allowedNameLength);
}

SplitPath SplitFilePath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  // Without this case the general split would give "/may.lab" an empty directory instead of the
  // root.
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

std::optional<PathFailure> BindFilePath(platform::DosFiles& files, char letter,
                                        const std::string& path, BoundFile& bound) {
  const SplitPath split = SplitFilePath(path);
  bound.hostName = split.name;
  std::string reason;
  bound.dosName = DosNameOnDrive(letter, split.name, reason);
  if (bound.dosName.empty()) return PathFailure{0, reason};
  if (const int error = bound.directory.Open(split.directory); error != 0) {
    return PathFailure{error, std::strerror(error)};
  }
  if (const auto refused = BindDrive(files, letter, bound.directory)) {
    return PathFailure{0, "its directory cannot be reached: " + *refused};
  }
  // The size includes the drive prefix, so a 70-byte name asks for a limit of 72.
  AllowNameLength(bound.dosName.size());
  return std::nullopt;
}
