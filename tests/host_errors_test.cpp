// What each host error means to the file host: every errno the kernel has, asked every
// question, against the answers below; an errno not listed answers as an unknown one.
#include "platform/posix/files/host_errors_posix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::DosError;
using platform::HostTransfer;
using platform::RefusableCall;

using CriticalCodes = std::array<std::uint8_t, 3>;  // read, write, other

// One row of the expected answers. kCases fills the members by position, so their order here must
// stay that of the table's columns.
struct Case {
  int hostError;
  DosError dosError;
  // Empty means the errno is no critical error at all, which differs from a critical error with
  // code 0: EROFS expects 0 for each transfer, ENOENT expects no code.
  std::optional<CriticalCodes> critical;
  bool pathNotFound;
  bool noRoom;
  // The calls from which this errno means "not supported". From a call left out it must not mean
  // that: EPERM counts for link and changeMode, but not for sync.
  std::vector<RefusableCall> notSupportedBy;
};

struct NamedCall {
  RefusableCall call;
  const char* name;
};
// The test asks only about the calls in this table, so a new RefusableCall goes untested until it
// has a row here. The names serve the failure messages alone.
constexpr NamedCall kCalls[] = {
    {RefusableCall::renameNoReplace, "renameat2 RENAME_NOREPLACE"},
    {RefusableCall::link, "linkat"},
    {RefusableCall::changeMode, "fchmod"},
    {RefusableCall::sync, "fsync of a file"},
    {RefusableCall::syncDirectory, "fsync of a directory"},
    {RefusableCall::openUnnamed, "O_TMPFILE"},
};
// Must stay above kCases, whose rows copy it: both are built at run time in the order they are
// defined, and a row built earlier would copy a vector that does not exist yet.
const std::vector<RefusableCall> kEveryCall = {
    RefusableCall::renameNoReplace, RefusableCall::link,          RefusableCall::changeMode,
    RefusableCall::sync,            RefusableCall::syncDirectory, RefusableCall::openUnnamed,
};

constexpr std::nullopt_t no = std::nullopt;

// DOS errors by number: 1 invalid function, 2 file not found, 3 path not found, 4 too many
// open files, 5 access denied, 6 invalid handle, 8 insufficient memory, 17 not the same
// device, 33 lock violation.
const Case kCases[] = {
    // errno        DOS  critical       path   room   refused call
    {ENOENT,        2,   no,            true,  false, {}},
    {ENOTDIR,       3,   no,            true,  false, {}},
    {ENAMETOOLONG,  3,   no,            true,  false, {}},
    {ELOOP,         3,   no,            true,  false, {}},
    {EMFILE,        4,   no,            false, false, {}},
    {ENFILE,        4,   no,            false, false, {}},
    {EACCES,        5,   no,            false, false, {}},
    {EPERM,         5,   no,            false, false, {RefusableCall::link, RefusableCall::changeMode}},
    {EISDIR,        5,   no,            false, false, {RefusableCall::openUnnamed}},
    {EEXIST,        5,   no,            false, false, {}},
    {ENOTEMPTY,     5,   no,            false, false, {}},
    {EBUSY,         5,   no,            false, false, {}},
    {ETXTBSY,       5,   no,            false, false, {}},
    {ENOSPC,        5,   no,            false, true,  {}},
    {EDQUOT,        5,   no,            false, true,  {}},
    {EFBIG,         5,   no,            false, true,  {}},
    {EBADF,         6,   no,            false, false, {RefusableCall::syncDirectory}},
    {ENOMEM,        8,   no,            false, false, {}},
    {EXDEV,         17,  no,            false, false, {}},
    {EAGAIN,        33,  no,            false, false, {}},
    {EINVAL,        1,   no,            false, false, kEveryCall},
    {ENOSYS,        1,   no,            false, false, kEveryCall},
    {EOPNOTSUPP,    1,   no,            false, false, kEveryCall},
    {EROFS,         1,   {{0, 0, 0}},   false, false, {}},
    {ENXIO,         1,   {{2, 2, 2}},   false, false, {}},
    {ENODEV,        1,   {{2, 2, 2}},   false, false, {}},
    {ENOMEDIUM,     1,   {{2, 2, 2}},   false, false, {}},
    {EIO,           1,   {{11, 10, 12}}, false, false, {}},
};

// The 0 in hostError matches nothing, since the test counts from 1; this row is reached only
// through CaseOf.
const Case kUnknown = {0, 1, no, false, false, {}};

// Linux numbers its errors below 134; a few past that cost nothing.
constexpr int kLastErrno = 200;

// strerrorname_np gives null for a number without a name, which must not reach std::string, so 200
// becomes "errno 200".
std::string NameOf(int hostError) {
  const char* name = strerrorname_np(hostError);
  return name != nullptr ? name : "errno " + std::to_string(hostError);
}

// The first matching row wins, so a second row for the same number would never be compared. Where
// two errno names share a value, as EAGAIN and EWOULDBLOCK do on Linux, one row serves both.
const Case& CaseOf(int hostError) {
  for (const Case& c : kCases) {
    if (c.hostError == hostError) return c;
  }
  return kUnknown;
}

bool Lists(const std::vector<RefusableCall>& calls, RefusableCall call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

TEST(HostErrors, EveryErrnoAnswersEveryQuestionAsListed) {
  for (int hostError = 1; hostError <= kLastErrno; ++hostError) {
    const Case& c = CaseOf(hostError);
    const std::string name = NameOf(hostError);
    EXPECT_EQ(platform::DosErrorForHost(hostError), c.dosError) << name;
    // In the order of CriticalCodes, because t indexes both: for EIO, t = 1 is the write and
    // expects 10.
    const HostTransfer transfers[] = {HostTransfer::read, HostTransfer::write,
                                      HostTransfer::other};
    const char* const kTransferNames[] = {"a read", "a write", "another call"};
    for (std::size_t t = 0; t < std::size(transfers); ++t) {
      // The codes are read only when present, as dereferencing an empty optional is undefined.
      const std::optional<std::uint8_t> expected =
          c.critical ? std::optional<std::uint8_t>((*c.critical)[t]) : std::nullopt;
      EXPECT_EQ(platform::CriticalCodeForHost(hostError, transfers[t]), expected)
          << name << " on " << kTransferNames[t];
    }
    EXPECT_EQ(platform::MeansPathNotFound(hostError), c.pathNotFound) << name;
    EXPECT_EQ(platform::MeansNoRoom(hostError), c.noRoom) << name;
    for (const NamedCall& call : kCalls) {
      // Checked both ways: EBADF must be a refusal from syncDirectory and must not be one from
      // sync.
      EXPECT_EQ(platform::MeansNotSupported(hostError, call.call),
                Lists(c.notSupportedBy, call.call))
          << name << " from " << call.name;
    }
  }
}

}  // namespace
