// The real program, with redirected input and output, where the disk, the file system or
// the names given work against it: a disk that fills up during the label bodies, a
// version 2 file without write permission, a target directory that does not exist, names
// over 64 characters, a backup name taken in another letter case. Each case runs in a
// temporary directory of its own; whatever fails, no file that stood before is changed
// and nothing half-written is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/sample_files.h"
#include "support/temp_tree.h"

namespace {

using test::TempTree;

const std::string kSignature = std::string("Quillmartoven Ver III ") + '\x1a';
const std::string kFailed = "Conversion failed. ";

// 74 by 15 with 600 labels: about 650 KB of version 3 bodies behind a header of 1.5 KB.
const std::string& Big() { return test::SampleBytes(74, 15, 600, true); }
// Its version 3 file is a little over 500 bytes.
const std::string& Small() { return test::SampleBytes(30, 2, 1, false); }

// A relative directory name of `length` characters, of 8-character components.
std::string Deep(std::size_t length) {
  std::string path;
  for (char c = 'A'; path.size() < length; ++c) {
    if (!path.empty()) path += '/';
    path += std::string(8, c);
  }
  path.resize(length);
  return path;
}

std::string LastLine(const std::string& out) {
  const auto lines = test::TranscriptLines(out);
  return lines.empty() ? "" : lines.back();
}

struct Case {
  const char* name;
  std::vector<std::string> dirs;                              // made first, parents included
  std::vector<std::pair<std::string, std::string>> files;     // path, bytes
  std::vector<std::pair<std::string, mode_t>> modes;          // path, mode set after writing
  std::string input;
  std::optional<std::uint64_t> fileSizeLimit;
  std::vector<std::pair<std::string, std::string>> statuses;  // listed name, final status
  std::string lastLine;
  // Directories and every name they hold afterwards ("" for the tree itself).
  std::vector<std::pair<std::string, std::vector<std::string>>> listings;
  // Files and their bytes afterwards ("" for a version 3 file, told by its signature).
  std::vector<std::pair<std::string, std::string>> contents;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<Case> Cases() {
  const std::string deepSource = Deep(55);  // the pattern fits, a padded name does not
  const std::string deepTarget = Deep(55);
  const std::string deeperSource = Deep(60);  // not even the pattern fits
  return {
      {"disk_full_keeps_the_file_at_the_target_name",
       {"old", "new"},
       {{"old/BIG.LAB", Big()}, {"old/SMALL.LAB", Small()}, {"new/BIG.LAB", "an earlier file"}},
       {},
       " old\nnew\nA..",
       64 * 1024,
       {{"BIG.LAB", kFailed + "Error saving new file."}, {"SMALL.LAB", "Converted correctly."}},
       " 1 files converted.",
       {{"new", {"BIG.LAB", "SMALL.LAB"}}, {"old", {"BIG.LAB", "SMALL.LAB"}}},
       {{"new/BIG.LAB", "an earlier file"}, {"new/SMALL.LAB", ""}, {"old/BIG.LAB", Big()}}},

      {"disk_full_in_place_without_backups_keeps_the_version_2_file",
       {"labels"},
       {{"labels/BIG.LAB", Big()}, {"labels/SMALL.LAB", Small()}},
       {},
       " labels\nlabels\nn\nA..",
       64 * 1024,
       {{"BIG.LAB", kFailed + "Error saving new file."}, {"SMALL.LAB", "Converted correctly."}},
       " 1 files converted.",
       {{"labels", {"BIG.LAB", "SMALL.LAB"}}},
       {{"labels/BIG.LAB", Big()}, {"labels/SMALL.LAB", ""}}},

      {"disk_full_in_place_with_backups_keeps_the_backup",
       {"labels"},
       {{"labels/BIG.LAB", Big()}, {"labels/SMALL.LAB", Small()}},
       {},
       " labels\nlabels\ny\nA..",
       64 * 1024,
       {{"BIG.LAB", kFailed + "Error saving new file."}, {"SMALL.LAB", "Converted correctly."}},
       " 1 files converted.",
       {{"labels", {"BIG.BAK", "SMALL.BAK", "SMALL.LAB"}}},
       {{"labels/BIG.BAK", Big()}, {"labels/SMALL.BAK", Small()}, {"labels/SMALL.LAB", ""}}},

      // The reader opens for reading and writing, which the mode refuses, root or not.
      {"version_2_file_without_write_permission",
       {"labels"},
       {{"labels/LOCKED.LAB", Small()}, {"labels/OPEN.LAB", Small()}},
       {{"labels/LOCKED.LAB", 0444}},
       " labels\nlabels\ny\nA..",
       std::nullopt,
       {{"LOCKED.LAB", kFailed + "Error loading ver 2.xx file."},
        {"OPEN.LAB", "Converted correctly."}},
       " 1 files converted.",
       {{"labels", {"LOCKED.LAB", "OPEN.BAK", "OPEN.LAB"}}},
       {{"labels/LOCKED.LAB", Small()}, {"labels/OPEN.BAK", Small()}}},

      {"target_directory_that_does_not_exist",
       {"old"},
       {{"old/ONE.LAB", Small()}, {"old/TWO.LAB", Small()}},
       {},
       " old\nmissing\nA..",
       std::nullopt,
       {{"ONE.LAB", kFailed + "Error saving new file."},
        {"TWO.LAB", kFailed + "Error saving new file."}},
       " 0 files converted.",
       {{"", {"old"}}, {"old", {"ONE.LAB", "TWO.LAB"}}},
       {{"old/ONE.LAB", Small()}}},

      // Trailing blanks count against the limit: the listed name is padded to 14.
      {"source_name_over_64_characters",
       {deepSource, "new"},
       {{deepSource + "/A.LAB", Small()}},
       {},
       " " + deepSource + "\nnew\nA.",
       std::nullopt,
       {{"A.LAB", kFailed + "Error loading ver 2.xx file."}},
       " 0 files converted.",
       {{"new", {}}},
       {{deepSource + "/A.LAB", Small()}}},

      {"target_name_over_64_characters",
       {"old", deepTarget},
       {{"old/A.LAB", Small()}},
       {},
       " old\n" + deepTarget + "\nA.",
       std::nullopt,
       {{"A.LAB", kFailed + "Error saving new file."}},
       " 0 files converted.",
       {{deepTarget, {}}},
       {{"old/A.LAB", Small()}}},

      {"search_pattern_over_64_characters",
       {deeperSource},
       {{deeperSource + "/A.LAB", Small()}},
       {},
       " " + deeperSource + "\nnew\n",
       std::nullopt,
       {},
       "No label files found.",
       {},
       {{deeperSource + "/A.LAB", Small()}}},

      // A backup name that is taken in another letter case is taken all the same.
      {"backup_name_taken_in_lower_case",
       {"labels"},
       {{"labels/ONE.LAB", Small()}, {"labels/one.bak", "an earlier backup"}},
       {},
       " labels\nlabels\ny\nA.",
       std::nullopt,
       {{"ONE.LAB", kFailed + "Error making backup file."}},
       " 0 files converted.",
       {{"labels", {"ONE.LAB", "one.bak"}}},
       {{"labels/ONE.LAB", Small()}, {"labels/one.bak", "an earlier backup"}}},
  };
}

class Faults : public testing::TestWithParam<Case> {};

TEST_P(Faults, LoseNothing) {
  const Case& c = GetParam();
  TempTree tree;
  for (const auto& dir : c.dirs) std::filesystem::create_directories(tree.File(dir));
  for (const auto& [path, bytes] : c.files) tree.Write(path, bytes);
  for (const auto& [path, mode] : c.modes) std::filesystem::permissions(
      tree.File(path), static_cast<std::filesystem::perms>(mode));

  test::RunOptions options;
  options.fileSizeLimit = c.fileSizeLimit;
  const auto run = test::RunProgram(test::LabelconvBinary(), {}, tree.path(), c.input, options);

  EXPECT_EQ(run.exitCode, 0) << "signal " << run.signal << "\n" << run.err;
  EXPECT_EQ(run.err, "");
  for (const auto& [name, status] : c.statuses) {
    EXPECT_EQ(test::FinalStatus(run.out, name), status) << name << " in\n" << run.out;
  }
  EXPECT_EQ(LastLine(run.out), c.lastLine) << run.out;
  for (const auto& [dir, names] : c.listings) {
    EXPECT_EQ(tree.Names(dir), names) << "in directory \"" << dir << "\"";
  }
  for (const auto& [path, bytes] : c.contents) {
    const std::string actual = tree.Read(path);
    if (bytes.empty()) {
      EXPECT_EQ(actual.substr(0, kSignature.size()), kSignature) << path;
    } else {
      EXPECT_TRUE(actual == bytes) << path << " changed: " << actual.size() << " bytes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Faults, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
