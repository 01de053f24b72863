// The DOS file functions (INT 21h) that the file services call, and the critical-error
// interrupt (INT 24h), as one small interface: the host implementation maps them onto
// POSIX, and tests put a fault-injecting stand-in in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

/// The outcome of a DOS function: 0 on success, else the DOS error code.
using DosError = std::uint16_t;

/// A critical-error handler, called from inside a DOS function when a device-level error
/// occurs. code is the critical-error code (0 write-protected, 2 drive not ready, 10
/// write fault, 11 read fault, 12 general failure, ...). Returns the response to DOS:
/// 0 ignore, 1 retry, 2 abort, 3 fail. Whatever the answer, the function then returns
/// with error 83 (fail on INT 24h); retry and abort are not carried out.
using CriticalHandler = std::uint8_t (*)(std::uint16_t code);

/// DOS error codes the services and stand-ins use by name.
namespace dos_error {
inline constexpr DosError invalidFunction = 1;
inline constexpr DosError fileNotFound = 2;
inline constexpr DosError pathNotFound = 3;
inline constexpr DosError tooManyOpenFiles = 4;
inline constexpr DosError accessDenied = 5;
inline constexpr DosError invalidHandle = 6;
inline constexpr DosError invalidAccess = 12;
inline constexpr DosError invalidDrive = 15;
inline constexpr DosError notSameDevice = 17;
inline constexpr DosError noMoreFiles = 18;
inline constexpr DosError sharingViolation = 32;
inline constexpr DosError lockViolation = 33;
inline constexpr DosError failOnCritical = 83;
}  // namespace dos_error

/// File attribute bits (function 43h, the search attributes of 4Eh, the found entry).
namespace dos_attribute {
inline constexpr std::uint16_t readOnly = 0x01;
inline constexpr std::uint16_t hidden = 0x02;
inline constexpr std::uint16_t system = 0x04;
inline constexpr std::uint16_t directory = 0x10;
inline constexpr std::uint16_t archive = 0x20;
}  // namespace dos_attribute

/// The search attributes that find every file: read-only, hidden, system and archive
/// ones, never a directory or the volume label.
inline constexpr std::uint16_t fileSearchAttributes =
    dos_attribute::readOnly | dos_attribute::hidden | dos_attribute::system |
    dos_attribute::archive;

/// Size of the disk transfer area of a directory search and where the found entry's
/// attribute and name lie in it; the name ends in a zero byte (at most 12 characters
/// plus the zero).
inline constexpr int findBufferSize = 43;
inline constexpr int findAttributeOffset = 21;
inline constexpr int findNameOffset = 30;

/// An 8.3 name and its zero byte.
inline constexpr int shortNameBufferSize = 13;

/// One part of what a gathered write puts into a file: count bytes at bytes.
struct WritePiece {
  const void* bytes;
  std::size_t count;
};

/// One DOS function per member. Names are zero-terminated 8-bit strings in code page
/// 437; `\` and `/` both separate components. Handles are 16-bit; 0 to 4 are the
/// standard handles and are never handed out by an open or a create.
class DosFiles {
 public:
  virtual ~DosFiles() = default;

  /// 35h with AL = 24h: the critical-error handler now in force (null when none).
  virtual CriticalHandler GetCriticalVector() = 0;
  /// 25h with AL = 24h: installs a critical-error handler (null: none).
  virtual void SetCriticalVector(CriticalHandler handler) = 0;
  /// 30h: the major version number.
  virtual std::uint8_t Version() = 0;
  /// 59h: the extended error code of the most recent failure (0 when none is known).
  virtual std::uint16_t ExtendedError() = 0;

  /// 3Ch: creates a file, or cuts an existing one to length 0, and opens it for reading
  /// and writing.
  virtual DosError Create(const char* name, std::uint16_t attributes,
                          std::int16_t& handle) = 0;
  /// 3Dh: opens an existing file. mode: bits 0-2 the access (0 read, 1 write, 2 both),
  /// bits 4-6 the sharing mode.
  virtual DosError Open(const char* name, std::uint8_t mode, std::int16_t& handle) = 0;
  /// 3Eh.
  virtual DosError Close(std::int16_t handle) = 0;
  /// 3Fh: transferred receives the number of bytes read; fewer than count only at the
  /// end of the file. DOS moves at most 65,535 bytes a call, and the file services hold
  /// their DOS operations to that; their large-block operations hand a whole file to one
  /// call, which the host moves in as few transfers as it can.
  virtual DosError Read(std::int16_t handle, void* buffer, std::size_t count,
                        std::size_t& transferred) = 0;
  /// 40h: transferred receives the number of bytes written; fewer than count only when
  /// the device has no more room. A count of 0 cuts the file at the current position.
  virtual DosError Write(std::int16_t handle, const void* buffer, std::size_t count,
                         std::size_t& transferred) = 0;
  /// Writes the pieces one after the other, as one Write of their bytes put together
  /// would (transferred counts the bytes written in all; at least one byte is to be
  /// written). DOS has no such function: it spares the file services joining parts of a
  /// file that lie apart in memory, and the host hands them to the system together.
  virtual DosError WriteGathered(std::int16_t handle, std::span<const WritePiece> pieces,
                                 std::size_t& transferred) = 0;
  /// 43h subfunction 00h.
  virtual DosError GetAttributes(const char* name, std::uint16_t& attributes) = 0;
  /// 1Ah: the disk transfer area (findBufferSize bytes) that find first and find next
  /// fill.
  virtual void SetTransferArea(unsigned char* area) = 0;
  /// 4Eh: the first entry matching the pattern and the search attributes. The found
  /// entry's name and attribute go into the transfer area; the time, date and size DOS
  /// also puts there are not filled (nothing reads them, and they would cost a status
  /// query for every entry of a directory).
  virtual DosError FindFirst(const char* pattern, std::uint16_t attributes) = 0;
  /// 4Fh: the next entry of the search that find first began, filled in the same way.
  virtual DosError FindNext() = 0;
  /// 56h: renames or moves a file; never replaces one.
  virtual DosError Rename(const char* oldName, const char* newName) = 0;
  /// Makes a new, empty file open for reading and writing that is to take name's place
  /// when Commit gives it that name. Until then no other name of its directory changes
  /// and no name the user would take for the file's exists (the host may keep it under a
  /// temporary name, or under none).
  virtual DosError CreateNew(const char* name, std::int16_t& handle) = 0;
  /// CreateNew for a file made from the file `model` (DOS has no such function): when
  /// no file stands at name, the new one takes model's permissions, less those the
  /// host withholds from new files, as a copy of model would; when takesItsPlace (model
  /// stood at name until it went to a backup name for this save) it takes them exactly,
  /// its bytes are on the disk before Commit gives it the name, and Commit gives it
  /// only while the name is free (a file put there since stays). Without a file at
  /// model the new file is made as CreateNew makes it.
  virtual DosError CreateNewLike(const char* name, const char* model, bool takesItsPlace,
                                 std::int16_t& handle) {
    (void)model;
    (void)takesItsPlace;
    return CreateNew(name, handle);
  }
  /// Closes a handle of CreateNew and gives its file the name it was made for, in one
  /// step. It replaces only the file of that exact spelling that stood there at the
  /// create (a file of another spelling is a different file and stays); a file that
  /// took a free name, or the place of that one, after the create is never replaced:
  /// the commit fails (access denied) and that file stays. A directory or a read-only
  /// file is not replaced (access denied). The new file never has wider permissions
  /// than the file it replaces, and its bytes are on the disk before it takes an
  /// existing file's place. On failure nothing of the new file remains and a file that
  /// stood at the name is as it was; only a failure to bring the directory to the disk
  /// after the replace is reported with the new file in place.
  virtual DosError Commit(std::int16_t handle) = 0;
  /// Closes a handle of CreateNew and removes its file: nothing of it remains.
  virtual DosError Discard(std::int16_t handle) = 0;
  /// 0Dh, disk reset: every file committed so far is on the disk, with its name, when
  /// it returns 0.
  virtual DosError DiskReset() { return 0; }
  /// Whether each file Commit names starts on its way to the disk at once, instead of
  /// waiting for DiskReset (DOS has no such function). Where several programs write at
  /// once that keeps the disk busy while they work; one program alone loses more than it
  /// gains on small files. It changes only when files reach the disk, never whether.
  virtual void WriteEachFileAtCommit(bool each) { (void)each; }
  /// Before the program forks into processes that change one directory side by side
  /// (DOS has no such function), while none it forked before is alive: from then on what
  /// each knows of a directory's names outlives the others' changes of names that are not
  /// its own, and still gives way to any other program's change. False where the host
  /// cannot have that: such processes then each find the others' changes and read the
  /// directory again.
  virtual bool ShareDirectoriesWithForks() { return false; }
  /// Makes the drive `letter:` (A to Z, either case) name the host directory
  /// hostDirectory, a host path of any length in the host's own spelling, as DOS's SUBST
  /// did; names on that drive are then looked up inside it, by handle. A drive that was
  /// never substituted names nothing (invalid drive). An empty hostDirectory removes the
  /// substitution.
  virtual DosError SubstituteDrive(char letter, const char* hostDirectory) = 0;
  /// The same for the directory that the DOS name `directory` reaches now (empty: the
  /// current directory), looked up as every name is: from the current directory, the
  /// root or a substituted drive, each component without regard to case. The drive then
  /// names that directory by handle, whatever is renamed or made at the name later; path
  /// not found when the name reaches no directory.
  virtual DosError SubstituteDriveByName(char letter, const char* directory) = 0;
  /// The identity of an existing directory (empty: the current one), for telling
  /// whether two names reach the same one. DOS has no such function: the host's device
  /// and inode numbers serve and, when listedPath is given, the directory's listed path,
  /// the path from the root with every link resolved and each component spelled as its
  /// directory lists it (empty when it cannot be told). Where a file system numbers each
  /// spelling of a name apart, one directory has several inode numbers but one listed
  /// path; two distinct directories never share one. The listed path costs a listing
  /// of each directory on the way: it is for when the numbers leave the question open.
  virtual DosError DirectoryIdentity(const char* directory, std::uint64_t& device,
                                     std::uint64_t& inode, std::string* listedPath) = 0;
};

}  // namespace platform
