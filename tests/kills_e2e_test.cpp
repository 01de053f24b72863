// A kill (SIGKILL) in the middle of a save, on the file systems label files live on: the
// real program is held at one system call (strace's delay injection), and the kill lands
// at the moment an inotify watch reports the step before. It may leave the program's
// temporary, never a part of a file under a name the user knows, and never anything a
// later run does not clear: the next run that writes into the directory removes the
// temporaries that no process holds, and converts the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <sys/syscall.h>

#include <csignal>
#include <fstream>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "support/held_run.h"
#include "support/mounted_image.h"
#include "support/program_run.h"
#include "support/temporaries.h"
#include "tools/version2_builder.h"

namespace {

using test::DirectoryContents;
using test::FileSystem;

const std::string kSignature = std::string("Quillmartoven Ver III ") + '\x1a';

const std::string& Small() {
  static const std::string bytes = Version2Bytes(SampleVersion2(30, 2, 1, false));
  return bytes;
}

bool EndsWithTmp(std::string_view name) {
  return name.size() > 4 && (name.ends_with(".TMP") || name.ends_with(".tmp"));
}

struct Kill {
  const char* name;
  FileSystem kind;
  std::string options;            // for the mount
  std::vector<std::string> args;  // the killed run's, and the next run's
  std::string hold;               // strace's inject=
  unsigned events;                // what tells the moment of the kill
  bool anyName;                   // any name's event, not only a temporary's
  bool backups;
  bool modes;  // the file system holds modes: the temporary is never wider
};

void PrintTo(const Kill& kill, std::ostream* out) { *out << kill.name; }

// Why a run held on a file system of this kind cannot be had here; empty when it can.
std::string MissingForHeldRunOn(FileSystem kind) {
  const std::string missing = test::MissingFor(kind);
  return missing.empty() ? test::MissingForHeldRun() : missing;
}

// An image of this kind, mounted, holding d/A.LAB; null with error set when it cannot be
// made.
std::unique_ptr<test::MountedImage> ImageWithALabelFile(FileSystem kind, std::string& error) {
  test::ImageSeed seed;
  seed.directories = {"d"};
  seed.files = {{"d/A.LAB", Small()}};
  return test::MountedImage::Make(kind, seed, error);
}

class KilledSave : public ::testing::TestWithParam<Kill> {};

TEST_P(KilledSave, LeavesNothingTheNextRunDoesNotClear) {
  const Kill& k = GetParam();
  if (const std::string missing = MissingForHeldRunOn(k.kind); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  std::string error;
  auto image = ImageWithALabelFile(k.kind, error);
  ASSERT_NE(image, nullptr) << error;
  if (!k.options.empty()) {
    image->SetMountOptions(k.options);
    ASSERT_TRUE(image->Unmount(error) && image->Mount(error)) << error;
  }
  const std::string d = image->mountPoint() + "/d";
  if (k.modes) {
    ASSERT_EQ(chmod((d + "/A.LAB").c_str(), 0600), 0);
  }

  test::HeldRun held;
  held.hold = k.hold;
  held.watch = d;
  held.events = k.events;
  if (!k.anyName) held.matches = EndsWithTmp;
  held.act = [](pid_t pid) { kill(pid, SIGKILL); };
  bool acted = false;
  const test::ProgramRun killed = test::RunHeld(k.args, image->directory(), "", held, acted);
  ASSERT_TRUE(acted) << killed.out << killed.err;
  EXPECT_EQ(killed.signal, SIGKILL) << killed.out << killed.err;

  DirectoryContents left;
  ASSERT_TRUE(test::ReadDirectory(d, left, error)) << error;
  EXPECT_TRUE(left["A.LAB"] == Small()) << "the old file is whole at its name";
  std::vector<std::string> others;
  for (const auto& [name, bytes] : left) {
    if (name != "A.LAB") others.push_back(name);
  }
  ASSERT_EQ(others.size(), 1u) << "the temporary the kill left";
  EXPECT_TRUE(test::IsProgramTemporary(others[0])) << others[0];
  if (k.modes) {
    struct stat status {};
    ASSERT_EQ(stat((d + "/" + others[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777 & ~0600u, 0u) << "never wider than the file it becomes";
  }

  const test::ProgramRun next =
      test::RunProgram(test::LabelconvBinary(), k.args, image->directory(), "");
  EXPECT_EQ(next.out, "A.LAB: Converted correctly.\n 1 files converted.\n") << next.err;
  DirectoryContents after;
  ASSERT_TRUE(image->ReadBack("d", after, error)) << error;
  std::set<std::string> names;
  for (const auto& [name, bytes] : after) names.insert(name);
  const std::set<std::string> wanted =
      k.backups ? std::set<std::string>{"A.BAK", "A.LAB"} : std::set<std::string>{"A.LAB"};
  EXPECT_EQ(names, wanted);
  EXPECT_EQ(after["A.LAB"].compare(0, kSignature.size(), kSignature), 0);
  if (k.backups) {
    EXPECT_TRUE(after["A.BAK"] == Small());
  }
}

// The system call the process is stopped in (strace holding it at its entry), from
// /proc; -1 when it runs.
long HeldCall(pid_t pid) {
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  syscall >> number;
  return number.empty() || number == "running" ? -1 : std::stol(number);
}

// On fusefat a backup is a copy made under a temporary and renamed to the backup name
// when whole. While the copy, closed and complete, waits for its rename (the rename
// held), another run in the same directory clears the temporaries nobody holds: the
// copy is still held, and stays.
TEST(BackupCopy, StaysLockedUntilItHasItsName) {
  if (const std::string missing = test::MissingFor(FileSystem::fat32); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  if (const std::string missing = test::MissingForHeldRun(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  test::ImageSeed seed;
  seed.directories = {"d"};
  seed.files = {{"d/A.LAB", Small()}, {"d/G.LAB", Small()}};
  std::string error;
  auto image = test::MountedImage::Make(FileSystem::fat32, seed, error);
  ASSERT_NE(image, nullptr) << error;
  const std::string d = image->mountPoint() + "/d";

  test::HeldRun held;
  held.hold = "rename,renameat:delay_enter=3000000:when=1";
  held.watch = d;
  // The copy takes the old file's times after its bytes are on the disk; its close and
  // the rename come next.
  held.events = IN_ATTRIB;
  held.matches = EndsWithTmp;
  test::ProgramRun other;
  bool atTheRename = false;
  held.act = [&](pid_t pid) {
    // The copy's close comes before the rename, which strace holds for 3 s.
    for (int i = 0; i < 3000 && !atTheRename; ++i) {
      atTheRename = HeldCall(pid) == SYS_rename || HeldCall(pid) == SYS_renameat;
      if (!atTheRename) usleep(1000);
    }
    other = test::RunProgram(test::LabelconvBinary(), {"convert", "disk/d/G.LAB"},
                             image->directory(), "");
  };
  bool acted = false;
  const test::ProgramRun run =
      test::RunHeld({"convert", "disk/d/A.LAB"}, image->directory(), "", held, acted);
  ASSERT_TRUE(acted) << run.out << run.err;
  ASSERT_TRUE(atTheRename) << "the run was not held at its rename";
  EXPECT_EQ(other.out, "disk/d/G.LAB: Converted correctly.\n 1 files converted.\n") << other.err;
  EXPECT_EQ(run.out, "disk/d/A.LAB: Converted correctly.\n 1 files converted.\n") << run.err;
  DirectoryContents after;
  ASSERT_TRUE(image->ReadBack("d", after, error)) << error;
  std::set<std::string> names;
  for (const auto& [name, bytes] : after) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"A.BAK", "A.LAB", "G.BAK", "G.LAB"}));
  EXPECT_TRUE(after["A.BAK"] == Small());
}

// Where the backup is made in two steps, the old file under the backup name (a link on
// NTFS, a whole copy with the old times on fusefat) and then its old name removed, a
// kill between the two (the removal held) leaves it under both names. The next run
// finishes that move and converts the file; a file at the backup name that is not the
// same (other bytes, though of the same size and times) stays, and the file fails.
// (fusefat keeps no times it is given: equal bytes are what tells the copy.)
struct TwoStep {
  const char* name;
  FileSystem kind;
  bool changed;  // a byte of the backup is changed after the kill, its size and times kept
};

void PrintTo(const TwoStep& step, std::ostream* out) { *out << step.name; }

class KilledBackup : public ::testing::TestWithParam<TwoStep> {};

TEST_P(KilledBackup, TheNextRunFinishesTheMoveOfTheSameFileOnly) {
  const TwoStep& t = GetParam();
  if (const std::string missing = MissingForHeldRunOn(t.kind); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  std::string error;
  auto image = ImageWithALabelFile(t.kind, error);
  ASSERT_NE(image, nullptr) << error;
  const std::string d = image->mountPoint() + "/d";

  test::HeldRun held;
  held.hold = "unlink,unlinkat:delay_enter=3000000:when=1";
  held.watch = d;
  held.events = IN_CREATE | IN_MOVED_TO;
  held.matches = [](std::string_view name) { return name == "A.BAK"; };
  held.act = [](pid_t pid) { kill(pid, SIGKILL); };
  bool acted = false;
  const test::ProgramRun killed =
      test::RunHeld({"convert", "disk/d"}, image->directory(), "", held, acted);
  ASSERT_TRUE(acted) << killed.out << killed.err;
  EXPECT_EQ(killed.signal, SIGKILL) << killed.out << killed.err;
  DirectoryContents left;
  ASSERT_TRUE(test::ReadDirectory(d, left, error)) << error;
  ASSERT_EQ(left.size(), 2u) << "the file under both names";
  EXPECT_TRUE(left["A.LAB"] == Small());
  EXPECT_TRUE(left["A.BAK"] == Small());

  std::string backup = Small();
  if (t.changed) {
    struct stat before {};
    ASSERT_EQ(stat((d + "/A.BAK").c_str(), &before), 0);
    backup[backup.size() / 2] ^= 1;
    {
      std::ofstream out(d + "/A.BAK", std::ios::binary | std::ios::in | std::ios::out);
      out << backup;
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (d + "/A.BAK").c_str(), times, 0), 0);
  }
  const test::ProgramRun next =
      test::RunProgram(test::LabelconvBinary(), {"convert", "disk/d"}, image->directory(), "");
  EXPECT_EQ(next.out, t.changed ? "A.LAB: Conversion failed. Error making backup file.\n"
                                  " 0 files converted.\n"
                                : "A.LAB: Converted correctly.\n 1 files converted.\n")
      << next.err;
  DirectoryContents after;
  ASSERT_TRUE(image->ReadBack("d", after, error)) << error;
  std::set<std::string> names;
  for (const auto& [name, bytes] : after) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"A.BAK", "A.LAB"}));
  EXPECT_TRUE(after["A.BAK"] == backup) << "the backup as it was";
  if (t.changed) {
    EXPECT_TRUE(after["A.LAB"] == Small()) << "the old file stays";
  } else {
    EXPECT_EQ(after["A.LAB"].compare(0, kSignature.size(), kSignature), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kills, KilledBackup,
    ::testing::Values(TwoStep{"NTFS_link", FileSystem::ntfs, false},
                      TwoStep{"FAT16_copy", FileSystem::fat16, false},
                      TwoStep{"FAT16_copy_then_changed", FileSystem::fat16, true}),
    [](const ::testing::TestParamInfo<TwoStep>& info) { return std::string(info.param.name); });

// Where fusefat copies the old file to its backup name, the kill lands during the copy
// (its fsync held). Where the file system has no unnamed files (exFAT, NTFS) the new
// file of --no-backup is a temporary from its creation; on NTFS with permissions the
// kill lands right after its first change of mode. Where it has them (tmpfs, ext4) the
// new file is linked under a temporary name before it replaces the old one (the rename
// held).
const std::vector<std::string> kInPlace = {"convert", "disk/d"};
const std::vector<std::string> kNoBackup = {"convert", "--no-backup", "disk/d"};
INSTANTIATE_TEST_SUITE_P(
    Kills, KilledSave,
    ::testing::Values(
        Kill{"FAT12_backup_copy", FileSystem::fat12, "", kInPlace,
             "fsync:delay_enter=3000000:when=1", IN_CREATE, true, true, false},
        Kill{"FAT32_backup_copy", FileSystem::fat32, "", kInPlace,
             "fsync:delay_enter=3000000:when=1", IN_CREATE, true, true, false},
        Kill{"exFAT_no_backup", FileSystem::exfat, "", kNoBackup,
             "fsync:delay_enter=3000000:when=1", IN_CREATE, false, false, false},
        Kill{"NTFS_no_backup", FileSystem::ntfs, "", kNoBackup,
             "fsync:delay_enter=3000000:when=1", IN_CREATE, false, false, false},
        Kill{"NTFS_permissions_no_backup", FileSystem::ntfs, "permissions", kNoBackup,
             "fchmod:delay_exit=3000000:when=1", IN_ATTRIB, false, false, true},
        Kill{"tmpfs_no_backup", FileSystem::tmpfs, "", kNoBackup,
             "rename,renameat,renameat2:delay_enter=3000000", IN_CREATE, false, false, true},
        Kill{"ext4_no_backup", FileSystem::ext4, "", kNoBackup,
             "rename,renameat,renameat2:delay_enter=3000000", IN_CREATE, false, false, true}),
    [](const ::testing::TestParamInfo<Kill>& info) { return std::string(info.param.name); });

}  // namespace
