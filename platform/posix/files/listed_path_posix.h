// The listed path of a directory: the path from "/" that reaches it with every symbolic
// link resolved, "." and ".." gone, and each component spelled as its directory lists
// it. It tells whether two directories are one where their device and inode numbers
// cannot: a file system that finds names whatever their case may give each spelling of
// a name, and each way of reaching it, an inode number of its own (fusefat and
// exfat-fuse do: "sub" and "SUB" differ by inode), but lists the directory under one
// name. On a file system that tells names apart by case another spelling of a listed
// name is another file, so two distinct directories there never share a listed path.
#pragma once

#include <dirent.h>

#include <functional>
#include <string>
#include <string_view>

namespace platform {

/// Calls onEntry for each entry of the directory open as fd, "." and ".." included,
/// through a handle of its own (fd's position does not move). 0, or the errno of the
/// failure to read it.
int ListEntries(int fd, const std::function<void(const dirent&)>& onEntry);

/// How the directory open as fd lists `name`: the name itself when nothing answers to
/// it or it is listed so, else the one listed name that equals it without regard to the
/// case of ASCII letters, which the file system found for it; the name as given when the
/// directory cannot be read or several names match.
std::string ListedNameIn(int fd, const std::string& name);

/// The listed path of `rest` taken from the directory open as `start` (AT_FDCWD for the
/// current one), whose listed path is `listed` ("" for the root); an absolute `rest`
/// starts at the root instead. Each directory on the way is opened by handle and listed
/// once, so no length limit applies. Empty when it cannot be told: a component is
/// missing or no directory, a link loops or cannot be read.
std::string ResolveListed(int start, std::string listed, std::string_view rest);

/// The listed path of a path relative to the current directory, or absolute; empty when
/// it cannot be told (also when the current directory has no name from the root).
std::string ListedPathOf(const std::string& path);

/// The listed path of the directory open as fd (a handle opened as a path only will
/// do), from the name the system gives the handle itself (/proc/self/fd/N), so that it
/// holds whatever path reached the directory. Empty when it cannot be told: the system
/// gives no such name, the directory is gone, or its name leads to another device now.
std::string ListedPathOfHandle(int fd);

}  // namespace platform
