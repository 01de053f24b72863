// File services: every file operation the program makes. No operation ends the program,
// prints or prompts; a failure is one error number in FileStatus, and the caller asks
// ErrorPending right after the step it has just taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/dos_files.h"

/// 0 when the last operation that went to the file system succeeded, else its error
/// number. Every such operation clears it first.
extern std::int16_t FileStatus;

/// -1 when a failure is pending, else 0. Changes nothing.
std::int16_t ErrorPending();

/// The error numbers callers tell apart by name.
namespace file_error {
/// No file of that name (nor, for a search, one that matches).
inline constexpr std::int16_t fileNotFound = 53;
/// A read came up short: the end of the file.
inline constexpr std::int16_t endOfFile = 62;
}  // namespace file_error

/// The most bytes FileRead, FileWrite and FileWriteBlock move in one call: DOS's byte
/// count is 16 bits.
inline constexpr std::size_t largestFileTransfer = 0xFFFF;

/// Opens a file. access: 0 read, 1 write, 2 read and write; sharing 0..4.
/// handle receives the file's handle, or -1 after any failure.
void FileOpen(const std::string& name, std::int16_t access, std::int16_t sharing,
              std::int16_t& handle);

/// Closes a handle. Handles 0 to 4 are never closed (error 52).
void FileClose(std::int16_t handle);

/// Makes a file of length 0 (cutting an existing one) and closes it again.
void FileCreate(const std::string& name);

/// Reads buffer.size() bytes into the buffer's existing bytes; its length never changes.
/// A short read (end of file) is error 62; the bytes that arrived stand at the front. A
/// buffer of more than largestFileTransfer bytes reads that many and is short.
void FileRead(std::int16_t handle, std::string& buffer);

/// Reads byteCount bytes into block, front to back, in transfers of at most 65,535 bytes
/// each; bytesRead receives how many arrived. Fewer than asked (the end of the file) is
/// error 62. A transfer that fails ends the read with its number, and bytesRead counts
/// only the transfers before it. A byteCount of 0 reads nothing and records 83.
void FileReadBlock(std::int16_t handle, void* block, std::size_t byteCount,
                   std::size_t& bytesRead);

/// Reads up to byteCount bytes into block in one transfer, however many bytes that is:
/// the way to read a whole file with one call where the file allows. bytesRead receives
/// how many arrived; fewer than asked (the end of the file) is error 62. A transfer that
/// fails counts none of its bytes (bytesRead 0) and records its number. A byteCount of 0
/// reads nothing and records 83.
void FileReadLarge(std::int16_t handle, void* block, std::size_t byteCount,
                   std::size_t& bytesRead);

/// A buffer of at least `bytes` bytes that starts on a page, for a whole file's transfer
/// in one call: the kernel then copies whole pages of its cache, where a buffer that
/// starts anywhere makes every page a split copy. Kept for the run and shared (the reader
/// reads a file into it, the writer joins a file in it, never both at once); its bytes
/// are the caller's until the next call. Null when the memory cannot be had.
char* FileTransferBuffer(std::size_t bytes);

/// Writes the text's bytes; a short write (no room) is error 61.
void FileWrite(std::int16_t handle, const std::string& text);

/// Writes byteCount bytes from block; a short write (no room) is error 61.
void FileWriteBlock(std::int16_t handle, const void* block, std::uint16_t byteCount);

/// Writes the pieces one after the other, any number of bytes in all, in one transfer:
/// the way to write a whole file at once without first joining its parts in memory. A
/// short write (no room) is error 61; pieces without a byte write nothing and record 83.
void FileWriteLarge(std::int16_t handle, std::span<const platform::WritePiece> pieces);

/// Renames (or moves, within one file system) a file. Never replaces an existing file.
void FileRename(const std::string& oldName, const std::string& newName);

/// Opens a new, empty file for writing that FileCommit gives `name`: the way to write a
/// file that stands complete or not at all. Until then `name` and every other file of
/// its directory stay as they are. handle receives the new file's handle, or -1 after
/// any failure, which leaves nothing behind.
///
/// With a model (a file name, see DosFiles::CreateNewLike): where no file stands at
/// `name`, the new file takes the model's permissions as a copy of it would (less the
/// host's mask for new files); with takesItsPlace (the model stood at `name` until it
/// went to its backup name) it takes them exactly and is on the disk before it takes
/// the name.
void FileCreateNew(const std::string& name, std::int16_t& handle, const std::string& model = "",
                   bool takesItsPlace = false);
/// Closes a handle of FileCreateNew and gives its file the name it was made for in one
/// step, replacing only the file of that exact spelling that stood there at the create
/// (one of another spelling is a different file and stays); a file that appeared at
/// the name after the create is never replaced, nor a read-only file or a directory
/// (75). The new file never has wider permissions than the one it replaces, and is on
/// the disk before it replaces one. On failure nothing of the new file remains and a
/// file at the name is as it was, except after a failure to bring the directory to the
/// disk once the new file has replaced the old one.
void FileCommit(std::int16_t handle);
/// Closes a handle of FileCreateNew and removes its file: nothing of it remains.
void FileDiscard(std::int16_t handle);
/// Brings every file committed so far, with its name, to the disk (DOS's disk reset).
void FileDiskReset();

/// -1 when both directory names (each empty for the current directory, or a path with or
/// without a trailing separator) reach one existing directory, else 0: one when the
/// host numbers them alike (device and inode), or when they lie on one device and
/// their listed paths (see DosFiles::DirectoryIdentity) are the same, which holds where
/// a file system numbers each spelling of a name apart. A name that reaches no
/// directory records its failure.
std::int16_t SameDirectory(const std::string& first, const std::string& second);

/// Number of files matching the pattern; 0 with no failure when nothing matches. The
/// count is not held to 16 bits: every file the search finds counts.
std::int32_t CountFiles(const std::string& pattern);

/// names[0] holds the pattern; the matching names go into names[1], names[2], ...,
/// each blank-padded to 12 characters inside the element's existing bytes.
void ListFiles(std::vector<std::string>& names);

/// The names of the files matching the pattern, in the order the search yields them,
/// from one search (CountFiles and ListFiles together search twice): each trimmed, into
/// names, which is cleared first. Nothing matching is no failure; any other failure of
/// the search is recorded, with the names found before it kept.
void ListAllFiles(const std::string& pattern, std::vector<std::string>& names);

/// Copies count consecutive strings, starting at first, into block, each followed by
/// CR LF. Touches no status.
void LinesToBlock(const std::string* first, void* block, std::int16_t count);
