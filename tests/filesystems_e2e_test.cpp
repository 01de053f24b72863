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

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/label_text.h"
#include "support/mounted_image.h"
#include "support/program_run.h"
#include "support/temp_tree.h"
#include "tools/examples.h"
#include "tools/version2_builder.h"

namespace test {
void PrintTo(FileSystem kind, std::ostream* out) { *out << FileSystemName(kind); }
}  // namespace test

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
  std::string source;  // typed as the directory's name, and the directory holding the files
  std::string target;
  std::optional<std::string> backupReply;  // asked only when the two are one directory
  std::vector<std::string> diskDirectories;  // made on the file system below its root
  std::vector<Seed> files;
  // Every listed file in the order of the listing, with the end of its status line; a
  // file shown "Not converted." is declined, every other one accepted.
  std::vector<std::pair<std::string, std::string>> statuses;
  std::optional<std::uint64_t> fileSizeLimit;
};

void PrintTo(const Flow& flow, std::ostream* out) { *out << flow.name; }

std::string Example(const std::string& name) {
  for (const auto& [file, bytes] : ExampleFiles()) {
    if (file == name) return bytes;
  }
  return "";
}

// The shipped examples in one directory: ADDRESS and BADGES are converted (and so meet
// the fate given), BROKEN is refused, SHIPPING declined.
std::vector<Seed> Examples(const std::string& directory, Fate converted) {
  return {{directory, "ADDRESS.LAB", Example("ADDRESS.LAB"), converted},
          {directory, "BADGES.LAB", Example("BADGES.LAB"), converted},
          {directory, "BROKEN.LAB", Example("BROKEN.LAB"), Fate::kept},
          {directory, "SHIPPING.LAB", Example("SHIPPING.LAB"), Fate::kept}};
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

// 74 by 15 with 100 labels: its version 3 file is about 110 KB, more than the limit
// below lets the program write; the small one's is under 1 KB.
const std::string& Big() {
  static const std::string bytes = Version2Bytes(SampleVersion2(74, 15, 100, true));
  return bytes;
}
const std::string& Small() {
  static const std::string bytes = Version2Bytes(SampleVersion2(30, 2, 1, false));
  return bytes;
}
constexpr std::uint64_t kFileSizeLimit = 64 * 1024;

std::vector<Flow> Flows() {
  return {
      {"separate_target", "disk", "disk/NEW", std::nullopt, {"NEW"},
       Examples("disk", Fate::kept), kExampleStatuses, std::nullopt},
      {"in_place", "disk", "disk", "n", {},
       Examples("disk", Fate::replaced), kExampleStatuses, std::nullopt},
      {"in_place_with_backups", "disk", "disk", "y", {},
       Examples("disk", Fate::keptAsBackup), kExampleStatuses, std::nullopt},
      {"in_place_with_a_backup_name_taken", "disk", "disk", "y", {},
       {{"disk", "ADDRESS.LAB", Example("ADDRESS.LAB"), Fate::kept},
        {"disk", "ADDRESS.BAK", "an earlier backup", Fate::kept},
        {"disk", "BADGES.LAB", Example("BADGES.LAB"), Fate::keptAsBackup},
        {"disk", "BROKEN.LAB", Example("BROKEN.LAB"), Fate::kept},
        {"disk", "SHIPPING.LAB", Example("SHIPPING.LAB"), Fate::kept}},
       {{"ADDRESS.LAB", kFailed + "Error making backup file."},
        {"BADGES.LAB", kConverted},
        {"BROKEN.LAB", kFailed + "Invalid Version 2.xx label file."},
        {"SHIPPING.LAB", "Not converted."}},
       std::nullopt},
      {"source_here_target_on_the_local_disk", "disk", "local", std::nullopt, {},
       Examples("disk", Fate::kept), kExampleStatuses, std::nullopt},
      {"source_on_the_local_disk_target_here", "local", "disk", std::nullopt, {},
       Examples("local", Fate::kept), kExampleStatuses, std::nullopt},
      // The user named a target directory that holds a file of that name already.
      {"target_name_taken", "disk", "disk/NEW", std::nullopt, {"NEW"},
       Joined(Examples("disk", Fate::kept), {{"disk/NEW", "ADDRESS.LAB", "an earlier file",
                                              Fate::replaced}}),
       kExampleStatuses, std::nullopt},
      {"save_fails_in_place", "disk", "disk", "n", {},
       {{"disk", "BIG.LAB", Big(), Fate::kept}, {"disk", "SMALL.LAB", Small(), Fate::replaced}},
       {{"BIG.LAB", kFailed + "Error saving new file."}, {"SMALL.LAB", kConverted}},
       kFileSizeLimit},
      {"save_fails_in_place_with_backups", "disk", "disk", "y", {},
       {{"disk", "BIG.LAB", Big(), Fate::keptAsBackup},
        {"disk", "SMALL.LAB", Small(), Fate::keptAsBackup}},
       {{"BIG.LAB", kFailed + "Error saving new file."}, {"SMALL.LAB", kConverted}},
       kFileSizeLimit},
  };
}

std::string Input(const Flow& flow) {
  std::string input = " " + flow.source + "\n" + flow.target + "\n";
  if (flow.backupReply) input += *flow.backupReply + "\n";
  // One key per file, and the byte the program takes and drops after each file.
  for (const auto& [name, status] : flow.statuses) input += status == "Not converted." ? "n." : "y.";
  return input;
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
  for (const Seed& seed : flow.files) {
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

// What the status line of a listed file ends with: the text behind the last rewrite of
// its padded name.
std::string FinalStatus(const std::string& out, const std::string& name) {
  for (const std::string& line : test::TranscriptLines(out)) {
    const std::size_t at = line.rfind(test::Padded(name, 14));
    if (at != std::string::npos) return line.substr(at + 14);
  }
  return "";
}

std::string Summary(const Flow& flow) {
  int converted = 0;
  for (const auto& [name, status] : flow.statuses) converted += status == kConverted;
  return " " + std::to_string(converted) + " files converted.";
}

// The flow's statuses and summary in a transcript.
void ExpectStatuses(const Flow& flow, const std::string& out, const std::string& where) {
  for (const auto& [name, status] : flow.statuses) {
    EXPECT_EQ(FinalStatus(out, name), status) << name << " " << where;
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
  for (const Seed& seed : flow.files) {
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

using Param = std::tuple<FileSystem, Flow>;

class OnFileSystem : public testing::TestWithParam<Param> {};

TEST_P(OnFileSystem, GivesWhatTheLocalDiskGives) {
  const auto& [kind, flow] = GetParam();
  const std::string missing = test::MissingFor(kind);
  if (!missing.empty()) GTEST_SKIP() << test::FileSystemName(kind) << ": " << missing;

  const std::string input = Input(flow);
  test::RunOptions options;
  options.fileSizeLimit = flow.fileSizeLimit;
  const auto expectedNames = ExpectedNames(flow);

  // The reference: both directories on the local disk.
  test::TempTree reference;
  reference.MakeDir("disk");
  reference.MakeDir("local");
  for (const std::string& dir : flow.diskDirectories) reference.MakeDir("disk/" + dir);
  for (const Seed& seed : flow.files) reference.Write(seed.directory + "/" + seed.name, seed.bytes);
  const auto expected =
      test::RunProgram(test::LabelconvBinary(), {}, reference.path(), input, options);
  ASSERT_EQ(expected.exitCode, 0) << expected.err;
  ExpectStatuses(flow, expected.out, "on the local disk");
  std::map<std::string, DirectoryContents> referenceFiles;
  for (const auto& [dir, names] : expectedNames) {
    std::string error;
    ASSERT_TRUE(test::ReadDirectory(reference.File(dir), referenceFiles[dir], error)) << error;
  }

  // The same on the file system under test.
  test::ImageSeed seed;
  seed.directories = flow.diskDirectories;
  for (const Seed& file : flow.files) {
    if (file.directory != "local") seed.files.emplace_back(OnImage(file.directory, file.name), file.bytes);
  }
  std::string error;
  const auto image = test::MountedImage::Make(kind, seed, error);
  ASSERT_NE(image, nullptr) << error;
  const std::string local = image->directory() + "/local";
  ASSERT_EQ(mkdir(local.c_str(), 0755), 0);
  for (const Seed& file : flow.files) {
    if (file.directory == "local") {
      std::ofstream(local + "/" + file.name, std::ios::binary) << file.bytes;
    }
  }
  const auto run = test::RunProgram(test::LabelconvBinary(), {}, image->directory(), input, options);
  EXPECT_EQ(run.exitCode, 0) << "signal " << run.signal << "\n" << run.err;
  EXPECT_EQ(run.err, "");
  const std::string where = std::string("on ") + test::FileSystemName(kind);
  ExpectSameTranscript(run.out, expected.out, where);

  std::map<std::string, DirectoryContents> files;
  for (const auto& [dir, names] : expectedNames) {
    if (dir == "local") {
      ASSERT_TRUE(test::ReadDirectory(local, files[dir], error)) << error;
    } else {
      ASSERT_TRUE(image->ReadBack(OnImage(dir, ""), files[dir], error)) << where << ": " << error;
    }
  }
  ExpectSameFiles(flow, files, referenceFiles, where);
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

}  // namespace
