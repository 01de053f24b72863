// A power cut after a run: the real program converts on an ext4 image on a loop
// device, the journal commits what it holds (or not: the cut comes the moment the run
// ends), and then the power fails the way ext4 tests it (FS_IOC_SHUTDOWN without a log
// flush); e2fsck repairs the image as a boot would and it is mounted again. Every file
// the run reported converted must be whole, as must the old files it kept; nothing else
// may stand in the directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/held_run.h"
#include "support/mounted_image.h"
#include "support/program_run.h"
#include "support/temp_tree.h"
#include "tools/version2_builder.h"

namespace {

using test::DirectoryContents;
using test::FileSystem;

struct Cut {
  const char* name;
  std::vector<std::string> args;  // empty: the dialogue
  bool target;                    // into disk/t rather than in place
  bool backups;
  // The dialogue: the files answered before its input ends, which ends the program
  // before its summary (-1: every file, and the summary).
  int answered = -1;
  // The journal commits what it held before the power fails, as it does a few seconds
  // after any run; false: the power fails the moment the run has ended, so that only
  // what the run itself brought to the disk is there.
  bool journalCommitted = true;
};

void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }

class PowerCut : public ::testing::TestWithParam<Cut> {};

// 40 small files and two of a hundred labels, the kind a user keeps.
std::map<std::string, std::string> LabelFiles() {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 40; ++i) {
    files["F" + std::to_string(100 + i) + ".LAB"] =
        Version2Bytes(SampleVersion2(30 + i % 5, 2 + i % 3, 1 + i % 4, i % 2 == 0));
  }
  files["BIG1.LAB"] = Version2Bytes(SampleVersion2(74, 15, 100, true));
  files["BIG2.LAB"] = Version2Bytes(SampleVersion2(60, 10, 100, false));
  return files;
}

// What the conversion of the files gives, from a run on the local disk.
std::map<std::string, std::string> Converted(const std::map<std::string, std::string>& files) {
  test::TempTree tree;
  tree.MakeDir("in");
  tree.MakeDir("out");
  for (const auto& [name, bytes] : files) tree.Write("in/" + name, bytes);
  const test::ProgramRun run =
      test::RunProgram(test::LabelconvBinary(), {"convert", "in", "out"}, tree.path(), "");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  std::map<std::string, std::string> converted;
  for (const auto& [name, bytes] : files) converted[name] = tree.Read("out/" + name);
  return converted;
}

// The journal commits what it holds now, as it does every few seconds: an unrelated
// file synced makes it.
void CommitJournal(const test::MountedImage& image) {
  const std::string marker = image.mountPoint() + "/marker";
  const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "m", 1), 1);
  ASSERT_EQ(fsync(fd), 0);
  close(fd);
}

TEST_P(PowerCut, EveryFileReportedConvertedIsWhole) {
  const Cut& cut = GetParam();
  if (const std::string missing = test::MissingFor(FileSystem::ext4); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::map<std::string, std::string> files = LabelFiles();
  const std::map<std::string, std::string> expected = Converted(files);
  test::ImageSeed seed;
  seed.directories = {"d", "t"};
  for (const auto& [name, bytes] : files) seed.files.emplace_back("d/" + name, bytes);
  std::string error;
  auto image = test::MountedImage::Make(FileSystem::ext4, seed, error);
  ASSERT_NE(image, nullptr) << error;
  // The files stand on the disk before the run, as files a user has had for a while.
  ASSERT_TRUE(image->Unmount(error) && image->Mount(error)) << error;

  const std::size_t converted = cut.answered < 0 ? files.size() : cut.answered;
  std::string input;
  if (cut.args.empty()) {
    input = cut.target ? " disk/d\ndisk/t\n" : " disk/d\ndisk/d\ny\n";
    for (std::size_t i = 0; i < converted; ++i) input += "y.";
  }
  const test::ProgramRun run =
      test::RunProgram(test::LabelconvBinary(), cut.args, image->directory(), input);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  if (cut.answered < 0) {
    ASSERT_NE(run.out.find(" " + std::to_string(files.size()) + " files converted."),
              std::string::npos)
        << run.out;
  }

  if (cut.journalCommitted) CommitJournal(*image);
  ASSERT_TRUE(image->CutPower(error)) << error;

  DirectoryContents written;
  ASSERT_TRUE(image->ReadBack(cut.target ? "t" : "d", written, error)) << error;
  std::set<std::string> names;
  for (const auto& [name, bytes] : written) names.insert(name);
  std::set<std::string> wanted;
  std::size_t next = 0;
  for (const auto& [name, bytes] : files) {
    // The files go in the order of their names.
    if (next++ == converted) break;
    SCOPED_TRACE(name);
    wanted.insert(name);
    if (cut.backups) wanted.insert(name.substr(0, name.find('.')) + ".BAK");
    ASSERT_EQ(written.count(name), 1u);
    EXPECT_EQ(written[name].size(), expected.at(name).size()) << "reported converted";
    EXPECT_TRUE(written[name] == expected.at(name)) << "reported converted";
    if (cut.backups) {
      EXPECT_TRUE(written[name.substr(0, name.find('.')) + ".BAK"] == files.at(name))
          << "the old file at its backup name";
    }
  }
  EXPECT_EQ(names, wanted) << "nothing else, no temporary";
  if (cut.target) {
    DirectoryContents source;
    ASSERT_TRUE(image->ReadBack("d", source, error)) << error;
    for (const auto& [name, bytes] : files) EXPECT_TRUE(source[name] == bytes) << name;
  }
}

// In place with backups the power fails in the middle of the run, while the 21st file
// (F118) stands at its backup name and its new file is about to take the name (the publish
// held): every file whose line said "Converted correctly." is whole, each old file whole
// at its name or its backup name.
TEST(PowerCutDuringARun, EveryFileReportedSoFarIsWhole) {
  if (const std::string missing = test::MissingFor(FileSystem::ext4); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  if (const std::string missing = test::MissingForHeldRun(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::map<std::string, std::string> files = LabelFiles();
  const std::map<std::string, std::string> expected = Converted(files);
  test::ImageSeed seed;
  seed.directories = {"d"};
  for (const auto& [name, bytes] : files) seed.files.emplace_back("d/" + name, bytes);
  std::string error;
  auto image = test::MountedImage::Make(FileSystem::ext4, seed, error);
  ASSERT_NE(image, nullptr) << error;
  ASSERT_TRUE(image->Unmount(error) && image->Mount(error)) << error;

  // The files go in the order of their names: BIG1, BIG2, F100, ... F118 is the 21st.
  test::HeldRun held;
  held.hold = "linkat:delay_enter=3000000:when=21";
  held.watch = image->mountPoint() + "/d";
  held.events = IN_MOVED_TO;
  held.matches = [](std::string_view name) { return name == "F118.BAK"; };
  bool cut = false;
  held.act = [&](pid_t pid) {
    CommitJournal(*image);
    cut = image->PowerFails(error);
    kill(pid, SIGKILL);
  };
  bool acted = false;
  const test::ProgramRun run = test::RunHeld({"convert", "disk/d"}, image->directory(), "", held, acted);
  ASSERT_TRUE(acted) << run.out << run.err;
  ASSERT_TRUE(cut) << error;
  ASSERT_TRUE(image->Reboot(error)) << error;

  std::set<std::string> reported;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(": Converted correctly.");
    if (colon != std::string::npos) reported.insert(line.substr(0, colon));
  }
  EXPECT_EQ(reported.size(), 20u) << run.out;
  DirectoryContents written;
  ASSERT_TRUE(image->ReadBack("d", written, error)) << error;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string backup = name.substr(0, name.find('.')) + ".BAK";
    if (reported.count(name) != 0) {
      EXPECT_TRUE(written[name] == expected.at(name)) << "reported converted";
      EXPECT_TRUE(written[backup] == bytes);
    } else if (written.count(name) != 0) {
      EXPECT_TRUE(written[name] == bytes) << "the old file at its name";
    } else {
      EXPECT_TRUE(written[backup] == bytes) << "the old file at its backup name";
    }
  }
}

// The dialogue into a target, its terminal window closed (SIGHUP) while it asks about
// the 21st file, a moment before the power fails: the 20 files reported converted are
// whole. A signal while the dialogue waits ends it at once, so they reach the disk before
// it asks.
TEST(PowerCutAfterAHangup, EveryFileReportedConvertedIsWhole) {
  if (const std::string missing = test::MissingFor(FileSystem::ext4); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::map<std::string, std::string> files = LabelFiles();
  const std::map<std::string, std::string> expected = Converted(files);
  test::ImageSeed seed;
  seed.directories = {"d", "t"};
  for (const auto& [name, bytes] : files) seed.files.emplace_back("d/" + name, bytes);
  std::string error;
  auto image = test::MountedImage::Make(FileSystem::ext4, seed, error);
  ASSERT_NE(image, nullptr) << error;
  ASSERT_TRUE(image->Unmount(error) && image->Mount(error)) << error;

  // The files go in the order of their names: BIG1, BIG2, F100, ... F118 is the 21st.
  std::string input = " disk/d\ndisk/t\n";
  for (int i = 0; i < 20; ++i) input += "y.";
  const auto hangUp = [] {
    // The program is this thread's only child.
    std::ifstream children("/proc/self/task/" + std::to_string(gettid()) + "/children");
    pid_t pid = -1;
    children >> pid;
    if (pid > 0) kill(pid, SIGHUP);
  };
  const test::ProgramRun run = test::RunProgramInSteps(
      test::LabelconvBinary(), {}, image->directory(),
      {{input, "Convert F118.LAB? (Y/n/All) ", hangUp}});
  ASSERT_EQ(run.signal, SIGHUP) << run.out << run.err;

  CommitJournal(*image);
  ASSERT_TRUE(image->CutPower(error)) << error;

  DirectoryContents written;
  ASSERT_TRUE(image->ReadBack("t", written, error)) << error;
  std::size_t next = 0;
  for (const auto& [name, bytes] : files) {
    if (next++ == 20) break;
    SCOPED_TRACE(name);
    ASSERT_EQ(test::FinalStatus(run.out, name), "Converted correctly.") << run.out;
    EXPECT_EQ(written[name].size(), expected.at(name).size()) << "reported converted";
    EXPECT_TRUE(written[name] == expected.at(name)) << "reported converted";
  }
  EXPECT_EQ(written.size(), 20u) << "nothing else, no temporary";
}

// A FUSE driver whose image lies on an ext4 image: the run ends, the driver dies at
// once (what it holds in its own memory is gone) and the power fails under it, the ext4
// journal not committed since. Every file the run reported converted is whole: the
// flush reached the driver, which hears of no syncfs, through the files themselves.
struct FuseCut {
  FileSystem kind;
  bool target;  // into disk/t; else in place with backups
};

void PrintTo(const FuseCut& cut, std::ostream* out) {
  *out << test::FileSystemName(cut.kind) << (cut.target ? " into a target" : " in place");
}

class PowerCutUnderFuse : public ::testing::TestWithParam<FuseCut> {};

TEST_P(PowerCutUnderFuse, EveryFileReportedConvertedIsWhole) {
  const FuseCut& cut = GetParam();
  for (const FileSystem kind : {FileSystem::ext4, cut.kind}) {
    if (const std::string missing = test::MissingFor(kind); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
  }
  const std::map<std::string, std::string> files = LabelFiles();
  const std::map<std::string, std::string> expected = Converted(files);
  std::string error;
  test::ImageSeed hostSeed;
  hostSeed.imageBytes = 128 * 1024 * 1024;
  auto host = test::MountedImage::Make(FileSystem::ext4, hostSeed, error);
  ASSERT_NE(host, nullptr) << error;
  // The journal commits only when asked during the test: what the driver did not sync
  // does not reach the image by chance.
  host->SetMountOptions("commit=300");
  ASSERT_TRUE(host->Unmount(error) && host->Mount(error)) << error;
  test::ImageSeed seed;
  seed.directories = {"d", "t"};
  for (const auto& [name, bytes] : files) seed.files.emplace_back("d/" + name, bytes);
  auto image = test::MountedImage::Make(cut.kind, seed, error, host.get());
  ASSERT_NE(image, nullptr) << error;
  // The files stand on the disk before the run, as files a user has had for a while.
  ASSERT_TRUE(image->Unmount(error)) << error;
  {
    const int at = open(host->mountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    ASSERT_EQ(syncfs(at), 0);
    close(at);
  }
  ASSERT_TRUE(image->Mount(error)) << error;

  const std::vector<std::string> args =
      cut.target ? std::vector<std::string>{"convert", "disk/d", "disk/t"}
                 : std::vector<std::string>{"convert", "disk/d"};
  const test::ProgramRun run =
      test::RunProgram(test::LabelconvBinary(), args, image->directory(), "");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_NE(run.out.find(" " + std::to_string(files.size()) + " files converted."),
            std::string::npos)
      << run.out;

  ASSERT_TRUE(image->PowerFails(error)) << error;
  ASSERT_TRUE(host->CutPower(error)) << error;

  DirectoryContents written;
  ASSERT_TRUE(image->ReadBack(cut.target ? "t" : "d", written, error)) << error;
  std::set<std::string> names, wanted;
  for (const auto& [name, bytes] : written) names.insert(name);
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string backup = name.substr(0, name.find('.')) + ".BAK";
    wanted.insert(name);
    EXPECT_EQ(written[name].size(), expected.at(name).size()) << "reported converted";
    EXPECT_TRUE(written[name] == expected.at(name)) << "reported converted";
    if (!cut.target) {
      wanted.insert(backup);
      EXPECT_TRUE(written[backup] == bytes) << "the old file at its backup name";
    }
  }
  EXPECT_EQ(names, wanted) << "nothing else, no temporary";
}

INSTANTIATE_TEST_SUITE_P(Drivers, PowerCutUnderFuse,
                         ::testing::Values(FuseCut{FileSystem::exfat, true},
                                           FuseCut{FileSystem::exfat, false},
                                           FuseCut{FileSystem::ntfs, true},
                                           FuseCut{FileSystem::ntfs, false}),
                         [](const ::testing::TestParamInfo<FuseCut>& info) {
                           return std::string(info.param.kind == FileSystem::exfat ? "exFAT"
                                                                                   : "NTFS") +
                                  (info.param.target ? "_into_a_target" : "_in_place");
                         });

INSTANTIATE_TEST_SUITE_P(
    Runs, PowerCut,
    ::testing::Values(Cut{"convert_in_place_with_backups", {"convert", "disk/d"}, false, true},
                      Cut{"convert_into_a_target", {"convert", "disk/d", "disk/t"}, true, false},
                      Cut{"convert_no_backup", {"convert", "--no-backup", "disk/d"}, false, false},
                      Cut{"dialogue_in_place_with_backups", {}, false, true},
                      Cut{"dialogue_into_a_target_until_its_input_ends", {}, true, false, 20},
                      Cut{"convert_in_place_with_backups_cut_at_once", {"convert", "disk/d"},
                          false, true, -1, false},
                      Cut{"convert_into_a_target_cut_at_once", {"convert", "disk/d", "disk/t"},
                          true, false, -1, false},
                      Cut{"convert_no_backup_cut_at_once", {"convert", "--no-backup", "disk/d"},
                          false, false, -1, false},
                      Cut{"dialogue_in_place_with_backups_cut_at_once", {}, false, true, -1, false},
                      Cut{"dialogue_into_a_target_until_its_input_ends_cut_at_once", {}, true,
                          false, 20, false}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

}  // namespace
