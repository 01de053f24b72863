// The host's DOS file functions: how names, cases, attributes, searches and renames map
// onto a real directory.
#include "platform/dos_files.h"
#include "platform/posix/files/dos_files_posix.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "support/host_files.h"
#include "support/temp_tree.h"

namespace {

using platform::DosError;
using platform::DosFiles;

class DosFilesPosix : public ::testing::Test {
 protected:
  // The contents of the file a name opens, or "error N".
  std::string Contents(const std::string& name) { return test::Contents(dos, name); }

  // Every name a search yields, in order.
  std::vector<std::string> Search(const std::string& pattern) {
    std::vector<std::string> names;
    // FindFirst and FindNext put their results in this area, so it must be set before the first
    // call and stay in scope for the whole loop.
    unsigned char area[platform::findBufferSize];
    dos.SetTransferArea(area);
    // The loop ends at any non-zero error. A bad path therefore gives the same empty list as a
    // search without matches, and tests that care about the code call FindFirst themselves.
    for (DosError error = dos.FindFirst(pattern.c_str(), platform::fileSearchAttributes); error == 0;
         error = dos.FindNext()) {
      // The name is copied out at once, because the next FindNext writes over the same area.
      names.emplace_back(reinterpret_cast<const char*>(area + platform::findNameOffset));
    }
    return names;
  }

  test::TempTree tree;
  DosFiles& dos = test::HostFiles();
};

// An exact spelling wins. Without one, the first match in byte order is taken, so "ABC.LAB" opens
// "Abc.LAB", as 'A' (0x41) sorts before 'a' (0x61).
TEST_F(DosFilesPosix, NamesResolveWithoutRegardToCase) {
  tree.MakeDir("Labels");
  tree.MakeDir("Labels/sub");
  tree.Write("Labels/sub/Abc.LAB", "first in byte order");
  tree.Write("Labels/sub/aBC.LAB", "exact");
  tree.Write("Labels/sub/abc.lab", "last in byte order");
  tree.Write("Labels/ONLY.lab", "only");

  struct Case {
    const char* name;
    const char* contents;
  };
  // Both separators work, doubled ones count as one, and each component is matched by itself:
  // "labels/SUB\abc.lab" finds the exact last name although its directories differ in case. A
  // missing last name is error 2, a missing directory or a file used as one is 3, and a drive
  // prefix is 15.
  const Case cases[] = {
      {"Labels/sub/aBC.LAB", "exact"},
      {"LABELS\\SUB\\ABC.LAB", "first in byte order"},
      {"labels/SUB\\abc.lab", "last in byte order"},
      {"LABELS/only.LAB", "only"},
      {"LABELS//ONLY.LAB", "only"},
      {"./LABELS/SUB/../ONLY.LAB", "only"},
      {"LABELS\\NONE.LAB", "error 2"},
      {"NONE\\ONLY.LAB", "error 3"},
      {"LABELS\\ONLY.LAB\\X", "error 3"},
      {"LABELS\\", "error 2"},
      {"A:ONLY.LAB", "error 15"},
      {"b:\\LABELS\\ONLY.LAB", "error 15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Contents(c.name), c.contents) << c.name;
  }
  EXPECT_EQ(Contents(tree.path() + "\\LABELS\\ONLY.LAB"), "only") << "absolute name";
}

// A directory on the way that may not be searched is a refusal, not a missing path. Root
// may search anything, so a child that is nobody asks.
TEST_F(DosFilesPosix, ADirectoryThatMayNotBeSearchedIsAccessDenied) {
  tree.MakeDir("locked");
  tree.MakeDir("locked/sub");
  tree.Write("locked/sub/IN.LAB", "x");
  // Another user must be able to pass through the top directory. Otherwise the refusal would come
  // from there, and the MISSING case would not get its 3.
  ASSERT_EQ(chmod(tree.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.File("locked").c_str(), 0), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed before the user, since a process that has given up root may no longer
    // change its group. Exit status 77 tells the parent to skip.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    // A fresh object made after the change of user holds nothing that was looked up as root.
    const std::unique_ptr<DosFiles> host = platform::MakeHostDosFiles();
    std::int16_t handle = -1;
    std::uint16_t attributes = 0;
    int failures = 0;
    // Each comparison adds 1 when the code is not the expected one, so the exit status is the
    // number of failures, at most 4, and cannot be mistaken for 77.
    failures += host->Open("LOCKED\\IN.LAB", 0, handle) != 5;
    failures += host->Open("LOCKED\\SUB\\IN.LAB", 0, handle) != 5;
    failures += host->GetAttributes("LOCKED\\SUB\\IN.LAB", attributes) != 5;
    failures += host->Open("MISSING\\IN.LAB", 0, handle) != 3;
    // _exit runs no destructors, so the child leaves the fixture's tree to the parent, which still
    // uses it.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The mode is restored before the status checks and the skip below can leave the test, so the
  // tree can be cleaned up without root.
  chmod(tree.File("locked").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot become another user here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failures seen by a user who may not search the directory";
}

// The directory part is matched to what exists, so "OUT" lands in "out", while a last name that
// matches nothing is created exactly as spelled.
TEST_F(DosFilesPosix, NewFilesKeepTheirCase) {
  tree.MakeDir("out");
  std::int16_t handle = -1;
  ASSERT_EQ(dos.Create("OUT\\New.Lab", 0x20, handle), 0);
  // Handles 0 to 4 are the DOS standard handles, so a file must get 5 or more.
  EXPECT_GT(handle, 4);
  dos.Close(handle);
  EXPECT_TRUE(tree.Exists("out/New.Lab"));

  // An existing file in another case is the one that is cut, not a second file.
  tree.Write("out/old.lab", "content");
  ASSERT_EQ(dos.Create("OUT\\OLD.LAB", 0x20, handle), 0);
  dos.Close(handle);
  EXPECT_EQ(tree.Read("out/old.lab"), "");
  EXPECT_FALSE(tree.Exists("out/OLD.LAB"));
}

// Read-only is judged by the mode bits and not by whether the host would let the file be opened,
// because root may write to a 0444 file. With 0x20 for archive and 0x01 for read-only, mode 0444
// gives 0x21 and 0644 gives 0x20. A directory gives 0x10 alone.
TEST_F(DosFilesPosix, ReadOnlyIsTheWriteBitsEvenForRoot) {
  tree.Write("RO.LAB", "x", 0444);
  tree.Write("RW.LAB", "x", 0644);
  tree.Write("GROUP.LAB", "x", 0464);  // any write bit makes it writable
  tree.MakeDir("DIR");
  struct Case {
    const char* name;
    std::uint16_t attributes;
  };
  const Case cases[] = {
      {"RO.LAB", 0x21},
      {"RW.LAB", 0x20},
      {"GROUP.LAB", 0x20},
      {"DIR", 0x10},
  };
  for (const Case& c : cases) {
    // The starting value 0xFFFF is none of the expected ones, so an output left unset shows up.
    std::uint16_t attributes = 0xFFFF;
    EXPECT_EQ(dos.GetAttributes(c.name, attributes), 0) << c.name;
    EXPECT_EQ(attributes, c.attributes) << c.name;
  }
  std::uint16_t attributes = 0;
  EXPECT_EQ(dos.GetAttributes("NONE.LAB", attributes), 2);
  EXPECT_EQ(dos.GetAttributes("NONE\\X.LAB", attributes), 3);

  std::int16_t handle = -1;
  // Access 1 is writing and 2 is reading and writing. Both are refused, as is Create, which would
  // cut the file.
  EXPECT_EQ(dos.Open("RO.LAB", 1, handle), 5);
  EXPECT_EQ(dos.Open("RO.LAB", 2, handle), 5);
  EXPECT_EQ(dos.Create("RO.LAB", 0x20, handle), 5);
  EXPECT_EQ(tree.Read("RO.LAB"), "x");
  // CreateNew succeeds even though the name belongs to a read-only file; the refusal comes at
  // Commit. Until then, and after the refusal, the old contents stay under the name.
  ASSERT_EQ(dos.CreateNew("RO.LAB", handle), 0);
  EXPECT_EQ(dos.Commit(handle), 5) << "not replaced";
  EXPECT_EQ(tree.Read("RO.LAB"), "x");
  ASSERT_EQ(dos.Open("RO.LAB", 0, handle), 0);
  dos.Close(handle);

  // A file created with the read-only attribute has no write bit.
  ASSERT_EQ(dos.Create("MADE.LAB", 0x21, handle), 0);
  dos.Close(handle);
  EXPECT_EQ(dos.GetAttributes("MADE.LAB", attributes), 0);
  EXPECT_EQ(attributes, 0x21);
}

// Names that do not fit 8.3 are left out: "LONGNAME123" has 11 characters, and the others have a
// blank or a second dot. The order is by upper-cased bytes, then by the stored bytes, so "A.LAB"
// comes before "a.lab", and "_X.LAB" is last since '_' (0x5F) follows 'Z' (0x5A).
TEST_F(DosFilesPosix, SearchSeesShortNamedFilesInOrder) {
  for (const char* name : {"b.lab", "A.LAB", "_X.LAB", "Z.LAB", "a.lab", "LONGNAME123.LAB",
                           "WITH SPACE.LAB", "TWO.DOTS.LAB", "NOTE.TXT"}) {
    tree.Write(name, "");
  }
  tree.MakeDir("X.LAB");
  // A link counts as what it leads to. LINK.LAB reaches a file and is listed; DANGLE.LAB reaches
  // nothing and DIRLINK.LAB a directory, so neither is, just as the directory X.LAB is not.
  ASSERT_EQ(symlink("Z.LAB", (tree.path() + "/LINK.LAB").c_str()), 0);
  ASSERT_EQ(symlink("NONE", (tree.path() + "/DANGLE.LAB").c_str()), 0);
  ASSERT_EQ(symlink("X.LAB", (tree.path() + "/DIRLINK.LAB").c_str()), 0);

  EXPECT_EQ(Search("*.LAB"),
            (std::vector<std::string>{"A.LAB", "a.lab", "b.lab", "LINK.LAB", "Z.LAB", "_X.LAB"}));
  EXPECT_EQ(Search("?.lab"),
            (std::vector<std::string>{"A.LAB", "a.lab", "b.lab", "Z.LAB"}));
  EXPECT_EQ(Search("NOTE.*"), std::vector<std::string>{"NOTE.TXT"});
  EXPECT_TRUE(Search("*.BAK").empty());

  unsigned char area[platform::findBufferSize];
  dos.SetTransferArea(area);
  // The codes tell the empty results apart: 18 when nothing matches, 3 when the directory is
  // missing, 15 for a drive prefix.
  EXPECT_EQ(dos.FindFirst("*.BAK", platform::fileSearchAttributes), 18);
  EXPECT_EQ(dos.FindFirst("NONE\\*.LAB", platform::fileSearchAttributes), 3);
  EXPECT_EQ(dos.FindFirst("A:*.LAB", platform::fileSearchAttributes), 15);
}

// Only the name and the attribute: the time, date and size would cost a status query
// for every entry of the directory, and nothing reads them.
TEST_F(DosFilesPosix, SearchFillsTheTransferArea) {
  tree.MakeDir("src");
  tree.Write("src/SIZED.LAB", std::string(70000, 'x'), 0444);
  unsigned char area[platform::findBufferSize];
  // The filler makes any byte the search fails to write visible in the loop below.
  std::memset(area, 0xEE, sizeof area);
  dos.SetTransferArea(area);
  ASSERT_EQ(dos.FindFirst("SRC\\*.LAB", platform::fileSearchAttributes), 0);
  // The file has mode 0444, for which GetAttributes reports 0x21, yet the search gives 0x20: it
  // does not look at the mode bits.
  EXPECT_EQ(area[platform::findAttributeOffset], 0x20);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area + platform::findNameOffset)), "SIZED.LAB");
  // "SIZED.LAB" has 9 characters, so the check starts at the terminating zero and runs to the end
  // of the area.
  for (int i = platform::findNameOffset + 9; i < platform::findBufferSize; ++i) {
    EXPECT_EQ(area[i], 0) << "zero bytes after the name, at " << i;
  }
  EXPECT_EQ(dos.FindNext(), 18);
}

// The new name is looked up without regard to case, like the old one, and any match is error 5.
// That includes the file itself, so renaming a file onto its own name fails too.
TEST_F(DosFilesPosix, RenameNeverReplaces) {
  tree.Write("Letters.lab", "v2");
  tree.Write("letters.BAK", "backup");
  tree.MakeDir("sub");

  EXPECT_EQ(dos.Rename("LETTERS.LAB", "LETTERS.BAK"), 5) << "exists in another case";
  EXPECT_EQ(dos.Rename("LETTERS.LAB", "letters.BAK"), 5) << "exists exactly";
  EXPECT_EQ(dos.Rename("LETTERS.LAB", "LETTERS.LAB"), 5) << "onto itself";
  EXPECT_EQ(tree.Read("letters.BAK"), "backup");
  EXPECT_EQ(dos.Rename("NONE.LAB", "NONE.BAK"), 2);
  // Error 3 can come from the new name as well: its directory must exist. A drive prefix is
  // refused with 15 on either side.
  EXPECT_EQ(dos.Rename("LETTERS.LAB", "NONE\\X"), 3);
  EXPECT_EQ(dos.Rename("A:LETTERS.LAB", "X"), 15);
  EXPECT_EQ(dos.Rename("LETTERS.LAB", "B:X"), 15);

  // A rename may move the file to another directory. "SUB" matches the existing "sub", while the
  // new last name is kept as spelled.
  EXPECT_EQ(dos.Rename("letters.LAB", "SUB\\Moved.Lab"), 0);
  EXPECT_EQ(tree.Read("sub/Moved.Lab"), "v2");
  EXPECT_FALSE(tree.Exists("Letters.lab"));
}

// A drive bound by a DOS name holds the directory that name reached, found as every
// name is: whatever is renamed or made at that name later, the drive stays there.
TEST_F(DosFilesPosix, ADriveBoundByNameHoldsTheDirectoryItReached) {
  tree.MakeDir("Labels");
  tree.MakeDir("Labels/sub");
  tree.Write("Labels/sub/A.LAB", "first");
  ASSERT_EQ(dos.SubstituteDriveByName('s', "LABELS\\SUB\\"), 0);
  EXPECT_EQ(Contents("S:A.LAB"), "first");

  ASSERT_EQ(rename(tree.File("Labels").c_str(), tree.File("moved").c_str()), 0);
  tree.MakeDir("Labels");
  tree.MakeDir("Labels/sub");
  tree.Write("Labels/sub/A.LAB", "second");
  EXPECT_EQ(Contents("S:A.LAB"), "first") << "the drive followed the name";
  EXPECT_EQ(Contents("S:..\\..\\moved\\SUB\\A.LAB"), "first");
  // A name through the drive itself is looked up before the drive changes.
  ASSERT_EQ(dos.SubstituteDriveByName('S', "S:.."), 0);
  EXPECT_EQ(Contents("S:SUB\\A.LAB"), "first");
  ASSERT_EQ(dos.SubstituteDriveByName('T', ""), 0);
  EXPECT_EQ(Contents("T:LABELS\\SUB\\A.LAB"), "second") << "empty: the current directory";

  EXPECT_EQ(dos.SubstituteDriveByName('U', "NONE\\"), 3);
  EXPECT_EQ(dos.SubstituteDriveByName('U', "LABELS\\SUB\\A.LAB"), 3) << "a file";
  EXPECT_EQ(dos.SubstituteDriveByName('U', "B:\\"), 15);
  EXPECT_EQ(dos.SubstituteDriveByName('1', "LABELS"), 15);
  EXPECT_EQ(Contents("U:A.LAB"), "error 15") << "a failed binding binds nothing";
  for (const char letter : {'S', 'T'}) ASSERT_EQ(dos.SubstituteDrive(letter, ""), 0);
}

// One directory reached by two spellings has one listing: what the program changes
// through one spelling is seen through the other.
TEST_F(DosFilesPosix, OneDirectoryUnderTwoSpellings) {
  tree.MakeDir("out");
  tree.Write("out/b.lab", "b");
  tree.Write("out/q.lab", "q");
  tree.Write("out/a.lab", "a");
  EXPECT_EQ(Contents("OUT\\B.LAB"), "b");  // reads the listing of "out"
  EXPECT_EQ(Contents(".\\OUT\\A.LAB"), "a");
  // Both spellings have been used by now, so the renames have to show through listings that may
  // already have been read. This one takes the file out through one spelling and puts it back
  // through the other.
  EXPECT_EQ(dos.Rename("OUT\\b.lab", ".\\OUT\\Z.LAB"), 0);
  EXPECT_EQ(Contents("OUT\\z.lab"), "b");
  // "OUT\z.lab" must see the Z.LAB that arrived through ".\OUT" and refuse.
  EXPECT_EQ(dos.Rename("OUT\\q.lab", "OUT\\z.lab"), 5) << "Z.LAB stands there already";
  EXPECT_EQ(dos.Rename(".\\OUT\\a.LAB", "OUT\\C.LAB"), 0);
  EXPECT_EQ(Contents("OUT\\c.lab"), "a");
  EXPECT_EQ(Contents("OUT\\A.LAB"), "error 2");
}

// The listed path comes from the directory reached: links resolved, each component as
// its directory lists it, and on a file system that tells case apart a name of another
// case is another directory.
TEST_F(DosFilesPosix, DirectoryIdentityGivesTheListedPath) {
  tree.MakeDir("a");
  tree.MakeDir("A");
  tree.MakeDir("Mixed");
  ASSERT_EQ(symlink("Mixed", tree.File("link").c_str()), 0);
  // The temporary path may itself contain links, and the listed path has them resolved, so the
  // expected values are built on the resolved form. realpath allocates the result when given a
  // null buffer, hence the free.
  char* resolved = realpath(tree.path().c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  const std::string here = resolved;
  free(resolved);
  struct Case {
    const char* directory;
    std::string listed;
  };
  // "a" and "A" both exist and each gets its own path, the exact spelling winning. "LINK" gives
  // the directory behind the link, ".." is worked out, the last separator may be missing, and an
  // empty name is the current directory.
  const Case cases[] = {
      {"a\\", here + "/a"},         {"A\\", here + "/A"},
      {"MIXED\\", here + "/Mixed"}, {"LINK\\", here + "/Mixed"},
      {"A\\..\\mixed", here + "/Mixed"}, {"", here},
  };
  for (const Case& c : cases) {
    std::uint64_t device = 0, inode = 0;
    // The text there beforehand must be replaced, not added to.
    std::string listed = "junk";
    EXPECT_EQ(dos.DirectoryIdentity(c.directory, device, inode, &listed), 0) << c.directory;
    EXPECT_EQ(listed, c.listed) << c.directory;
  }
  std::uint64_t device = 0, inode = 0;
  // The listed path is optional: a null pointer is accepted, and a missing directory still gives
  // 3.
  EXPECT_EQ(dos.DirectoryIdentity("NONE\\", device, inode, nullptr), 3);
}

TEST_F(DosFilesPosix, Handles) {
  tree.Write("F.LAB", "0123456789");
  std::int16_t first = -1;
  ASSERT_EQ(dos.Open("F.LAB", 0, first), 0);
  EXPECT_GE(first, 5);
  // The standard handles and a negative one are no files of this table, so Close answers 6,
  // invalid handle.
  for (std::int16_t standard : {0, 1, 2, 3, 4, -1}) {
    EXPECT_EQ(dos.Close(standard), 6) << standard;
  }
  EXPECT_EQ(dos.Open("F.LAB", 0x03, first), 12) << "access 3";
  EXPECT_EQ(dos.Open("F.LAB", 0x08, first), 12) << "bit 3 set";

  // The handle table fills before the host runs out.
  std::vector<std::int16_t> handles;
  DosError error = 0;
  // The bound of 1000 only stops the loop if the table never fills. The expected end is error 4,
  // too many open files.
  while (handles.size() < 1000) {
    std::int16_t handle = -1;
    error = dos.Open("F.LAB", 0, handle);
    if (error != 0) break;
    handles.push_back(handle);
  }
  EXPECT_EQ(error, 4);
  // With no handle to give out, nothing of a new file is left behind either.
  tree.MakeDir("full");
  // Starting from 7 shows that a failed call sets the handle to -1 and does not merely leave it
  // alone.
  std::int16_t handle = 7;
  EXPECT_EQ(dos.CreateNew("FULL\\NEW.LAB", handle), 4);
  EXPECT_EQ(handle, -1);
  EXPECT_TRUE(tree.Names("full").empty());
  for (std::int16_t handle : handles) {
    EXPECT_GT(handle, 4);
    EXPECT_EQ(dos.Close(handle), 0);
  }
  EXPECT_EQ(dos.Close(handles.front()), 6) << "closed twice";
}

TEST_F(DosFilesPosix, ReadsAndWritesAreWhole) {
  std::int16_t handle = -1;
  ASSERT_EQ(dos.Create("BIG.LAB", 0x20, handle), 0);
  // 65535 is the largest count a 16-bit DOS call can ask for, and it must be moved whole in a
  // single call.
  const std::string big(65535, 'q');
  std::size_t moved = 0;
  EXPECT_EQ(dos.Write(handle, big.data(), 65535, moved), 0);
  EXPECT_EQ(moved, 65535);
  dos.Close(handle);

  ASSERT_EQ(dos.Open("BIG.LAB", 2, handle), 0);
  std::string back(65535, ' ');
  EXPECT_EQ(dos.Read(handle, back.data(), 10, moved), 0);
  EXPECT_EQ(moved, 10);
  // A write of 0 bytes cuts the file where it stands.
  EXPECT_EQ(dos.Write(handle, "", 0, moved), 0);
  // The file now ends at byte 10, where the position stands. Reading at the end is no error: it
  // returns 0 with 0 bytes moved.
  EXPECT_EQ(dos.Read(handle, back.data(), 65535, moved), 0);
  EXPECT_EQ(moved, 0);
  dos.Close(handle);
  EXPECT_EQ(tree.Read("BIG.LAB"), std::string(10, 'q'));

  ASSERT_EQ(dos.Open("BIG.LAB", 1, handle), 0);
  // Opening succeeds in either mode; the access chosen there is enforced at the transfer, with
  // error 5.
  EXPECT_EQ(dos.Read(handle, back.data(), 1, moved), 5) << "open for writing only";
  dos.Close(handle);
  ASSERT_EQ(dos.Open("BIG.LAB", 0, handle), 0);
  EXPECT_EQ(dos.Write(handle, "x", 1, moved), 5) << "open for reading only";
  dos.Close(handle);
}

// 0xFFFF means that no call has been recorded, which sets it apart from critical code 0.
std::uint16_t lastCriticalCode = 0xFFFF;
// A handler that only keeps the code and returns 0. With that answer the failed call ends in error
// 83 in both tests that install it.
std::uint8_t RecordCritical(std::uint16_t code) {
  lastCriticalCode = code;
  return 0;
}

// A device without a driver stands for a drive that is not ready.
TEST_F(DosFilesPosix, HostFailuresThatAreCriticalGoToTheHandler) {
  // Making a device node usually needs root, so a refusal skips the test.
  if (mknod((tree.path() + "/NODEV.LAB").c_str(), S_IFCHR | 0666, makedev(240, 0)) != 0) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  const platform::CriticalHandler previous = dos.GetCriticalVector();
  dos.SetCriticalVector(RecordCritical);
  std::int16_t handle = -1;
  const DosError error = dos.Open("nodev.lab", 2, handle);
  // The previous handler is put back before anything is checked, so that it is restored whatever
  // the outcome.
  dos.SetCriticalVector(previous);
  EXPECT_EQ(error, 83);
  EXPECT_EQ(lastCriticalCode, 2);
  // The caller sees 83, and the cause is in the extended error: DOS numbers these from 19, so
  // critical code 2 becomes 21.
  EXPECT_EQ(dos.ExtendedError(), 21) << "drive not ready";
}

// A file system mounted read-only is a write-protected disk: files open for writing all
// the same, read as usual, and the first write meets the protection (critical error 0).
// Needs a mount namespace of its own, so root; the work happens in a child process.
TEST_F(DosFilesPosix, ReadOnlyMountIsAWriteProtectedDisk) {
  tree.MakeDir("ro");
  const std::string mountPoint = tree.path() + "/ro";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Making every mount private after unshare keeps the tmpfs below from spreading to the
    // parent's namespace. It goes away with the child.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, nullptr) != 0) {
      _exit(77);
    }
    // The file has to be written before the remount turns the file system read-only.
    tree.Write("ro/OLD.LAB", "0123456789");
    if (mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(77);
    const platform::CriticalHandler previous = dos.GetCriticalVector();
    dos.SetCriticalVector(RecordCritical);
    std::int16_t handle = -1;
    char buffer[4];
    std::size_t moved = 0;
    int failures = 0;
    // The host refuses to open for writing on a read-only file system, yet access 2 must succeed
    // here, and the protection shows only at the write below.
    failures += dos.Open("RO\\OLD.LAB", 2, handle) != 0;
    failures += dos.Read(handle, buffer, sizeof buffer, moved) != 0 || moved != 4 ||
                std::memcmp(buffer, "0123", 4) != 0;
    failures += dos.Write(handle, buffer, sizeof buffer, moved) != 83 || lastCriticalCode != 0;
    failures += dos.Close(handle) != 0;
    dos.SetCriticalVector(previous);
    _exit(failures == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "open, read and write on a read-only mount";
}

TEST_F(DosFilesPosix, NamesCrossOverInCodePage437) {
  // The expected names on disk are UTF-8, so the test means something only in such a locale.
  if (!platform::HostUsesUtf8()) GTEST_SKIP() << "the locale is not UTF-8";
  tree.Write("\xC3\xA9T\xC3\xA9.LAB", "utf-8 name");  // "éTé.LAB" on disk
  tree.Write("\xE2\x82\xAC.LAB", "euro");              // "€" has no code page 437 spelling
  tree.Write("\xFF.LAB", "not utf-8");

  // Only a name that can be spelled in code page 437 is listed. The euro sign has no spelling
  // there and 0xFF is not valid UTF-8, so both files are passed over.
  EXPECT_EQ(Search("*.LAB"), std::vector<std::string>{"\x82T\x82.LAB"});
  EXPECT_EQ(Contents("\x82T\x82.LAB"), "utf-8 name");
  EXPECT_EQ(Contents("\x82t\x82.lab"), "utf-8 name") << "ASCII letters fold";

  std::int16_t handle = -1;
  ASSERT_EQ(dos.Create("\x9A.LAB", 0x20, handle), 0);  // "Ü"
  dos.Close(handle);
  // The way back works too: byte 0x9A of the code page becomes the two UTF-8 bytes C3 9C on disk.
  EXPECT_TRUE(tree.Exists("\xC3\x9C.LAB"));
}

}  // namespace
