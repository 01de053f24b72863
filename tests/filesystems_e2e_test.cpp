// The real program, with redirected input and output, on the media label files live on:
// FAT12, FAT16 and FAT32 images mounted through fusefat, exFAT through exfat-fuse on a
// loop device, NTFS through ntfs-3g, ext4 on a loop device, and tmpfs. Every flow runs
// twice with the same input and the same relative names: once where "disk" and "local"
// are two directories of the local disk, which gives the transcript and the files the
// flow must give, and once where "disk" is the mounted file system. Afterwards the file
// system is read back without the driver that the program used (mtools on the unmounted
// FAT image, a fresh mount for the others), so no cache can hide a file that never
// reached the image, or one that should not be there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/mounted_image.h"
#include "support/program_run.h"
#include "support/sample_files.h"
#include "support/temp_tree.h"

namespace {

using test::DirectoryContents;
using test::FileSystem;

const std::string kFailed = "Conversion failed. ";
const std::string kConverted = "Converted correctly.";
const std::string kSignature = std::string("Quillmartoven Ver III ") + '\x1a';

// What a flow must leave of a file that stood before the run.
enum class Fate {
  kept,          // as it was, under its own name
  keptAsBackup,  // as it was, under its name with the extension BAK
  replaced,      // the user chose to put the version 3 file in its place
};

struct Seed {
  std::string directory;  // "disk", "disk/NEW" or "local"
  std::string name;
  std::string bytes;
  Fate fate;
};

struct Flow {
  const char* name;
  // The directories as typed, and as named in the run's directory: "disk", "disk/NEW"
  // or "local".
  std::string source;
  std::string target;
  std::optional<std::string> backupReply = std::nullopt;  // asked when the two are one
  std::vector<std::string> diskDirectories = {};  // made below the file system's root
  std::vector<Seed> files;
  // Every listed file in the order of the listing, with the end of its status line; a
  // file shown "Not converted." is declined, every other one accepted.
  std::vector<std::pair<std::string, std::string>> statuses;
  std::optional<std::uint64_t> fileSizeLimit = std::nullopt;
  // Files that another program writes while this one waits at the question for the
  // listed file named here.
  std::string meanwhileAt = "";
  std::vector<Seed> meanwhile = {};
};

void PrintTo(const Flow& flow, std::ostream* out) { *out << flow.name; }

// The shipped examples in one directory: ADDRESS and BADGES are converted (and so meet
// the fate given), BROKEN is refused, SHIPPING declined.
std::vector<Seed> Examples(const std::string& directory, Fate converted) {
  return {{directory, "ADDRESS.LAB", test::ExampleBytes("ADDRESS.LAB"), converted},
          {directory, "BADGES.LAB", test::ExampleBytes("BADGES.LAB"), converted},
          {directory, "BROKEN.LAB", test::ExampleBytes("BROKEN.LAB"), Fate::kept},
          {directory, "SHIPPING.LAB", test::ExampleBytes("SHIPPING.LAB"), Fate::kept}};
}

const std::vector<std::pair<std::string, std::string>> kExampleStatuses = {
    {"ADDRESS.LAB", kConverted},
    {"BADGES.LAB", kConverted},
    {"BROKEN.LAB", kFailed + "Invalid Version 2.xx label file."},
    {"SHIPPING.LAB", "Not converted."},
};

template <typename T>
std::vector<T> Joined(std::vector<T> first, const std::vector<T>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// 74 by 15 with 100 labels: 112,464 bytes, and 115,746 as a version 3 file; the small
// one's are under 1 KB.
const std::string& Big() { return test::SampleBytes(74, 15, 100, true); }
const std::string& Small() { return test::SampleBytes(30, 2, 1, false); }
// Between the big file's two sizes: a copy of the old file fits (on fusefat a backup is
// one), its new file does not.
constexpr std::uint64_t kFileSizeLimit = 114 * 1000;
static_assert(kFileSizeLimit > 112464 && kFileSizeLimit < 115746);

std::vector<Flow> Flows() {
  return {
      {.name = "separate_target",
       .source = "disk",
       .target = "disk/NEW",
       .diskDirectories = {"NEW"},
       .files = Examples("disk", Fate::kept),
       .statuses = kExampleStatuses},
      {.name = "in_place",
       .source = "disk",
       .target = "disk",
       .backupReply = "n",
       .files = Examples("disk", Fate::replaced),
       .statuses = kExampleStatuses},
      {.name = "in_place_with_backups",
       .source = "disk",
       .target = "disk",
       .backupReply = "y",
       .files = Examples("disk", Fate::keptAsBackup),
       .statuses = kExampleStatuses},
      {.name = "in_place_with_a_backup_name_taken",
       .source = "disk",
       .target = "disk",
       .backupReply = "y",
       .files = {{"disk", "ADDRESS.LAB", test::ExampleBytes("ADDRESS.LAB"), Fate::kept},
                 {"disk", "ADDRESS.BAK", "an earlier backup", Fate::kept},
                 {"disk", "BADGES.LAB", test::ExampleBytes("BADGES.LAB"), Fate::keptAsBackup},
                 {"disk", "BROKEN.LAB", test::ExampleBytes("BROKEN.LAB"), Fate::kept},
                 {"disk", "SHIPPING.LAB", test::ExampleBytes("SHIPPING.LAB"), Fate::kept}},
       .statuses = {{"ADDRESS.LAB", kFailed + "Error making backup file."},
                    {"BADGES.LAB", kConverted},
                    {"BROKEN.LAB", kFailed + "Invalid Version 2.xx label file."},
                    {"SHIPPING.LAB", "Not converted."}}},
      // A backup name is taken whatever the letter case of the file that takes it.
      {.name = "in_place_with_a_backup_name_taken_in_lower_case",
       .source = "disk",
       .target = "disk",
       .backupReply = "y",
       .files = {{"disk", "ADDRESS.LAB", test::ExampleBytes("ADDRESS.LAB"), Fate::keptAsBackup},
                 {"disk", "BADGES.LAB", test::ExampleBytes("BADGES.LAB"), Fate::kept},
                 {"disk", "badges.bak", "an earlier backup", Fate::kept}},
       .statuses = {{"ADDRESS.LAB", kConverted},
                    {"BADGES.LAB", kFailed + "Error making backup file."}}},
      // Another program makes the backup name while the question for its file waits,
      // after the program has looked at the directory.
      {.name = "in_place_with_a_backup_name_taken_meanwhile",
       .source = "disk",
       .target = "disk",
       .backupReply = "y",
       .files = {{"disk", "ADDRESS.LAB", test::ExampleBytes("ADDRESS.LAB"), Fate::keptAsBackup},
                 {"disk", "BADGES.LAB", test::ExampleBytes("BADGES.LAB"), Fate::kept}},
       .statuses = {{"ADDRESS.LAB", kConverted},
                    {"BADGES.LAB", kFailed + "Error making backup file."}},
       .meanwhileAt = "BADGES.LAB",
       .meanwhile = {{"disk", "badges.bak", "made by another program", Fate::kept}}},
      {.name = "source_here_target_on_the_local_disk",
       .source = "disk",
       .target = "local",
       .files = Examples("disk", Fate::kept),
       .statuses = kExampleStatuses},
      {.name = "source_on_the_local_disk_target_here",
       .source = "local",
       .target = "disk",
       .files = Examples("local", Fate::kept),
       .statuses = kExampleStatuses},
      // The user named a target directory that holds a file of that name already.
      {.name = "target_name_taken",
       .source = "disk",
       .target = "disk/NEW",
       .diskDirectories = {"NEW"},
       .files = Joined(Examples("disk", Fate::kept),
                       {{"disk/NEW", "ADDRESS.LAB", "an earlier file", Fate::replaced}}),
       .statuses = kExampleStatuses},
      {.name = "save_fails_in_place",
       .source = "disk",
       .target = "disk",
       .backupReply = "n",
       .files = {{"disk", "BIG.LAB", Big(), Fate::kept},
                 {"disk", "SMALL.LAB", Small(), Fate::replaced}},
       .statuses = {{"BIG.LAB", kFailed + "Error saving new file."}, {"SMALL.LAB", kConverted}},
       .fileSizeLimit = kFileSizeLimit},
      {.name = "save_fails_in_place_with_backups",
       .source = "disk",
       .target = "disk",
       .backupReply = "y",
       .files = {{"disk", "BIG.LAB", Big(), Fate::keptAsBackup},
                 {"disk", "SMALL.LAB", Small(), Fate::keptAsBackup}},
       .statuses = {{"BIG.LAB", kFailed + "Error saving new file."}, {"SMALL.LAB", kConverted}},
       .fileSizeLimit = kFileSizeLimit},
  };
}

// The input in steps: the start, the directories and the backup reply, then one key per
// file and the byte the program takes and drops after each file. When another program
// writes files during the run, the input stops before the question at which it does so
// until the question shows.
std::vector<test::RunStep> Steps(const Flow& flow, const std::function<void(const Seed&)>& write) {
  std::vector<test::RunStep> steps(1);
  steps[0].input = " " + flow.source + "\n" + flow.target + "\n";
  if (flow.backupReply) steps[0].input += *flow.backupReply + "\n";
  for (const auto& [name, status] : flow.statuses) {
    if (name == flow.meanwhileAt) {
      steps.back().waitFor = "Convert " + name + "? (Y/n/All) ";
      steps.back().then = [&flow, write] {
        for (const Seed& file : flow.meanwhile) write(file);
      };
      steps.emplace_back();
    }
    steps.back().input += status == "Not converted." ? "n." : "y.";
  }
  return steps;
}

// A name below "disk" as a path from the root of the file system under test.
std::string OnImage(const std::string& directory, const std::string& name) {
  const std::string below = directory == "disk" ? "" : directory.substr(5);
  return below.empty() || name.empty() ? below + name : below + "/" + name;
}

std::string BackupName(const std::string& name) { return name.substr(0, name.find('.')) + ".BAK"; }

// The names each directory must hold afterwards, worked out from the flow alone: what
// stood there and stays, the backups, the converted files, the subdirectories; nothing
// else, and so no temporary file either.
std::map<std::string, std::set<std::string>> ExpectedNames(const Flow& flow) {
  std::map<std::string, std::set<std::string>> names = {{"disk", {}}, {"local", {}}};
  for (const std::string& dir : flow.diskDirectories) {
    names["disk"].insert(dir + "/");
    names["disk/" + dir];
  }
  for (const Seed& seed : Joined(flow.files, flow.meanwhile)) {
    names[seed.directory].insert(seed.fate == Fate::keptAsBackup ? BackupName(seed.name)
                                                                 : seed.name);
  }
  for (const auto& [name, status] : flow.statuses) {
    if (status == kConverted) names[flow.target].insert(name);
  }
  return names;
}

std::set<std::string> NamesOf(const DirectoryContents& contents) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : contents) names.insert(name);
  return names;
}

std::string Summary(const Flow& flow) {
  int converted = 0;
  for (const auto& [name, status] : flow.statuses) converted += status == kConverted;
  return " " + std::to_string(converted) + " files converted.";
}

// The flow's statuses and summary in a transcript.
void ExpectStatuses(const Flow& flow, const std::string& out, const std::string& where) {
  for (const auto& [name, status] : flow.statuses) {
    EXPECT_EQ(test::FinalStatus(out, name), status) << name << " " << where;
  }
  const auto lines = test::TranscriptLines(out);
  EXPECT_EQ(lines.empty() ? "" : lines.back(), Summary(flow)) << where;
}

// Directory by directory: the same names as the reference run left and as the flow
// says, each file with the reference run's bytes, and every file that stood before
// where its fate puts it, unchanged.
void ExpectSameFiles(const Flow& flow, const std::map<std::string, DirectoryContents>& actual,
                     const std::map<std::string, DirectoryContents>& reference,
                     const std::string& where) {
  const auto expectedNames = ExpectedNames(flow);
  for (const auto& [dir, names] : expectedNames) {
    const DirectoryContents& got = actual.at(dir);
    const DirectoryContents& want = reference.at(dir);
    EXPECT_EQ(NamesOf(want), names) << "the reference run, in " << dir;
    EXPECT_EQ(NamesOf(got), names) << where << ", in " << dir;
    for (const auto& [name, bytes] : want) {
      const auto found = got.find(name);
      if (found == got.end()) continue;
      EXPECT_TRUE(found->second == bytes)
          << where << ": " << dir << "/" << name << " holds " << found->second.size()
          << " bytes, not the reference run's " << bytes.size();
    }
  }
  for (const Seed& seed : Joined(flow.files, flow.meanwhile)) {
    const DirectoryContents& got = actual.at(seed.directory);
    if (seed.fate == Fate::replaced) {
      const auto found = got.find(seed.name);
      EXPECT_TRUE(found != got.end() && found->second.rfind(kSignature, 0) == 0)
          << where << ": " << seed.directory << "/" << seed.name << " is no version 3 file";
      continue;
    }
    const std::string name = seed.fate == Fate::keptAsBackup ? BackupName(seed.name) : seed.name;
    const auto found = got.find(name);
    EXPECT_TRUE(found != got.end() && found->second == seed.bytes)
        << where << ": the bytes of " << seed.directory << "/" << seed.name << " are not in "
        << name;
    bool anywhere = false;
    for (const auto& [other, bytes] : got) anywhere = anywhere || bytes == seed.bytes;
    EXPECT_TRUE(anywhere) << where << ": the bytes of " << seed.directory << "/" << seed.name
                          << " are lost";
  }
}

// Line by line, so that a failure names the lines that differ.
void ExpectSameTranscript(const std::string& actual, const std::string& expected,
                          const std::string& where) {
  const auto got = test::TranscriptLines(actual);
  const auto want = test::TranscriptLines(expected);
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    EXPECT_EQ(i < got.size() ? got[i] : "(none)", i < want.size() ? want[i] : "(none)")
        << where << ", transcript line " << i + 1;
  }
}

// A run of the program and what the directories of the flow hold after it.
struct Outcome {
  test::ProgramRun run;
  std::map<std::string, DirectoryContents> files;  // by "disk", "disk/NEW", "local"
};

// The flow where "disk" and "local" are both directories of the local disk.
void RunOnLocalDisk(const Flow& flow, Outcome& outcome) {
  test::TempTree tree;
  tree.MakeDir("disk");
  tree.MakeDir("local");
  for (const std::string& dir : flow.diskDirectories) tree.MakeDir("disk/" + dir);
  const auto write = [&](const Seed& file) {
    tree.Write(file.directory + "/" + file.name, file.bytes);
  };
  for (const Seed& file : flow.files) write(file);
  test::RunOptions options;
  options.fileSizeLimit = flow.fileSizeLimit;
  outcome.run = test::RunProgramInSteps(test::LabelconvBinary(), {}, tree.path(),
                                        Steps(flow, write), options);
  for (const auto& [dir, names] : ExpectedNames(flow)) {
    std::string error;
    ASSERT_TRUE(test::ReadDirectory(tree.File(dir), outcome.files[dir], error)) << error;
  }
}

// The flow where "disk" is a fresh file system of the kind, mounted, and "local" a
// directory of the local disk beside it. The file system is read back after the run
// without the driver the program used.
void RunOnImage(FileSystem kind, const Flow& flow, Outcome& outcome) {
  test::ImageSeed seed;
  seed.directories = flow.diskDirectories;
  for (const Seed& file : flow.files) {
    if (file.directory != "local") {
      seed.files.emplace_back(OnImage(file.directory, file.name), file.bytes);
    }
  }
  std::string error;
  const auto image = test::MountedImage::Make(kind, seed, error);
  ASSERT_NE(image, nullptr) << error;
  ASSERT_EQ(mkdir((image->directory() + "/local").c_str(), 0755), 0);
  const auto write = [&](const Seed& file) {
    std::ofstream(image->directory() + "/" + file.directory + "/" + file.name, std::ios::binary)
        << file.bytes;
  };
  for (const Seed& file : flow.files) {
    if (file.directory == "local") write(file);
  }
  test::RunOptions options;
  options.fileSizeLimit = flow.fileSizeLimit;
  outcome.run = test::RunProgramInSteps(test::LabelconvBinary(), {}, image->directory(),
                                        Steps(flow, write), options);
  for (const auto& [dir, names] : ExpectedNames(flow)) {
    if (dir == "local") {
      ASSERT_TRUE(test::ReadDirectory(image->directory() + "/local", outcome.files[dir], error))
          << error;
    } else {
      ASSERT_TRUE(image->ReadBack(OnImage(dir, ""), outcome.files[dir], error)) << error;
    }
  }
}

using Param = std::tuple<FileSystem, Flow>;

class OnFileSystem : public testing::TestWithParam<Param> {};

TEST_P(OnFileSystem, GivesWhatTheLocalDiskGives) {
  const auto& [kind, flow] = GetParam();
  const std::string missing = test::MissingFor(kind);
  if (!missing.empty()) GTEST_SKIP() << test::FileSystemName(kind) << ": " << missing;

  Outcome expected;
  ASSERT_NO_FATAL_FAILURE(RunOnLocalDisk(flow, expected));
  ASSERT_EQ(expected.run.exitCode, 0) << expected.run.err;
  ExpectStatuses(flow, expected.run.out, "on the local disk");

  Outcome actual;
  const std::string where = std::string("on ") + test::FileSystemName(kind);
  ASSERT_NO_FATAL_FAILURE(RunOnImage(kind, flow, actual)) << where;
  EXPECT_EQ(actual.run.exitCode, 0) << "signal " << actual.run.signal << "\n" << actual.run.err;
  EXPECT_EQ(actual.run.err, "");
  ExpectSameTranscript(actual.run.out, expected.run.out, where);
  ExpectSameFiles(flow, actual.files, expected.files, where);
}

constexpr FileSystem kFileSystems[] = {FileSystem::fat12, FileSystem::fat16, FileSystem::fat32,
                                       FileSystem::exfat, FileSystem::ntfs,  FileSystem::ext4,
                                       FileSystem::tmpfs};

INSTANTIATE_TEST_SUITE_P(Flows, OnFileSystem,
                         testing::Combine(testing::ValuesIn(kFileSystems),
                                          testing::ValuesIn(Flows())),
                         [](const testing::TestParamInfo<Param>& info) {
                           return std::string(test::FileSystemName(std::get<0>(info.param))) +
                                  "_" + std::get<1>(info.param).name;
                         });

// `labelconv convert` where the file system finds a name whatever its case: a
// directory or a file typed in two spellings is one, and converting it into itself is
// converting in place, each old file kept as its backup, however the driver numbers the
// spellings (fusefat gives each spelling an inode of its own).
struct Spelling {
  const char* name;
  std::vector<std::string> args;  // after "convert", in the directory that holds "disk"
  std::string out;
  // Each directory read back (relative to the root) with the files it must hold: the
  // backups with the old bytes, the converted files.
  std::vector<std::pair<std::string, std::vector<std::string>>> converted;
};

void PrintTo(const Spelling& spelling, std::ostream* out) { *out << spelling.name; }

const std::vector<Spelling> kSpellings = {
    {"a_directory", {"disk/sub", "disk/SUB"}, "ADDRESS.LAB: Converted correctly.\n 1 files converted.\n",
     {{"SUB", {"ADDRESS.LAB"}}}},
    {"a_file", {"disk/SUB/ADDRESS.LAB", "disk/sub/address.lab"},
     "disk/SUB/ADDRESS.LAB: Converted correctly.\n 1 files converted.\n", {{"SUB", {"ADDRESS.LAB"}}}},
    {"a_file_into_its_directory", {"disk/SUB/ADDRESS.LAB", "disk/Sub"},
     "disk/SUB/ADDRESS.LAB: Converted correctly.\n 1 files converted.\n", {{"SUB", {"ADDRESS.LAB"}}}},
    {"a_tree", {"-r", "disk/Sub", "disk/sub"},
     "ADDRESS.LAB: Converted correctly.\nDEEP/BADGES.LAB: Converted correctly.\n 2 files converted.\n",
     {{"SUB", {"ADDRESS.LAB"}}, {"SUB/DEEP", {"BADGES.LAB"}}}},
};

using SpellingParam = std::tuple<FileSystem, Spelling>;

class TypedTwoWays : public testing::TestWithParam<SpellingParam> {};

TEST_P(TypedTwoWays, IsConvertedInPlace) {
  const auto& [kind, spelling] = GetParam();
  const std::string missing = test::MissingFor(kind);
  if (!missing.empty()) GTEST_SKIP() << test::FileSystemName(kind) << ": " << missing;
  test::ImageSeed seed;
  seed.directories = {"SUB", "SUB/DEEP"};
  seed.files = {{"SUB/ADDRESS.LAB", test::ExampleBytes("ADDRESS.LAB")}, {"SUB/DEEP/BADGES.LAB", test::ExampleBytes("BADGES.LAB")}};
  std::string error;
  const auto image = test::MountedImage::Make(kind, seed, error);
  ASSERT_NE(image, nullptr) << error;

  std::vector<std::string> args = {"convert"};
  args.insert(args.end(), spelling.args.begin(), spelling.args.end());
  const auto run = test::RunProgram(test::LabelconvBinary(), args, image->directory(), "");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, spelling.out);
  for (const auto& [directory, names] : spelling.converted) {
    DirectoryContents contents;
    ASSERT_TRUE(image->ReadBack(directory, contents, error)) << error;
    for (const std::string& name : names) {
      const std::string backup = BackupName(name);
      EXPECT_TRUE(contents.count(backup) == 1 && contents.at(backup) == test::ExampleBytes(name))
          << directory << "/" << backup << " does not hold the old file";
      EXPECT_TRUE(contents.count(name) == 1 && contents.at(name).rfind(kSignature, 0) == 0)
          << directory << "/" << name << " is no version 3 file";
    }
  }
}

// The file systems that find names whatever their case.
constexpr FileSystem kFoldingFileSystems[] = {FileSystem::fat12, FileSystem::fat16,
                                              FileSystem::fat32, FileSystem::exfat};

INSTANTIATE_TEST_SUITE_P(Convert, TypedTwoWays,
                         testing::Combine(testing::ValuesIn(kFoldingFileSystems),
                                          testing::ValuesIn(kSpellings)),
                         [](const testing::TestParamInfo<SpellingParam>& info) {
                           return std::string(test::FileSystemName(std::get<0>(info.param))) +
                                  "_" + std::get<1>(info.param).name;
                         });

// The dialogue where the file system finds a name whatever its case: the source typed
// through a link that spells the directory one way and the target typed in another
// spelling are one directory, so the backup question comes and every old file is kept
// as its backup, however the driver numbers the two ways (fusefat gives each its own
// inode). The local disk, where both reach one inode, gives the transcript.
class DialogueTypedTwoWays : public testing::TestWithParam<FileSystem> {};

TEST_P(DialogueTypedTwoWays, AsksForBackupsAndKeepsThem) {
  const FileSystem kind = GetParam();
  const std::string missing = test::MissingFor(kind);
  if (!missing.empty()) GTEST_SKIP() << test::FileSystemName(kind) << ": " << missing;
  const std::vector<std::string> names = {"ADDRESS.LAB", "BADGES.LAB"};
  // The dialogue upper-cases what is typed: "DISK\SUB\", and "FL\" to the link's
  // "disk/sub".
  const std::string input = " fl\ndisk/sub\ny\ny.y.";

  test::TempTree local;
  local.MakeDir("disk");
  local.MakeDir("disk/sub");
  for (const std::string& name : names) local.Write("disk/sub/" + name, test::ExampleBytes(name));
  ASSERT_EQ(symlink("disk/sub", local.File("fl").c_str()), 0);
  const auto expected = test::RunProgram(test::LabelconvBinary(), {}, local.path(), input);
  ASSERT_EQ(expected.exitCode, 0) << expected.err;
  ASSERT_NE(expected.out.find("Would you like to backup ver 2.xx files (Y/n) "),
            std::string::npos)
      << "the local disk asks";

  test::ImageSeed seed;
  seed.directories = {"SUB"};
  for (const std::string& name : names) seed.files.emplace_back("SUB/" + name, test::ExampleBytes(name));
  std::string error;
  const auto image = test::MountedImage::Make(kind, seed, error);
  ASSERT_NE(image, nullptr) << error;
  ASSERT_EQ(symlink("disk/sub", (image->directory() + "/fl").c_str()), 0);
  const auto run = test::RunProgram(test::LabelconvBinary(), {}, image->directory(), input);
  const std::string where = std::string("on ") + test::FileSystemName(kind);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ExpectSameTranscript(run.out, expected.out, where);

  DirectoryContents contents;
  ASSERT_TRUE(image->ReadBack("SUB", contents, error)) << error;
  std::set<std::string> expectedNames;
  for (const std::string& name : names) {
    const std::string backup = BackupName(name);
    expectedNames.insert({name, backup});
    EXPECT_TRUE(contents.count(backup) == 1 && contents.at(backup) == test::ExampleBytes(name))
        << where << ": SUB/" << backup << " does not hold the old file";
    EXPECT_TRUE(contents.count(name) == 1 && contents.at(name).rfind(kSignature, 0) == 0)
        << where << ": SUB/" << name << " is no version 3 file";
  }
  EXPECT_EQ(NamesOf(contents), expectedNames) << where;
}

INSTANTIATE_TEST_SUITE_P(Dialogue, DialogueTypedTwoWays,
                         testing::ValuesIn(kFoldingFileSystems),
                         [](const testing::TestParamInfo<FileSystem>& info) {
                           return std::string(test::FileSystemName(info.param));
                         });

}  // namespace
