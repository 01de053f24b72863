// What the host does where a file system refuses a call: the rename that never
// replaces, the new file published whole, its mode and its fsync, each through a
// stand-in that refuses the call as such a file system would. Each test has a host of
// its own, which learns from nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/posix/files/dos_files_posix.h"
#include "support/fault_host_calls.h"
#include "support/temp_tree.h"

namespace {

using platform::DosError;
using test::HostCall;

constexpr DosError kAccessDenied = 5;
constexpr DosError kFailOnCritical = 83;

// A new file for OLD.LAB made through host, with "new" written to it: its handle, or -1
// when the create or the write failed.
std::int16_t NewFileWritten(platform::DosFiles& host) {
  std::int16_t handle = -1;
  std::size_t put = 0;
  if (host.CreateNew("OLD.LAB", handle) != 0) return -1;
  if (host.Write(handle, "new", 3, put) != 0) return -1;
  return handle;
}

mode_t CreationMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

class HostMoves : public ::testing::Test {
 protected:
  // A new file of `bytes` committed as `name`: the commit's outcome.
  DosError Save(const std::string& name, const std::string& bytes) {
    std::int16_t handle = -1;
    if (const DosError error = dos->CreateNew(name.c_str(), handle); error != 0) return error;
    std::size_t put = 0;
    EXPECT_EQ(dos->Write(handle, bytes.data(), static_cast<std::uint16_t>(bytes.size()), put), 0);
    return dos->Commit(handle);
  }

  // Of a file of the current directory: the test's tree, or a fresh one made inside it.
  static mode_t ModeOf(const std::string& name) {
    struct stat status {};
    EXPECT_EQ(stat(name.c_str(), &status), 0) << name;
    return status.st_mode & 07777;
  }

  test::TempTree tree;
  test::FaultHostCalls calls;
  std::unique_ptr<platform::DosFiles> dos = platform::MakeHostDosFiles(calls);
};

TEST_F(HostMoves, ARenameWhoseFlagIsRefusedLinksAndUnlinks) {
  for (const int refusal : {EINVAL, ENOSYS, EOPNOTSUPP}) {
    SCOPED_TRACE(refusal);
    test::TempTree fresh;
    test::FaultHostCalls refusing;
    const auto host = platform::MakeHostDosFiles(refusing);
    refusing.Refuse(HostCall::renameNoReplace, refusal);
    fresh.Write("A.LAB", "a");
    fresh.Write("B.LAB", "b");
    fresh.Write("taken.bak", "taken");

    EXPECT_EQ(host->Rename("A.LAB", "A.BAK"), 0);
    EXPECT_EQ(host->Rename("B.LAB", "TAKEN.BAK"), kAccessDenied) << "taken in another case";
    EXPECT_EQ(host->Rename("B.LAB", "A.BAK"), kAccessDenied) << "taken exactly";
    EXPECT_EQ(host->Rename("B.LAB", "B.BAK"), 0);
    EXPECT_EQ(fresh.Names(), (std::vector<std::string>{"A.BAK", "B.BAK", "taken.bak"}));
    EXPECT_EQ(fresh.Read("A.BAK"), "a");
    EXPECT_EQ(fresh.Read("taken.bak"), "taken");
    EXPECT_EQ(refusing.Count(HostCall::renameNoReplace), 1) << "learned at the first refusal";
    EXPECT_EQ(refusing.Count(HostCall::link), 2);
    EXPECT_EQ(refusing.Count(HostCall::rename), 0);
  }
}

TEST_F(HostMoves, WhereLinksAreRefusedTooARenameChecksEveryCaseFirst) {
  for (const int refusal : {EPERM, EOPNOTSUPP, ENOSYS}) {
    SCOPED_TRACE(refusal);
    test::TempTree fresh;
    test::FaultHostCalls refusing;
    const auto host = platform::MakeHostDosFiles(refusing);
    refusing.Refuse(HostCall::renameNoReplace, EINVAL);
    refusing.Refuse(HostCall::link, refusal);
    fresh.Write("A.LAB", "a");
    fresh.Write("B.LAB", "b");
    fresh.Write("C.LAB", "c");

    EXPECT_EQ(host->Rename("A.LAB", "A.BAK"), 0);
    EXPECT_EQ(host->Rename("B.LAB", "a.bak"), kAccessDenied) << "taken in another case";
    EXPECT_EQ(host->Rename("C.LAB", "C.BAK"), 0);
    EXPECT_EQ(fresh.Names(), (std::vector<std::string>{"A.BAK", "B.LAB", "C.BAK"}));
    EXPECT_EQ(fresh.Read("A.BAK"), "a");
    EXPECT_EQ(refusing.Count(HostCall::renameNoReplace), 1);
    EXPECT_EQ(refusing.Count(HostCall::link), 1);
    EXPECT_EQ(refusing.Count(HostCall::rename), 2);
  }
}

TEST_F(HostMoves, AFailureThatIsNoRefusalEndsTheRename) {
  calls.Refuse(HostCall::renameNoReplace, EIO);
  tree.Write("A.LAB", "a");
  EXPECT_EQ(dos->Rename("A.LAB", "A.BAK"), kFailOnCritical);
  EXPECT_EQ(dos->ExtendedError(), 19 + 12) << "general failure";
  EXPECT_EQ(calls.Count(HostCall::link), 0);
  EXPECT_EQ(tree.Names(), std::vector<std::string>{"A.LAB"});
}

// What one file system refuses says nothing of another.
TEST_F(HostMoves, RefusalsAreLearnedPerFileSystem) {
  struct stat here {
  }, shm{};
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  char other[] = "/dev/shm/labelconv_XXXXXX";
  ASSERT_NE(mkdtemp(other), nullptr);
  const std::string otherDirectory = other;
  tree.Write("A.LAB", "a");
  std::ofstream(otherDirectory + "/B.LAB") << "b";
  calls.Refuse(HostCall::renameNoReplace, EINVAL);
  EXPECT_EQ(dos->Rename("A.LAB", "A.BAK"), 0);
  EXPECT_EQ(dos->Rename((otherDirectory + "/B.LAB").c_str(), (otherDirectory + "/B.BAK").c_str()),
            0);
  EXPECT_EQ(calls.Count(HostCall::renameNoReplace), 2);
  unlink((otherDirectory + "/B.BAK").c_str());
  rmdir(otherDirectory.c_str());
}

TEST_F(HostMoves, APermissionChangeThatIsRefusedIsNoFailedSave) {
  struct Case {
    const char* what;
    int refusal;
    DosError outcome;
  };
  const Case cases[] = {
      {"ENOSYS", ENOSYS, 0},
      {"EPERM", EPERM, 0},
      {"EOPNOTSUPP", EOPNOTSUPP, 0},
      {"EIO is a failure", EIO, kFailOnCritical},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree fresh;
    test::FaultHostCalls refusing;
    const auto host = platform::MakeHostDosFiles(refusing);
    refusing.Refuse(HostCall::changeMode, c.refusal);
    fresh.Write("OLD.LAB", "old", 0600);
    const std::int16_t handle = NewFileWritten(*host);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(host->Commit(handle), c.outcome);
    EXPECT_EQ(fresh.Read("OLD.LAB"), c.outcome == 0 ? "new" : "old");
    EXPECT_EQ(fresh.Names(), std::vector<std::string>{"OLD.LAB"}) << "nothing else left";
  }
}

TEST_F(HostMoves, AnFsyncThatIsRefusedIsNoFailedSaveButOneThatFailsIs) {
  struct Case {
    const char* what;
    int refusal;
    int skip;  // syncs let through first: the file's comes before the directory's
    DosError outcome;
    const char* contents;
  };
  const Case cases[] = {
      {"EINVAL", EINVAL, 0, 0, "new"},
      {"ENOSYS", ENOSYS, 0, 0, "new"},
      {"EIO of the file", EIO, 0, kFailOnCritical, "old"},
      // The new file stands by then; the failure is reported all the same.
      {"EIO of the directory", EIO, 1, kFailOnCritical, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree fresh;
    test::FaultHostCalls refusing;
    const auto host = platform::MakeHostDosFiles(refusing);
    refusing.Refuse(HostCall::sync, c.refusal, c.skip);
    fresh.Write("OLD.LAB", "old");
    const std::int16_t handle = NewFileWritten(*host);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(host->Commit(handle), c.outcome);
    EXPECT_EQ(fresh.Read("OLD.LAB"), c.contents);
    EXPECT_EQ(fresh.Names(), std::vector<std::string>{"OLD.LAB"}) << "nothing else left";
  }
}

// A new name has nothing under it to lose: only a replace waits for the disk, the new
// file's bytes before it and the directory after it.
TEST_F(HostMoves, OnlyAReplaceWaitsForTheDisk) {
  ASSERT_EQ(Save("NEW.LAB", "new"), 0);
  EXPECT_EQ(calls.Count(HostCall::sync), 0);
  ASSERT_EQ(Save("NEW.LAB", "newer"), 0);
  EXPECT_EQ(calls.Count(HostCall::sync), 2);
  EXPECT_EQ(tree.Read("NEW.LAB"), "newer");
}

// Where the file system has unnamed files nothing of a new file shows before its commit;
// where it refuses them a private temporary with an 8.3 name stands in, once learned.
TEST_F(HostMoves, NewFilesWithAndWithoutUnnamedFiles) {
  struct Case {
    const char* what;
    int refusal;  // 0: unnamed files work
  };
  const Case cases[] = {
      {"unnamed files", 0},
      {"EOPNOTSUPP", EOPNOTSUPP},
      {"EISDIR, a kernel without O_TMPFILE", EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree fresh;
    test::FaultHostCalls refusing;
    const auto host = platform::MakeHostDosFiles(refusing);
    refusing.Refuse(HostCall::openUnnamed, c.refusal);
    std::int16_t handle = -1;
    ASSERT_EQ(host->CreateNew("NEW.LAB", handle), 0);
    const std::vector<std::string> names = fresh.Names();
    if (c.refusal == 0) {
      if (!names.empty()) GTEST_SKIP() << "the file system here has no unnamed files";
    } else {
      ASSERT_EQ(names.size(), 1u) << "one temporary";
      EXPECT_EQ(names[0].substr(8), ".TMP");
      EXPECT_EQ(ModeOf(names[0]), 0600u) << "private";
    }
    std::size_t put = 0;
    ASSERT_EQ(host->Write(handle, "new", 3, put), 0);
    ASSERT_EQ(host->Commit(handle), 0);
    EXPECT_EQ(fresh.Names(), std::vector<std::string>{"NEW.LAB"});
    EXPECT_EQ(fresh.Read("NEW.LAB"), "new");
    EXPECT_EQ(ModeOf("NEW.LAB"), CreationMode()) << "the mode of any new file";

    ASSERT_EQ(host->CreateNew("OTHER.LAB", handle), 0);
    ASSERT_EQ(host->Discard(handle), 0);
    EXPECT_EQ(fresh.Names(), std::vector<std::string>{"NEW.LAB"}) << "a discard leaves nothing";
    EXPECT_EQ(refusing.Count(HostCall::openUnnamed), c.refusal == 0 ? 2 : 1);

    // With no handle to give out, nothing of a new file is left behind either.
    std::vector<std::int16_t> handles;
    while (host->Open("NEW.LAB", 0, handle) == 0) handles.push_back(handle);
    EXPECT_EQ(host->CreateNew("LAST.LAB", handle), 4);
    EXPECT_EQ(fresh.Names(), std::vector<std::string>{"NEW.LAB"});
    for (const std::int16_t open : handles) host->Close(open);
  }
}

// The replaced file's mode, never a wider one. A read-only file is never replaced.
TEST_F(HostMoves, TheNewFileTakesTheModeOfTheFileItReplaces) {
  struct Case {
    const char* what;
    bool unnamed;
    mode_t mode;
    DosError outcome;
  };
  const Case cases[] = {
      {"unnamed, private", true, 0600, 0},
      {"unnamed, for the group", true, 0640, 0},
      {"unnamed, for others", true, 0604, 0},
      {"named, private", false, 0600, 0},
      {"named, for the group", false, 0640, 0},
      {"unnamed, read-only", true, 0444, kAccessDenied},
      {"named, read-only", false, 0444, kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree fresh;
    test::FaultHostCalls refusing;
    const auto host = platform::MakeHostDosFiles(refusing);
    if (!c.unnamed) refusing.Refuse(HostCall::openUnnamed, EOPNOTSUPP);
    fresh.Write("OLD.LAB", "old", c.mode);
    const std::int16_t handle = NewFileWritten(*host);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(host->Commit(handle), c.outcome);
    EXPECT_EQ(fresh.Read("OLD.LAB"), c.outcome == 0 ? "new" : "old");
    EXPECT_EQ(ModeOf("OLD.LAB"), c.mode);
    EXPECT_EQ(fresh.Names(), std::vector<std::string>{"OLD.LAB"}) << "nothing else left";
  }
}

// The commit replaces only the file that stood at the name at the create: a file that
// another program put at a free name meanwhile, or in the place of the one seen, stays,
// and the commit fails with nothing of the new file left.
TEST_F(HostMoves, ACommitNeverReplacesAFileItDidNotSee) {
  struct Case {
    const char* what;
    bool unnamed;
    bool seenFirst;  // a file stood at the name at the create, and was replaced since
    mode_t mode;     // of the file put there meanwhile
  };
  const Case cases[] = {
      {"unnamed, a free name taken meanwhile", true, false, 0644},
      {"named, a free name taken meanwhile", false, false, 0640},
      {"unnamed, the file seen replaced meanwhile", true, true, 0644},
      {"named, the file seen replaced meanwhile", false, true, 0600},
      {"named, a read-only file put there meanwhile", false, false, 0444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree fresh;
    test::FaultHostCalls refusing;
    const auto host = platform::MakeHostDosFiles(refusing);
    if (!c.unnamed) refusing.Refuse(HostCall::openUnnamed, EOPNOTSUPP);
    if (c.seenFirst) fresh.Write("OLD.LAB", "seen");
    const std::int16_t handle = NewFileWritten(*host);
    ASSERT_GE(handle, 0);
    // Another program's file: made beside, then moved over the name (or onto the free
    // name), as an editor saves.
    fresh.Write("other.tmp", "other", c.mode);
    ASSERT_EQ(rename("other.tmp", "OLD.LAB"), 0);
    EXPECT_EQ(host->Commit(handle), kAccessDenied);
    EXPECT_EQ(fresh.Read("OLD.LAB"), "other");
    EXPECT_EQ(ModeOf("OLD.LAB"), c.mode);
    EXPECT_EQ(fresh.Names(), std::vector<std::string>{"OLD.LAB"}) << "nothing else left";
  }
}

// The first new file a run makes in a directory clears the temporaries killed runs left
// there: only names of the program's pattern, and only those no process holds locked (a
// run holds its own from their creation on). Once a run for each directory.
TEST_F(HostMoves, ANewFileClearsOnlyTheTemporariesNobodyHolds) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    test::TempTree fresh;
    test::FaultHostCalls refusing;
    const auto host = platform::MakeHostDosFiles(refusing);
    if (!unnamed) refusing.Refuse(HostCall::openUnnamed, EOPNOTSUPP);
    fresh.Write("LCV0A1B2.TMP", "left by a killed run");
    fresh.Write("lcv0a1b3.tmp", "left by a killed run, shown in lower case");
    fresh.Write("LCV0A1B4.TMP", "held by a run at work");
    fresh.Write("LCV0A1G5.TMP", "not of the pattern");
    fresh.Write("LCV0A1B.TMP", "not of the pattern");
    fresh.Write("XLCV0A1B6.TMP", "not of the pattern");
    fresh.MakeDir("LCV0A1B7.TMP");
    const int held = open("LCV0A1B4.TMP", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    ASSERT_EQ(Save("NEW.LAB", "new"), 0);
    EXPECT_EQ(fresh.Names(),
              (std::vector<std::string>{"LCV0A1B.TMP", "LCV0A1B4.TMP", "LCV0A1B7.TMP",
                                        "LCV0A1G5.TMP", "NEW.LAB", "XLCV0A1B6.TMP"}));
    // Let go, it is left like the others; the same run does not look again.
    close(held);
    ASSERT_EQ(Save("OTHER.LAB", "other"), 0);
    EXPECT_TRUE(fresh.Exists("LCV0A1B4.TMP"));
  }
}

// A file made from another takes that one's permissions: exactly where it takes the
// place of the file that went to its backup name (and then reaches the disk before the
// name), less the umask as a copy elsewhere; a temporary is private from its creation.
TEST_F(HostMoves, ANewFileTakesTheModeOfItsModel) {
  struct Case {
    const char* what;
    bool unnamed;
    mode_t model;
    bool takesItsPlace;
    mode_t mode;
  };
  const mode_t mask = 0666 & ~CreationMode();
  const Case cases[] = {
      {"unnamed, in place, private", true, 0600, true, 0600},
      {"unnamed, in place, for the group", true, 0664, true, 0664},
      {"unnamed, a copy for the group", true, 0664, false, 0664 & ~mask},
      {"named, in place, for the group", false, 0640, true, 0640},
      {"named, a copy, private", false, 0600, false, 0600 & ~mask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree fresh;
    test::FaultHostCalls refusing;
    const auto host = platform::MakeHostDosFiles(refusing);
    if (!c.unnamed) refusing.Refuse(HostCall::openUnnamed, EOPNOTSUPP);
    fresh.Write("OLD.BAK", "old", c.model);
    std::int16_t handle = -1;
    ASSERT_EQ(host->CreateNewLike("OLD.LAB", "OLD.BAK", c.takesItsPlace, handle), 0);
    for (const std::string& name : fresh.Names()) {
      if (name != "OLD.BAK") {
        EXPECT_EQ(ModeOf(name) & ~(c.mode & 0600), 0u) << name << " while it is written";
      }
    }
    std::size_t put = 0;
    ASSERT_EQ(host->Write(handle, "new", 3, put), 0);
    const auto syncs = [&] {
      return refusing.Count(HostCall::sync) + refusing.Count(HostCall::startWriteback);
    };
    const int before = syncs();
    ASSERT_EQ(host->Commit(handle), 0);
    EXPECT_EQ(ModeOf("OLD.LAB"), c.mode);
    EXPECT_EQ(syncs() - before, c.takesItsPlace ? 1 : 0) << "the bytes before the name";
  }
}

// Files under new names reach the disk together, at the disk reset: one syncfs for each
// file system written to, none for a run that wrote nothing.
TEST_F(HostMoves, NewNamesReachTheDiskAtTheDiskReset) {
  ASSERT_EQ(dos->DiskReset(), 0);
  EXPECT_EQ(calls.Count(HostCall::syncFileSystem), 0);
  ASSERT_EQ(Save("A.LAB", "a"), 0);
  ASSERT_EQ(Save("B.LAB", "b"), 0);
  EXPECT_EQ(calls.Count(HostCall::sync), 0);
  ASSERT_EQ(dos->DiskReset(), 0);
  EXPECT_EQ(calls.Count(HostCall::syncFileSystem), 1);
  ASSERT_EQ(dos->DiskReset(), 0);
  EXPECT_EQ(calls.Count(HostCall::syncFileSystem), 1) << "nothing more to bring";
  ASSERT_EQ(Save("C.LAB", "c"), 0);
  calls.Refuse(HostCall::syncFileSystem, EIO);
  EXPECT_EQ(dos->DiskReset(), kFailOnCritical);
}

// A file of another spelling is a different file: the new one stands beside it, whether
// it was made without a name or under a temporary one.
TEST_F(HostMoves, ANewFileBesideOneOfAnotherCase) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    test::TempTree fresh;
    test::FaultHostCalls refusing;
    const auto host = platform::MakeHostDosFiles(refusing);
    if (!unnamed) refusing.Refuse(HostCall::openUnnamed, EOPNOTSUPP);
    fresh.Write("old.lab", "other");
    const std::int16_t handle = NewFileWritten(*host);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(host->Commit(handle), 0);
    EXPECT_EQ(fresh.Names(), (std::vector<std::string>{"OLD.LAB", "old.lab"}));
    EXPECT_EQ(fresh.Read("old.lab"), "other");
  }
}

TEST_F(HostMoves, ACommitThatFailsLeavesNothingOfTheNewFile) {
  struct Case {
    const char* what;
    bool unnamed;
    bool replace;
    HostCall call;
  };
  const Case cases[] = {
      {"the name given to an unnamed file", true, false, HostCall::linkUnnamed},
      {"the rename over the old file", true, true, HostCall::rename},
      {"the move of a temporary to a free name", false, false, HostCall::renameNoReplace},
      {"the rename of a temporary over the old file", false, true, HostCall::rename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree fresh;
    test::FaultHostCalls refusing;
    const auto host = platform::MakeHostDosFiles(refusing);
    if (!c.unnamed) refusing.Refuse(HostCall::openUnnamed, EOPNOTSUPP);
    if (c.replace) fresh.Write("OLD.LAB", "old");
    const std::int16_t handle = NewFileWritten(*host);
    ASSERT_GE(handle, 0);
    refusing.Refuse(c.call, EIO);
    EXPECT_EQ(host->Commit(handle), kFailOnCritical);
    EXPECT_EQ(fresh.Names(),
              c.replace ? std::vector<std::string>{"OLD.LAB"} : std::vector<std::string>{});
    if (c.replace) {
      EXPECT_EQ(fresh.Read("OLD.LAB"), "old");
    }
  }
}

}  // namespace
