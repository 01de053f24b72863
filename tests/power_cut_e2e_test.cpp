// A power cut after a run: the real program converts on an ext4 image on a loop
// device, the journal commits what it holds (or not: the cut comes the moment the run
// ends), and then the power fails the way ext4 tests it (FS_IOC_SHUTDOWN without a log
// flush); e2fsck repairs the image as a boot would and it is mounted again. Every file
// the run reported converted must be whole, as must the old files it kept; nothing else
// may stand in the directories. The same holds for runs that convert the directories of
// a tree side by side (-j), cut when they end or in the middle.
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
#include "support/sample_files.h"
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
  // The files stand in directories of d (a tree, kTreeDirectories) rather than in d.
  bool tree = false;
};

void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }

class PowerCut : public ::testing::TestWithParam<Cut> {};

const std::vector<std::string> kTreeDirectories = {"A", "B", "C", "D"};

// 40 small files and two of a hundred labels, the kind a user keeps. In a tree, the same
// names in each of its directories, BIG1 there the largest file there can be (650 KB):
// the workers then write big and small files at once.
std::map<std::string, std::string> LabelFiles(bool tree = false) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 40; ++i) {
    files["F" + std::to_string(100 + i) + ".LAB"] =
        test::SampleBytes(30 + i % 5, 2 + i % 3, 1 + i % 4, i % 2 == 0);
  }
  files["BIG1.LAB"] = test::SampleBytes(74, 15, 100, true);
  files["BIG2.LAB"] = test::SampleBytes(60, 10, 100, false);
  if (!tree) return files;
  std::map<std::string, std::string> inTree;
  for (const std::string& directory : kTreeDirectories) {
    for (const auto& [name, bytes] : files) inTree[directory + "/" + name] = bytes;
    inTree[directory + "/BIG1.LAB"] = test::SampleBytes(74, 15, 600, true);
  }
  // The first directory holds enough files for four workers to share it.
  for (int i = 40; i < 130; ++i) {
    inTree[std::string(kTreeDirectories[0]) + "/F" + std::to_string(100 + i) + ".LAB"] =
        test::SampleBytes(30 + i % 5, 2 + i % 3, 1 + i % 4, i % 2 == 0);
  }
  return inTree;
}

// The directories of the files' paths, each with its "/": "A/" for "A/F100.LAB".
std::set<std::string> DirectoriesOf(const std::map<std::string, std::string>& files) {
  std::set<std::string> directories;
  for (const auto& [path, bytes] : files) {
    if (const std::size_t slash = path.find('/'); slash != std::string::npos) {
      directories.insert(path.substr(0, slash + 1));
    }
  }
  return directories;
}

// What the conversion of the files gives, from a run on the local disk, one at a time.
std::map<std::string, std::string> Converted(const std::map<std::string, std::string>& files) {
  test::TempTree tree;
  tree.MakeDir("in");
  tree.MakeDir("out");
  for (const std::string& directory : DirectoriesOf(files)) tree.MakeDir("in/" + directory);
  for (const auto& [name, bytes] : files) tree.Write("in/" + name, bytes);
  const test::ProgramRun run = test::RunProgram(
      test::LabelconvBinary(), {"convert", "-r", "-j", "1", "in", "out"}, tree.path(), "");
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

// A directory of the image read back (MountedImage::ReadBack), with its subdirectories:
// a file of A as "A/F100.LAB", A itself as "A/".
bool ReadTree(test::MountedImage& image, const std::string& relative,
              DirectoryContents& contents, std::string& error) {
  if (!image.ReadBack(relative, contents, error)) return false;
  const DirectoryContents top = contents;
  for (const auto& [name, bytes] : top) {
    if (name.empty() || name.back() != '/') continue;
    DirectoryContents below;
    if (!ReadTree(image, relative + "/" + name.substr(0, name.size() - 1), below, error)) {
      return false;
    }
    for (auto& [inner, innerBytes] : below) contents[name + inner] = std::move(innerBytes);
  }
  return true;
}

// An ext4 image with the files in d (their directories made), and the other directories
// named; the files stand on the disk before the run, as files a user has had for a while.
std::unique_ptr<test::MountedImage> ImageWith(const std::map<std::string, std::string>& files,
                                              std::vector<std::string> directories,
                                              std::string& error) {
  test::ImageSeed seed;
  seed.directories = std::move(directories);
  seed.directories.insert(seed.directories.begin(), "d");
  for (const std::string& directory : DirectoriesOf(files)) {
    seed.directories.push_back("d/" + directory.substr(0, directory.size() - 1));
  }
  for (const auto& [name, bytes] : files) seed.files.emplace_back("d/" + name, bytes);
  auto image = test::MountedImage::Make(FileSystem::ext4, seed, error);
  if (image != nullptr && !(image->Unmount(error) && image->Mount(error))) return nullptr;
  return image;
}

TEST_P(PowerCut, EveryFileReportedConvertedIsWhole) {
  const Cut& cut = GetParam();
  if (const std::string missing = test::MissingFor(FileSystem::ext4); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::map<std::string, std::string> files = LabelFiles(cut.tree);
  const std::map<std::string, std::string> expected = Converted(files);
  std::string error;
  const auto image = ImageWith(files, {"t"}, error);
  ASSERT_NE(image, nullptr) << error;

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
  ASSERT_TRUE(ReadTree(*image, cut.target ? "t" : "d", written, error)) << error;
  std::set<std::string> names;
  for (const auto& [name, bytes] : written) names.insert(name);
  std::set<std::string> wanted = DirectoriesOf(files);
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
    ASSERT_TRUE(ReadTree(*image, "d", source, error)) << error;
    for (const auto& [name, bytes] : files) EXPECT_TRUE(source[name] == bytes) << name;
  }
}

// In place with backups the power fails in the middle of the run, while the 21st file
// (F118) of the held directory stands at its backup name and its new file is about to
// take the name (the publish held), the journal committed a moment before: every file
// whose line said "Converted correctly." is whole, each old file whole at its name or its
// backup name. With workers, each holds its own 21st publish, so that the first
// directory's lines stop at its 20th file while the other directories are in hand: their
// files are old or whole new ones, never empty.
struct MidRunCut {
  const char* name;
  std::vector<std::string> args;
  bool tree;  // the files in directories of d (kTreeDirectories), the held one A
};

void PrintTo(const MidRunCut& cut, std::ostream* out) { *out << cut.name; }

class PowerCutDuringARun : public ::testing::TestWithParam<MidRunCut> {};

TEST_P(PowerCutDuringARun, EveryFileReportedSoFarIsWhole) {
  const MidRunCut& cut = GetParam();
  if (const std::string missing = test::MissingFor(FileSystem::ext4); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  if (const std::string missing = test::MissingForHeldRun(); !missing.empty()) {
    GTEST_SKIP() << missing;
  }
  const std::map<std::string, std::string> files = LabelFiles(cut.tree);
  const std::map<std::string, std::string> expected = Converted(files);
  std::string error;
  const auto image = ImageWith(files, {}, error);
  ASSERT_NE(image, nullptr) << error;

  // The files go in the order of their names: BIG1, BIG2, F100, ... F118 is the 21st.
  const std::string heldDirectory = cut.tree ? "A/" : "";
  test::HeldRun hold;
  hold.hold = "linkat:delay_enter=3000000:when=21";
  hold.followForks = true;
  hold.watch = image->mountPoint() + "/d/" + heldDirectory;
  hold.events = IN_MOVED_TO;
  hold.matches = [](std::string_view name) { return name == "F118.BAK"; };
  // A worker's backup may come before its parent printed the line of the file before.
  hold.afterOutput = heldDirectory + "F117.LAB: Converted correctly.\n";
  bool cutMade = false;
  hold.act = [&](pid_t pid) {
    CommitJournal(*image);
    cutMade = image->PowerFails(error);
    kill(pid, SIGKILL);
  };
  bool acted = false;
  const test::ProgramRun run = test::RunHeld(cut.args, image->directory(), "", hold, acted);
  ASSERT_TRUE(acted) << run.out << run.err;
  ASSERT_TRUE(cutMade) << error;
  ASSERT_TRUE(image->Reboot(error)) << error;

  std::set<std::string> reported, wanted;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(": Converted correctly.");
    if (colon != std::string::npos) reported.insert(line.substr(0, colon));
  }
  for (const auto& [name, bytes] : files) {
    if (name.starts_with(heldDirectory) && wanted.size() < 20) wanted.insert(name);
  }
  EXPECT_EQ(reported, wanted) << run.out;
  DirectoryContents written;
  ASSERT_TRUE(ReadTree(*image, "d", written, error)) << error;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const std::string backup = name.substr(0, name.find('.')) + ".BAK";
    if (reported.count(name) != 0) {
      EXPECT_TRUE(written[name] == expected.at(name)) << "reported converted";
      EXPECT_TRUE(written[backup] == bytes);
    } else if (written.count(name) != 0) {
      // Another directory's worker may have converted it, its line waiting for the held
      // directory's.
      const bool ahead = !name.starts_with(heldDirectory) &&
                         written[name] == expected.at(name) && written[backup] == bytes;
      EXPECT_TRUE(written[name] == bytes || ahead) << "the old file at its name, or the new whole";
    } else {
      EXPECT_TRUE(written[backup] == bytes) << "the old file at its backup name";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PowerCutDuringARun,
    ::testing::Values(MidRunCut{"convert_in_place_with_backups", {"convert", "disk/d"}, false},
                      MidRunCut{"convert_tree_in_place_with_backups_four_workers",
                                {"convert", "-r", "-j", "4", "disk/d"}, true}),
    [](const ::testing::TestParamInfo<MidRunCut>& info) { return std::string(info.param.name); });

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
  std::string error;
  const auto image = ImageWith(files, {"t"}, error);
  ASSERT_NE(image, nullptr) << error;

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
                          false, 20, false},
                      // The directories of a tree side by side, the power failing the moment
                      // the summary is printed.
                      Cut{"convert_tree_four_workers_into_a_target_cut_at_once",
                          {"convert", "-r", "-j", "4", "disk/d", "disk/t"}, true, false, -1,
                          false, true},
                      Cut{"convert_tree_four_workers_in_place_with_backups_cut_at_once",
                          {"convert", "-r", "-j", "4", "disk/d"}, false, true, -1, false, true}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

}  // namespace
