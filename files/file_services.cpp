// Every operation that goes to DOS runs in one frame: ArmTrap installs the layer's own
// critical-error trap and clears the status, each DOS function goes through DosCall,
// which abandons the operation when the trap fired, and DisarmTrap puts the previous
// handler back on every way out.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/file_services.h"
#include "files/file_services_setup.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"

namespace dos_error = platform::dos_error;
using platform::DosError;

std::int16_t FileStatus = 0;

namespace {

// From reason code (a DOS error code, or one of the layer's own reasons 19 to 32) to
// error number. Codes above 33 count as 33.
constexpr std::int16_t ReasonTable[34] = {
    0,    // 0  no failure
    127,  // 1  invalid function
    53,   // 2  file not found
    76,   // 3  path not found
    78,   // 4  too many open files
    75,   // 5  access denied, where no refinement applies
    52,   // 6  invalid handle; closing a standard handle
    127,  // 7  memory control blocks destroyed
    127,  // 8  insufficient memory
    127,  // 9  invalid memory block address
    127,  // 10 invalid environment
    127,  // 11 invalid format
    127,  // 12 invalid access code
    127,  // 13 invalid data
    127,  // 14 reserved
    77,   // 15 invalid drive
    75,   // 16 attempt to remove the current directory
    74,   // 17 not the same device
    53,   // 18 no more files
    64,   // 19 a name or pattern of length 0 or above 64
    58,   // 20 rename refused: the new name exists
    61,   // 21 short write: no room
    67,   // 22 create refused and no file of that name exists: the directory is full
    62,   // 23 short read: end of the file
    80,   // 24
    81,   // 25
    82,   // 26 open with access above 2 or sharing above 4
    83,   // 27 zero-length transfer; a listing element shorter than 12 characters
    84,   // 28
    73,   // 29
    85,   // 30 lock violation
    86,   // 31 sharing violation
    87,   // 32 create refused: the existing file is read-only; DOS's sharing violation
    127,  // 33 every DOS error code of 33 or above
};

// From the critical-error code DOS passes to the trap to error number. Codes above 13
// count as 13.
constexpr std::int16_t CriticalTable[14] = {
    70,   // 0  write-protected disk
    68,   // 1  unknown unit
    71,   // 2  drive not ready
    57,   // 3  unknown command
    57,   // 4  data error (CRC)
    57,   // 5  bad request structure length
    57,   // 6  seek error
    72,   // 7  unknown media type
    57,   // 8  sector not found
    27,   // 9  printer out of paper
    25,   // 10 write fault
    57,   // 11 read fault
    57,   // 12 general failure
    127,  // 13 any other
};

// The layer's own reasons.
constexpr std::uint16_t kReasonNameLength = 19;
constexpr std::uint16_t kReasonNewNameExists = 20;
constexpr std::uint16_t kReasonShortWrite = 21;
constexpr std::uint16_t kReasonDirectoryFull = 22;
constexpr std::uint16_t kReasonShortRead = 23;
constexpr std::uint16_t kReasonBadMode = 26;
constexpr std::uint16_t kReasonNoTransfer = 27;
constexpr std::uint16_t kReasonLockViolation = 30;
constexpr std::uint16_t kReasonSharingViolation = 31;
constexpr std::uint16_t kReasonReadOnly = 32;

// The numbers the header names.
static_assert(ReasonTable[dos_error::fileNotFound] == file_error::fileNotFound);
static_assert(ReasonTable[kReasonShortRead] == file_error::endOfFile);

constexpr std::uint16_t kCreateAttributes = platform::dos_attribute::archive;
constexpr std::size_t kListedNameWidth = 12;
constexpr std::uint8_t kIgnore = 0;

// What one operation keeps from its ArmTrap to its DisarmTrap; ArmTrap sets it afresh.
struct OperationState {
  // The critical-error handler in force when the operation began.
  platform::CriticalHandler previousHook = nullptr;
  // Read at every start; the extended error is asked for from version 3 on.
  std::uint8_t dosMajorVersion = 0;
  // 1 when the trap fired during the DOS function just issued.
  std::uint8_t CriticalFlag = 0;
};

// The layer's state, one for the whole run. FileStatus, which every caller reads, is
// declared in the header.
struct ServicesState {
  // The functions every operation goes through, from UseDosFilesDuring.
  platform::DosFiles* dosFiles = nullptr;
  // The longest name an operation takes: DOS's 64 characters unless a front end that is
  // given Linux names raises it.
  std::size_t nameLimit = kDosNameLimit;
  OperationState operation;
  char NameBuffer[kLongestNameLimit + 1] = {};
  char NewNameBuffer[kLongestNameLimit + 1] = {};
  unsigned char FindBuffer[platform::findBufferSize] = {};
};

ServicesState state;

// main hands the host's functions in before the first operation; an operation before
// that is a fault of the program.
platform::DosFiles& Dos() {
  if (state.dosFiles == nullptr) std::abort();
  return *state.dosFiles;
}

void RecordFailure(std::uint16_t reason) {
  FileStatus = ReasonTable[std::min<std::uint16_t>(reason, 33)];
}

std::uint8_t CriticalErrorTrap(std::uint16_t code) {
  std::uint16_t extended = 0;
  if (state.operation.dosMajorVersion >= 3) extended = Dos().ExtendedError();
  if (extended == dos_error::sharingViolation) {
    RecordFailure(kReasonSharingViolation);
  } else if (extended == dos_error::lockViolation) {
    RecordFailure(kReasonLockViolation);
  } else {
    FileStatus = CriticalTable[std::min<std::uint16_t>(code & 0xFF, 13)];
  }
  state.operation.CriticalFlag = 1;
  return kIgnore;
}

void ArmTrap() {
  const platform::CriticalHandler previous = Dos().GetCriticalVector();
  Dos().SetCriticalVector(CriticalErrorTrap);
  state.operation = OperationState{previous, Dos().Version(), 0};
  FileStatus = 0;
}

void DisarmTrap() { Dos().SetCriticalVector(state.operation.previousHook); }

// The frame of one operation: armed for its lifetime, so that every way out (a
// success, a recorded failure or an abandoned operation) passes the exit step.
class OperationFrame {
 public:
  OperationFrame() { ArmTrap(); }
  ~OperationFrame() { DisarmTrap(); }
  OperationFrame(const OperationFrame&) = delete;
  OperationFrame& operator=(const OperationFrame&) = delete;
};

// Issues one DOS function. False when the trap fired: the operation is abandoned and
// goes straight to its exit step with the trap's number in FileStatus. Otherwise error
// receives the function's outcome.
template <typename Function>
bool DosCall(Function&& function, DosError& error) {
  error = function();
  if (state.operation.CriticalFlag != 0) {
    state.operation.CriticalFlag = 0;
    return false;
  }
  return true;
}

// Copies a name into buffer without its trailing blanks, with a zero byte after it. The
// length limit applies to the name as passed, blanks included.
bool PrepareName(const std::string& name, char (&buffer)[kLongestNameLimit + 1]) {
  if (name.empty() || name.size() > state.nameLimit) {
    RecordFailure(kReasonNameLength);
    return false;
  }
  const std::string_view trimmed = platform::TrimTrailingBlanks(name);
  std::memcpy(buffer, trimmed.data(), trimmed.size());
  buffer[trimmed.size()] = '\0';
  return true;
}

// Reads or writes count bytes in one DOS function; shortReason is recorded when fewer
// bytes moved. A count above the largest transfer moves what one transfer can and is
// short, since the caller asked for more than it got.
template <typename Transfer>
void TransferBytes(std::size_t count, std::size_t largest, std::uint16_t shortReason,
                   Transfer&& transfer) {
  if (count == 0) {
    RecordFailure(kReasonNoTransfer);
    return;
  }
  const std::size_t asked = std::min(count, largest);
  std::size_t moved = 0;
  DosError error = 0;
  if (!DosCall([&] { return transfer(asked, moved); }, error)) return;
  if (error != 0) {
    RecordFailure(error);
  } else if (moved < count) {
    RecordFailure(shortReason);
  }
}

}  // namespace

void UseDosFiles(platform::DosFiles& files) { state.dosFiles = &files; }

UseDosFilesDuring::UseDosFilesDuring(platform::DosFiles& files) : previous_(state.dosFiles) {
  state.dosFiles = &files;
}

UseDosFilesDuring::~UseDosFilesDuring() { state.dosFiles = previous_; }

void UseNameLimit(std::size_t limit) {
  state.nameLimit = std::clamp<std::size_t>(limit, 1, kLongestNameLimit);
}

std::int16_t ErrorPending() { return FileStatus != 0 ? -1 : 0; }

void FileOpen(const std::string& name, std::int16_t access, std::int16_t sharing,
              std::int16_t& handle) {
  OperationFrame frame;
  handle = -1;
  if (!PrepareName(name, state.NameBuffer)) return;
  if (static_cast<std::uint16_t>(access) > 2 || static_cast<std::uint16_t>(sharing) > 4) {
    RecordFailure(kReasonBadMode);
    return;
  }
  const auto mode = static_cast<std::uint8_t>(sharing * 16 + access);
  std::int16_t opened = -1;
  DosError error = 0;
  if (!DosCall([&] { return Dos().Open(state.NameBuffer, mode, opened); }, error)) return;
  if (error == 0) {
    handle = opened;
    return;
  }
  std::uint16_t reason = error;
  if (error == dos_error::accessDenied && state.operation.dosMajorVersion >= 3) {
    // Issued directly: a critical error here does not abandon the refinement.
    const std::uint16_t extended = Dos().ExtendedError();
    if (extended == dos_error::sharingViolation) reason = kReasonSharingViolation;
    if (extended == dos_error::lockViolation) reason = kReasonLockViolation;
  }
  RecordFailure(reason);
}

void FileClose(std::int16_t handle) {
  OperationFrame frame;
  // The standard handles belong to the program as a whole.
  if (static_cast<std::uint16_t>(handle) <= 4) {
    RecordFailure(dos_error::invalidHandle);
    return;
  }
  DosError error = 0;
  if (!DosCall([&] { return Dos().Close(handle); }, error)) return;
  if (error != 0) RecordFailure(error);
}

void FileCreate(const std::string& name) {
  OperationFrame frame;
  if (!PrepareName(name, state.NameBuffer)) return;
  std::int16_t handle = -1;
  DosError error = 0;
  if (!DosCall([&] { return Dos().Create(state.NameBuffer, kCreateAttributes, handle); }, error)) {
    return;
  }
  if (error != 0) {
    std::uint16_t reason = error;
    if (error == dos_error::accessDenied) {
      // DOS refuses a new file in a full directory with the same error as a read-only
      // one; the attributes tell them apart.
      std::uint16_t attributes = 0;
      if (Dos().GetAttributes(state.NameBuffer, attributes) != 0) {
        reason = kReasonDirectoryFull;
      } else if ((attributes & platform::dos_attribute::readOnly) != 0) {
        reason = kReasonReadOnly;
      }
    }
    RecordFailure(reason);
    return;
  }
  // The caller opens the file itself; the outcome of this close does not matter.
  DosCall([&] { return Dos().Close(handle); }, error);
}

void FileRead(std::int16_t handle, std::string& buffer) {
  OperationFrame frame;
  TransferBytes(buffer.size(), largestFileTransfer, kReasonShortRead,
                [&](std::size_t count, std::size_t& moved) {
                  return Dos().Read(handle, buffer.data(), count, moved);
                });
}

void FileReadBlock(std::int16_t handle, void* block, std::size_t byteCount,
                   std::size_t& bytesRead) {
  OperationFrame frame;
  bytesRead = 0;
  if (byteCount == 0) {
    RecordFailure(kReasonNoTransfer);
    return;
  }
  auto* bytes = static_cast<unsigned char*>(block);
  while (bytesRead < byteCount) {
    const std::size_t asked = std::min(byteCount - bytesRead, largestFileTransfer);
    std::size_t moved = 0;
    DosError error = 0;
    // An abandoned transfer counts none of its bytes: nothing tells how many arrived.
    if (!DosCall([&] { return Dos().Read(handle, bytes + bytesRead, asked, moved); }, error)) {
      return;
    }
    if (error != 0) {
      RecordFailure(error);
      return;
    }
    bytesRead += moved;
    if (moved < asked) {
      RecordFailure(kReasonShortRead);
      return;
    }
  }
}

char* FileTransferBuffer(std::size_t bytes) {
  constexpr std::size_t pageBytes = 4096;
  struct Free {
    void operator()(char* held) const { std::free(held); }
  };
  static std::unique_ptr<char, Free> buffer;
  static std::size_t held = 0;
  if (bytes > held) {
    const std::size_t rounded = (bytes + pageBytes - 1) / pageBytes * pageBytes;
    buffer.reset(static_cast<char*>(std::aligned_alloc(pageBytes, rounded)));
    held = buffer ? rounded : 0;
  }
  return buffer.get();
}

void FileReadLarge(std::int16_t handle, void* block, std::size_t byteCount,
                   std::size_t& bytesRead) {
  OperationFrame frame;
  bytesRead = 0;
  std::size_t moved = 0;
  TransferBytes(byteCount, byteCount, kReasonShortRead,
                [&](std::size_t count, std::size_t& transferred) {
                  const DosError error = Dos().Read(handle, block, count, transferred);
                  moved = transferred;
                  return error;
                });
  // A failed or abandoned transfer counts none of its bytes: nothing tells how many of
  // them are right.
  if (FileStatus == 0 || FileStatus == file_error::endOfFile) bytesRead = moved;
}

void FileWrite(std::int16_t handle, const std::string& text) {
  OperationFrame frame;
  TransferBytes(text.size(), largestFileTransfer, kReasonShortWrite,
                [&](std::size_t count, std::size_t& moved) {
                  return Dos().Write(handle, text.data(), count, moved);
                });
}

void FileWriteBlock(std::int16_t handle, const void* block, std::uint16_t byteCount) {
  OperationFrame frame;
  TransferBytes(byteCount, largestFileTransfer, kReasonShortWrite,
                [&](std::size_t count, std::size_t& moved) {
                  return Dos().Write(handle, block, count, moved);
                });
}

void FileWriteLarge(std::int16_t handle, std::span<const platform::WritePiece> pieces) {
  OperationFrame frame;
  std::size_t byteCount = 0;
  for (const platform::WritePiece& piece : pieces) byteCount += piece.count;
  TransferBytes(byteCount, byteCount, kReasonShortWrite,
                [&](std::size_t, std::size_t& moved) {
                  return Dos().WriteGathered(handle, pieces, moved);
                });
}

void FileRename(const std::string& oldName, const std::string& newName) {
  OperationFrame frame;
  if (!PrepareName(oldName, state.NameBuffer)) return;
  if (!PrepareName(newName, state.NewNameBuffer)) return;
  DosError error = 0;
  if (!DosCall([&] { return Dos().Rename(state.NameBuffer, state.NewNameBuffer); }, error)) return;
  if (error == 0) return;
  std::uint16_t reason = error;
  if (error == dos_error::accessDenied) {
    std::uint16_t attributes = 0;
    if (Dos().GetAttributes(state.NewNameBuffer, attributes) == 0) reason = kReasonNewNameExists;
  }
  RecordFailure(reason);
}

void FileCreateNew(const std::string& name, std::int16_t& handle, const std::string& model,
                   bool takesItsPlace) {
  OperationFrame frame;
  handle = -1;
  if (!PrepareName(name, state.NameBuffer)) return;
  if (!model.empty() && !PrepareName(model, state.NewNameBuffer)) return;
  std::int16_t created = -1;
  DosError error = 0;
  if (!DosCall(
          [&] {
            return model.empty() ? Dos().CreateNew(state.NameBuffer, created)
                                 : Dos().CreateNewLike(state.NameBuffer, state.NewNameBuffer,
                                                       takesItsPlace, created);
          },
          error)) {
    return;
  }
  if (error != 0) {
    RecordFailure(error);
    return;
  }
  handle = created;
}

void FileCommit(std::int16_t handle) {
  OperationFrame frame;
  DosError error = 0;
  if (!DosCall([&] { return Dos().Commit(handle); }, error)) return;
  if (error != 0) RecordFailure(error);
}

void FileDiscard(std::int16_t handle) {
  OperationFrame frame;
  DosError error = 0;
  if (!DosCall([&] { return Dos().Discard(handle); }, error)) return;
  if (error != 0) RecordFailure(error);
}

void FileDiskReset() {
  OperationFrame frame;
  DosError error = 0;
  if (!DosCall([&] { return Dos().DiskReset(); }, error)) return;
  if (error != 0) RecordFailure(error);
}

std::int16_t SameDirectory(const std::string& first, const std::string& second) {
  OperationFrame frame;
  // An empty name is the current directory here, not a name error.
  const auto prepare = [](const std::string& name, char (&buffer)[kLongestNameLimit + 1]) {
    if (!name.empty()) return PrepareName(name, buffer);
    buffer[0] = '\0';
    return true;
  };
  if (!prepare(first, state.NameBuffer) || !prepare(second, state.NewNameBuffer)) return 0;
  const char* const names[2] = {state.NameBuffer, state.NewNameBuffer};
  std::uint64_t device[2] = {}, inode[2] = {};
  std::string listed[2];
  // Each directory's identity, with its listed path when asked for; false when the
  // operation is over (a failure recorded, or the trap fired).
  const auto identify = [&](int i, bool withListedPath) {
    std::string* const path = withListedPath ? &listed[i] : nullptr;
    DosError error = 0;
    if (!DosCall([&] { return Dos().DirectoryIdentity(names[i], device[i], inode[i], path); },
                 error)) {
      return false;
    }
    if (error != 0) RecordFailure(error);
    return error == 0;
  };
  if (!identify(0, false) || !identify(1, false)) return 0;
  if (device[0] != device[1]) return 0;
  if (inode[0] == inode[1]) return -1;
  // Where a file system numbers each spelling of a name, or each way of reaching it,
  // apart, one directory has two numbers; its listed path is one.
  if (!identify(0, true) || !identify(1, true)) return 0;
  return !listed[0].empty() && listed[0] == listed[1] && device[0] == device[1] ? -1 : 0;
}

std::int32_t CountFiles(const std::string& pattern) {
  OperationFrame frame;
  Dos().SetTransferArea(state.FindBuffer);
  if (!PrepareName(pattern, state.NameBuffer)) return 0;
  DosError error = 0;
  const auto findFirst = [] {
    return Dos().FindFirst(state.NameBuffer, platform::fileSearchAttributes);
  };
  if (!DosCall(findFirst, error)) return 0;
  if (error == dos_error::fileNotFound || error == dos_error::noMoreFiles) return 0;
  if (error != 0) {
    RecordFailure(error);
    return 0;
  }
  std::int32_t count = 1;
  while (count < INT32_MAX) {
    if (!DosCall([&] { return Dos().FindNext(); }, error)) return 0;
    if (error != 0) break;
    ++count;
  }
  return count;
}

void ListFiles(std::vector<std::string>& names) {
  OperationFrame frame;
  Dos().SetTransferArea(state.FindBuffer);
  static const std::string noPattern;
  if (!PrepareName(names.empty() ? noPattern : names[0], state.NameBuffer)) return;
  DosError error = 0;
  const auto findFirst = [] {
    return Dos().FindFirst(state.NameBuffer, platform::fileSearchAttributes);
  };
  if (!DosCall(findFirst, error)) return;
  if (error != 0) {
    RecordFailure(error);
    return;
  }
  for (std::size_t i = 1; i < names.size(); ++i) {
    std::string& element = names[i];
    if (element.size() < kListedNameWidth) {
      RecordFailure(kReasonNoTransfer);
      return;
    }
    const char* found = reinterpret_cast<const char*>(state.FindBuffer + platform::findNameOffset);
    const std::size_t length = strnlen(found, kListedNameWidth);
    std::memcpy(element.data(), found, length);
    std::memset(element.data() + length, ' ', kListedNameWidth - length);
    // The last element filled ends the listing, whether or not more names match.
    if (i + 1 == names.size()) return;
    if (!DosCall([&] { return Dos().FindNext(); }, error)) return;
    if (error != 0) return;
  }
}

void ListAllFiles(const std::string& pattern, std::vector<std::string>& names) {
  OperationFrame frame;
  names.clear();
  Dos().SetTransferArea(state.FindBuffer);
  if (!PrepareName(pattern, state.NameBuffer)) return;
  DosError error = 0;
  if (!DosCall([&] { return Dos().FindFirst(state.NameBuffer, platform::fileSearchAttributes); }, error)) return;
  if (error == dos_error::fileNotFound || error == dos_error::noMoreFiles) return;
  if (error != 0) {
    RecordFailure(error);
    return;
  }
  do {
    const char* found = reinterpret_cast<const char*>(state.FindBuffer + platform::findNameOffset);
    names.emplace_back(found, strnlen(found, kListedNameWidth));
    if (!DosCall([&] { return Dos().FindNext(); }, error)) return;
  } while (error == 0);
}

void LinesToBlock(const std::string* first, void* block, std::int16_t count) {
  auto* out = static_cast<char*>(block);
  for (std::int16_t i = 0; i < count; ++i) {
    const std::string& line = first[i];
    std::memcpy(out, line.data(), line.size());
    out += line.size();
    *out++ = '\r';
    *out++ = '\n';
  }
}
