// The dialogue beside another program that renames directories: the real binary with
// redirected input, held by strace just after the close of the file it loaded, while an
// inotify watch that saw that close exchanges the typed directory with another one
// (renameat2 RENAME_EXCHANGE) or takes it away. The files are loaded, backed up and
// saved in the directory the text reached when it was typed; nothing ever goes to the
// directory that took its name.
#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/held_run.h"
#include "support/program_run.h"
#include "support/sample_files.h"
#include "support/shell.h"
#include "support/temp_tree.h"

namespace {

// The close of the loaded file returns only after this long: long enough for the watch
// to act many times over, however loaded the machine.
const std::string kHoldAfterLoad = "close:delay_exit=1000000:when=1";

// A run of the dialogue with `input` in tree, held after the close of d/ADDRESS.LAB,
// where `act` runs as soon as the watch on d sees that close.
test::ProgramRun HeldAfterLoad(const test::TempTree& tree, const std::string& input,
                               const std::function<void()>& act, bool& acted) {
  test::HeldRun held;
  held.hold = kHoldAfterLoad;
  held.path = tree.File("d/ADDRESS.LAB");
  held.watch = tree.File("d");
  held.events = IN_CLOSE;
  held.matches = [](std::string_view name) { return name == "ADDRESS.LAB"; };
  held.act = [&act](pid_t) { act(); };
  return test::RunHeld({}, tree.path(), input, held, acted);
}

std::string Converted(const std::string& name) {
  return test::ReadFileText(std::string(LABELCONV_TRANSCRIPTS) + "/converted/" + name);
}

struct Case {
  const char* name;
  const char* input;     // the dialogue's input: source d, target d or t
  const char* swapped;   // the typed directory that another program replaces
  // Inside the directory that was typed (wherever it is now), the names and what the
  // new file holds; the directory that took its name stays as it was.
  std::vector<std::string> namesAfter;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DirectoryExchanged : public testing::TestWithParam<Case> {};

TEST_P(DirectoryExchanged, BetweenLoadAndSaveChangesNothingElsewhere) {
  if (const std::string why = test::MissingForHeldRun(); !why.empty()) GTEST_SKIP() << why;
  const Case& c = GetParam();
  test::TempTree tree;
  tree.MakeDir("d");
  tree.MakeDir("t");
  tree.MakeDir("other");
  const std::string address = test::ExampleBytes("ADDRESS.LAB");
  const std::string badges = test::ExampleBytes("BADGES.LAB");
  tree.Write("d/ADDRESS.LAB", address);
  // The other program's file, of the same name.
  tree.Write("other/ADDRESS.LAB", badges);
  const std::string swapped = c.swapped;

  // At the close of the loaded file, while strace holds the program there, the typed
  // directory and the other one change places: the one typed is "other" from now on.
  bool acted = false;
  const test::ProgramRun run = HeldAfterLoad(tree, c.input, [&] {
    renameat2(AT_FDCWD, tree.File(swapped).c_str(), AT_FDCWD, tree.File("other").c_str(),
              RENAME_EXCHANGE);
  }, acted);
  ASSERT_TRUE(acted) << run.out << run.err;

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(test::FinalStatus(run.out, "ADDRESS.LAB"), "Converted correctly.") << run.out;
  // What took the typed directory's name is as the other program left it.
  EXPECT_EQ(tree.Names(swapped), std::vector<std::string>{"ADDRESS.LAB"});
  EXPECT_TRUE(tree.Read(swapped + "/ADDRESS.LAB") == badges)
      << "the other program's " << swapped << "/ADDRESS.LAB was written over";
  // The directory typed holds the new file (and the backup, when one was asked for).
  EXPECT_EQ(tree.Names("other"), c.namesAfter);
  EXPECT_TRUE(tree.Read("other/ADDRESS.LAB") == Converted("ADDRESS.LAB"))
      << "the typed directory does not hold the converted file";
  if (swapped != "d") {
    EXPECT_TRUE(tree.Read("d/ADDRESS.LAB") == address) << "the source file changed";
  }
  if (c.namesAfter.front() == "ADDRESS.BAK") {
    EXPECT_TRUE(tree.Read("other/ADDRESS.BAK") == address) << "the backup is not the old file";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, DirectoryExchanged,
    testing::Values(Case{"InPlaceWithoutBackups", " d\nd\nn\nA.", "d", {"ADDRESS.LAB"}},
                    Case{"InPlaceWithBackups", " d\nd\ny\nA.", "d", {"ADDRESS.BAK", "ADDRESS.LAB"}},
                    Case{"IntoATargetDirectory", " d\nt\nA.", "t", {"ADDRESS.LAB"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The target directory taken away and another made at its name between the load and
// the save: the save fails as into a missing directory, and the new one stays empty.
TEST(DirectoryRemoved, BetweenLoadAndSaveFailsTheSave) {
  if (const std::string why = test::MissingForHeldRun(); !why.empty()) GTEST_SKIP() << why;
  test::TempTree tree;
  tree.MakeDir("d");
  tree.MakeDir("t");
  const std::string address = test::ExampleBytes("ADDRESS.LAB");
  tree.Write("d/ADDRESS.LAB", address);

  bool acted = false;
  const test::ProgramRun run = HeldAfterLoad(tree, " d\nt\nA.", [&] {
    rmdir(tree.File("t").c_str());
    mkdir(tree.File("t").c_str(), 0755);
  }, acted);
  ASSERT_TRUE(acted) << run.out << run.err;

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(test::FinalStatus(run.out, "ADDRESS.LAB"), "Conversion failed. Error saving new file.")
      << run.out;
  EXPECT_EQ(tree.Names("t"), std::vector<std::string>{});
  EXPECT_TRUE(tree.Read("d/ADDRESS.LAB") == address) << "the source file changed";
}

}  // namespace
