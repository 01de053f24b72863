// The save beside other programs and at a kill, and the permissions of what it writes:
// the real program on the local disk, with the window between two of its steps held
// open (a system call delayed through strace, the moment to act told by inotify).
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "support/held_run.h"
#include "support/program_run.h"
#include "support/temporaries.h"
#include "support/temp_tree.h"
#include "tools/version2_builder.h"

namespace {

const std::string kSignature = std::string("Quillmartoven Ver III ") + '\x1a';

const std::string& Small() {
  static const std::string bytes = Version2Bytes(SampleVersion2(30, 2, 1, false));
  return bytes;
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

mode_t Umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

bool StartsWith(const std::string& text, const std::string& front) {
  return text.compare(0, front.size(), front) == 0;
}

// In place with backups, after A.LAB went to A.BAK, another program makes a file at
// A.LAB before the new file takes the name (the publish held a second and a half): that
// file stays, the conversion fails, and the old file stays at its backup name. For
// `convert` and for the dialogue, which share the save.
TEST(SaveBesideOthers, ANameFreedByTheBackupIsNotTakenBackByForce) {
  if (const std::string missing = test::MissingForHeldRun(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::string failure;  // the status line's text
  };
  const Case cases[] = {
      {"convert", {"convert", "d"}, "", "A.LAB: Conversion failed. Error saving new file."},
      {"the dialogue", {}, " d\nd\ny\ny.", "Conversion failed. Error saving new file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    tree.MakeDir("d");
    tree.Write("d/A.LAB", Small());
    test::HeldRun held;
    // The new file takes its free name with a link of the unnamed file, held long
    // enough for the other program to step in.
    held.hold = "linkat:delay_enter=1500000";
    held.watch = tree.File("d");
    held.events = IN_MOVED_TO;
    held.matches = [](std::string_view name) { return name == "A.BAK"; };
    held.act = [&](pid_t) { tree.Write("d/A.LAB", "another program's file"); };
    bool acted = false;
    const test::ProgramRun run = test::RunHeld(c.args, tree.path(), c.input, held, acted);
    ASSERT_TRUE(acted) << run.out << run.err;
    EXPECT_NE(run.out.find(c.failure), std::string::npos) << run.out;
    EXPECT_EQ(tree.Read("d/A.LAB"), "another program's file");
    EXPECT_EQ(tree.Read("d/A.BAK"), Small());
    EXPECT_EQ(tree.Names("d"), (std::vector<std::string>{"A.BAK", "A.LAB"}));
  }
}

// A converted file is readable by no one who could not read the file it came from: in
// place it takes the old file's mode, into a target a new name takes the source's mode
// less the umask, as cp gives it, and a file it replaces keeps its own.
TEST(SavePermissions, NeverReadableByMoreThanBefore) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    mode_t source;
    std::string written;         // where the new file lands
    mode_t standing;             // a file that stands there before the run (0: none)
    mode_t expected;
    bool danglingLink = false;  // a link that leads nowhere stands there instead
  };
  const mode_t mask = Umask();
  const Case cases[] = {
      {"in place with backups, private", {"convert", "d"}, 0600, "d/A.LAB", 0, 0600},
      {"in place with backups, for the group", {"convert", "d"}, 0640, "d/A.LAB", 0, 0640},
      {"in place, no backup", {"convert", "--no-backup", "d"}, 0640, "d/A.LAB", 0, 0640},
      {"into a target, private", {"convert", "d", "t"}, 0600, "t/A.LAB", 0, 0600 & ~mask},
      {"into a target, for the group", {"convert", "d", "t"}, 0640, "t/A.LAB", 0,
       0640 & ~mask},
      {"into a target, replacing a private file", {"convert", "d", "t"}, 0644, "t/A.LAB", 0600,
       0600},
      {"into a target, a link that leads nowhere there", {"convert", "d", "t"}, 0600, "t/A.LAB",
       0, 0600 & ~mask, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    tree.MakeDir("d");
    tree.MakeDir("t");
    tree.Write("d/A.LAB", Small(), c.source);
    if (c.standing != 0) tree.Write(c.written, "old target", c.standing);
    if (c.danglingLink) {
      ASSERT_EQ(symlink("/nonexistent/A.LAB", tree.File(c.written).c_str()), 0);
    }
    const test::ProgramRun run = test::RunProgram(test::LabelconvBinary(), c.args, tree.path(), "");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(StartsWith(tree.Read(c.written), kSignature));
    EXPECT_EQ(ModeOf(tree.File(c.written)), c.expected);
    if (tree.Exists("d/A.BAK")) {
      EXPECT_EQ(ModeOf(tree.File("d/A.BAK")), c.source);
    }
  }
}

// A converted file is readable by no group that could not read the file it came from:
// it takes that file's group (or the group of the file it replaces) before it has a
// name; where this user may not give it that group (not one of it), it keeps its
// maker's group with no more for that group than the others had.
TEST(SavePermissions, NeverReadableByAnotherGroup) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving the files a group of another user needs root";
  }
  constexpr unsigned kNobody = 65534;  // and the group of that number, which is not kGroup
  constexpr gid_t kGroup = 2000;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool asNobody;
    std::string written;  // where the new file lands
    bool standing;        // a file of kGroup, mode 0640, stands there before the run
    gid_t group;          // the new file's
    mode_t mode;
  };
  const mode_t mask = Umask();
  const Case cases[] = {
      {"in place with backups", {"convert", "d"}, false, "d/A.LAB", false, kGroup, 0640},
      {"in place, no backup", {"convert", "--no-backup", "d"}, false, "d/A.LAB", false, kGroup,
       0640},
      {"into a target", {"convert", "d", "t"}, false, "t/A.LAB", false, kGroup, 0640 & ~mask},
      {"in place with backups, not of the group", {"convert", "d"}, true, "d/A.LAB", false,
       kNobody, 0600},
      {"in place, no backup, not of the group", {"convert", "--no-backup", "d"}, true, "d/A.LAB",
       false, kNobody, 0600},
      {"into a target, not of the group", {"convert", "d", "t"}, true, "t/A.LAB", false, kNobody,
       0600 & ~mask},
      {"into a target, replacing, not of the group", {"convert", "d", "t"}, true, "t/A.LAB", true,
       kNobody, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempTree tree;
    tree.MakeDir("d");
    tree.MakeDir("t");
    tree.Write("d/A.LAB", Small(), 0640);
    if (c.standing) tree.Write(c.written, "old target", 0640);
    const uid_t owner = c.asNobody ? kNobody : 0;
    for (const std::string& path : {std::string(), std::string("d"), std::string("t")}) {
      ASSERT_EQ(chown(path.empty() ? tree.path().c_str() : tree.File(path).c_str(), owner, owner),
                0);
    }
    ASSERT_EQ(chown(tree.File("d/A.LAB").c_str(), owner, kGroup), 0);
    if (c.standing) {
      ASSERT_EQ(chown(tree.File(c.written).c_str(), owner, kGroup), 0);
    }
    test::RunOptions options;
    if (c.asNobody) options.user = kNobody;
    const test::ProgramRun run =
        test::RunProgram(test::LabelconvBinary(), c.args, tree.path(), "", options);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(StartsWith(tree.Read(c.written), kSignature));
    struct stat status {};
    ASSERT_EQ(stat(tree.File(c.written).c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, c.group);
    EXPECT_EQ(status.st_mode & 0777, c.mode);
  }
}

// A backup name that holds the old file itself (a link the user made) on a file system
// whose moves never go by link is no move a kill cut short: it stays, and the file fails
// as with any file at its backup name.
TEST(SaveBesideOthers, ALinkAtTheBackupNameIsNoInterruptedMove) {
  test::TempTree tree;
  tree.MakeDir("d");
  tree.Write("d/A.LAB", Small());
  ASSERT_EQ(link(tree.File("d/A.LAB").c_str(), tree.File("d/A.BAK").c_str()), 0);
  const test::ProgramRun run =
      test::RunProgram(test::LabelconvBinary(), {"convert", "d"}, tree.path(), "");
  EXPECT_NE(run.out.find("A.LAB: Conversion failed. Error making backup file."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(tree.Names("d"), (std::vector<std::string>{"A.BAK", "A.LAB"}));
  EXPECT_EQ(tree.Read("d/A.LAB"), Small());
}

// The dialogue's last flush fails (syncfs answers EIO): its texts and exit status are
// those of any run, and one line on standard error tells that the files it reported
// converted may not be on the disk.
TEST(SaveFlush, AFailedFlushOfTheDialogueIsToldOnStandardError) {
  if (const std::string missing = test::MissingForHeldRun(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  test::TempTree tree;
  tree.MakeDir("d");
  tree.MakeDir("t");
  tree.Write("d/A.LAB", Small());
  tree.Write("d/B.LAB", Small());
  const std::string input = " d\nt\ny.y.";
  const test::ProgramRun plain =
      test::RunProgram(test::LabelconvBinary(), {}, tree.path(), input);
  ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
  for (const std::string name : {"t/A.LAB", "t/B.LAB"}) {
    ASSERT_EQ(unlink(tree.File(name).c_str()), 0);
  }

  test::HeldRun held;
  held.hold = "syncfs:error=EIO";
  bool acted = false;
  const test::ProgramRun failed = test::RunHeld({}, tree.path(), input, held, acted);
  EXPECT_EQ(failed.exitCode, plain.exitCode);
  EXPECT_EQ(failed.out, plain.out);
  EXPECT_NE(failed.out.find(" 2 files converted."), std::string::npos) << failed.out;
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(failed.err, "labelconv: the converted files could not be brought to the disk\n");
}

// A kill while the new file of `convert --no-backup` stands under its temporary name
// (linked there before it replaces the old file; the rename held) leaves the old file
// whole and a temporary of the documented pattern; the next run into that directory
// removes it.
TEST(SaveAtAKill, ATemporaryAKilledRunLeftGoesWithTheNextRun) {
  if (const std::string missing = test::MissingForHeldRun(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  test::TempTree tree;
  tree.MakeDir("d");
  tree.Write("d/A.LAB", Small(), 0640);
  tree.Write("d/LCV0000G.TMP", "not the program's: G is no hexadecimal digit");
  test::HeldRun held;
  held.hold = "rename,renameat,renameat2:delay_enter=3000000";
  held.watch = tree.File("d");
  held.events = IN_CREATE;
  held.matches = [](std::string_view name) { return name.size() > 4 && name.ends_with(".TMP"); };
  held.act = [](pid_t pid) { kill(pid, SIGKILL); };
  bool acted = false;
  const test::ProgramRun killed =
      test::RunHeld({"convert", "--no-backup", "d"}, tree.path(), "", held, acted);
  ASSERT_TRUE(acted) << killed.out << killed.err;
  EXPECT_EQ(killed.signal, SIGKILL) << killed.out << killed.err;
  EXPECT_EQ(tree.Read("d/A.LAB"), Small()) << "the old file is whole";
  std::vector<std::string> left;
  for (const std::string& name : tree.Names("d")) {
    if (name != "A.LAB" && name != "LCV0000G.TMP") left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(test::IsProgramTemporary(left[0])) << left[0];
  EXPECT_LE(ModeOf(tree.File("d/" + left[0])) & ~0640u, 0u) << "never wider than the file";

  const test::ProgramRun next =
      test::RunProgram(test::LabelconvBinary(), {"convert", "--no-backup", "d"}, tree.path(), "");
  EXPECT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_EQ(tree.Names("d"), (std::vector<std::string>{"A.LAB", "LCV0000G.TMP"}));
  EXPECT_TRUE(StartsWith(tree.Read("d/A.LAB"), kSignature));
}

}  // namespace
