// Linux paths from the command line, made reachable through the file services. A
// directory is held open by handle and bound to a drive letter; the files inside it are
// then short names on that drive ("S:ADDRESS.LAB"), whatever the length or spelling of
// the path that led to it. Every subcommand that names files goes through here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/posix/files/host_directory_posix.h"

/// Makes the drive `letter:` name directory for the file services. Nothing, or the reason
/// for the user: why the host cannot open the directory, or the DOS error the file
/// services gave.
std::optional<std::string> BindDrive(platform::DosFiles& files, char letter,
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
/// file.
struct BoundFile {
  HostDirectory directory;
  std::string hostName;  ///< the file's name in the directory, as the path gives it
  std::string dosName;
};
/// Why a path could not be bound: the errno of the directory's opening where the host
/// refused it (0 where the name cannot be passed on, see DosNameOnDrive, or the drive
/// cannot be bound), and the reason for the user in every case.
struct PathFailure {
  int error = 0;
  std::string reason;
};
std::optional<PathFailure> BindFilePath(platform::DosFiles& files, char letter,
                                        const std::string& path, BoundFile& bound);
