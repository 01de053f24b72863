// Processes forked from one that shares its directories with them: a listing of a
// directory serves on through a sibling's change and gives way to any other program's;
// a sibling that dies in a directory's turn holds up nobody.
#include "platform/posix/files/sibling_directories_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/dos_files.h"
#include "platform/posix/files/dos_files_posix.h"
#include "platform/posix/files/host_calls_posix.h"
#include "support/host_files.h"
#include "support/temp_tree.h"

namespace {

using platform::DosFiles;
using platform::SiblingDirectories;

using test::Contents;

// Another program's file, made in the directory `labels` of tree: the directory's
// modification time then moves on by a second, so that the change shows in its stamp
// also where the clock ticks too coarsely to tell it from the change before.
void OtherProgramWrites(const test::TempTree& tree, const std::string& name,
                        const std::string& bytes) {
  tree.Write("labels/" + name, bytes);
  const std::string directory = tree.File("labels");
  struct stat status {};
  ASSERT_EQ(stat(directory.c_str(), &status), 0);
  const timespec times[2] = {{0, UTIME_OMIT}, {status.st_mtim.tv_sec + 1, status.st_mtim.tv_nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, directory.c_str(), times, 0), 0);
}

// Runs `work` in a child and waits for it: its exit status, or -1.
template <typename Work>
int InChild(Work work) {
  const pid_t child = fork();
  if (child == 0) _exit(work());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The kernel's calls, with something another program does just before a new file is
// made.
class OtherProgramAtCreate final : public platform::HostCalls {
 public:
  std::function<void()> before;
  int OpenUnnamed(int directory, mode_t mode) override {
    if (before) before();
    return kernel_.OpenUnnamed(directory, mode);
  }
  int LinkUnnamed(int fd, int directory, const char* name) override {
    return kernel_.LinkUnnamed(fd, directory, name);
  }
  int RenameNoReplace(int fromDirectory, const char* from, int toDirectory,
                      const char* to) override {
    return kernel_.RenameNoReplace(fromDirectory, from, toDirectory, to);
  }
  int Rename(int fromDirectory, const char* from, int toDirectory, const char* to) override {
    return kernel_.Rename(fromDirectory, from, toDirectory, to);
  }
  int Link(int fromDirectory, const char* from, int toDirectory, const char* to) override {
    return kernel_.Link(fromDirectory, from, toDirectory, to);
  }
  int Unlink(int directory, const char* name) override { return kernel_.Unlink(directory, name); }
  int ChangeMode(int fd, mode_t mode) override { return kernel_.ChangeMode(fd, mode); }
  int Sync(int fd) override { return kernel_.Sync(fd); }
  int SyncFileSystem(int fd) override { return kernel_.SyncFileSystem(fd); }
  int StartWriteback(int fd) override { return kernel_.StartWriteback(fd); }

 private:
  platform::HostCalls& kernel_ = platform::KernelCalls();
};

// A directory holding a.lab and c.lab, shared with forks by file functions of its own
// (over calls, which act as the kernel until a test says otherwise), bound to S:, and
// its listing read and kept.
class SharedDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.MakeDir("labels");
    tree.Write("labels/a.lab", "a");
    tree.Write("labels/c.lab", "c");
    dos = platform::MakeHostDosFiles(calls);
    ASSERT_TRUE(dos->ShareDirectoriesWithForks());
    ASSERT_EQ(dos->SubstituteDrive('S', tree.File("labels").c_str()), 0);
    ASSERT_EQ(Contents(*dos, "S:A.LAB"), "a") << "found in the listing, which is kept";
  }
  void TearDown() override {
    if (dos) dos->SubstituteDrive('S', "");
  }

  test::TempTree tree;
  OtherProgramAtCreate calls;
  std::unique_ptr<DosFiles> dos;
};

TEST_F(SharedDirectory, AListingOutlivesASiblingsChangeAndNotAnotherPrograms) {
  // A sibling's change: the listing is not read again, so it does not know the new name
  // in another case than its own.
  ASSERT_EQ(InChild([&] { return dos->Rename("S:C.LAB", "S:c.bak") == 0 ? 0 : 1; }), 0);
  EXPECT_EQ(Contents(*dos, "S:C.BAK"), "error 2") << "the listing was read again";
  EXPECT_EQ(Contents(*dos, "S:c.bak"), "c") << "its exact spelling is asked of the directory";

  // Another program's change, made while no sibling changes anything: read again.
  OtherProgramWrites(tree, "d.bak", "d");
  EXPECT_EQ(Contents(*dos, "S:D.BAK"), "d");

  // Another program's change seen first in a sibling's turn: the listing goes all the
  // same.
  OtherProgramWrites(tree, "e.bak", "e");
  ASSERT_EQ(InChild([&] { return dos->Rename("S:A.LAB", "S:a.bak") == 0 ? 0 : 1; }), 0);
  EXPECT_EQ(Contents(*dos, "S:E.BAK"), "e");
  EXPECT_EQ(Contents(*dos, "S:A.BAK"), "a") << "read again, with the sibling's change";
}

// A run's next batch shares its directories afresh, with new siblings: nothing known
// from before may pass for current.
TEST_F(SharedDirectory, SharingAfreshForgetsWhatWasKnown) {
  ASSERT_EQ(InChild([&] { return dos->Rename("S:a.lab", "S:b.lab") == 0 ? 0 : 1; }), 0);
  ASSERT_EQ(Contents(*dos, "S:B.LAB"), "error 2") << "the sibling's change is not read";

  ASSERT_TRUE(dos->ShareDirectoriesWithForks());
  OtherProgramWrites(tree, "c.bak", "c");
  EXPECT_EQ(Contents(*dos, "S:C.BAK"), "c");
  EXPECT_EQ(Contents(*dos, "S:B.LAB"), "a");
}

// Another program's change made after the last lookup and before this process's own
// change (here while the new file that the change names is made) is seen all the same:
// the change's new stamp does not make the listing look current.
TEST_F(SharedDirectory, AnotherProgramsChangeJustBeforeOnesOwnIsSeen) {
  calls.before = [&] { OtherProgramWrites(tree, "f.bak", "f"); };
  std::int16_t handle = -1;
  ASSERT_EQ(dos->CreateNew("S:NEW.LAB", handle), 0);
  calls.before = nullptr;
  std::size_t put = 0;
  ASSERT_EQ(dos->Write(handle, "new", 3, put), 0);
  ASSERT_EQ(dos->Commit(handle), 0);
  EXPECT_EQ(Contents(*dos, "S:F.BAK"), "f");
  EXPECT_EQ(Contents(*dos, "S:new.lab"), "new");
}

// A sibling that ends (killed, say) while it holds a directory's turn: the next taker
// gets the turn, and what the dead one may have changed counts as another program's.
TEST(SiblingDirectories, ATurnDiesWithItsHolder) {
  SiblingDirectories* table = SiblingDirectories::Make();
  ASSERT_NE(table, nullptr);
  SiblingDirectories::Record* record = table->Lock(1, 2);
  ASSERT_NE(record, nullptr);
  SiblingDirectories::Observe(*record, {});
  const std::uint64_t others = record->others;
  SiblingDirectories::Unlock(record);

  ASSERT_EQ(InChild([&] { return table->Lock(1, 2) != nullptr ? 0 : 1; }), 0)
      << "the child ends holding the turn";
  record = table->Lock(1, 2);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->others, others + 1);
  EXPECT_FALSE(record->lastKnown);
  SiblingDirectories::Unlock(record);
  EXPECT_NE(table->Lock(3, 4), nullptr) << "another directory has a record of its own";
}

}  // namespace
