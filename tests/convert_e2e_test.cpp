// `labelconv convert` as a script runs it: the real binary in a temporary directory,
// each case a tree of files, the arguments, and what must come out (standard output and
// error to the byte, the exit status, and every file of the tree afterwards, so that no
// partial file or temporary goes unseen).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"
#include "tools/examples.h"
#include "tools/version2_builder.h"

namespace {

using test::TempTree;
namespace fs = std::filesystem;

// Every file of a tree, by its path relative to the tree; a version 3 file's bytes are
// shown as kV3, so that cases can name them without spelling them out.
using Files = std::map<std::string, std::string>;
// Every version 3 file in a snapshot reads the same, so these maps show that a file was converted
// but not whether its contents are right. WritesWhatTheDialogueWrites compares the contents.
const std::string kV3 = "<version 3>";
// 23 bytes: 22 characters of text, the last one a blank, and the closing 0x1A. The buffer of
// RecursiveBeyondTheLongestPath has this length too and must change with it.
const std::string kSignature = std::string("Quillmartoven Ver III ") + '\x1a';

// Walks the tree and reads each regular file whole into a map sorted by path, so two snapshots
// compare equal whatever order the file system lists its entries in. With `raw` the bytes stay as
// they are, which tells two version 3 files apart; without it they become the marker.
Files Snapshot(const std::string& root, bool raw = false) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Directories leave no entry, so an empty one that was made or left over is not noticed by a
    // comparison. The walk does not go into symbolic links to directories either: behind the link
    // dst/sub to ../src, the files of src are not listed a second time.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // The range is cut to the bytes there are, so a file shorter than the signature, such as
    // "older" or an empty one, simply compares unequal and keeps its own bytes.
    if (!raw && bytes.compare(0, kSignature.size(), kSignature) == 0) bytes = kV3;
    files[fs::relative(entry.path(), root).string()] = bytes;
  }
  return files;
}

// The plain version 2 file that the cases expect to convert without complaint.
std::string Good(std::int16_t labels = 1) {
  return Version2Bytes(SampleVersion2(30, 3, labels, false));
}
// The field is changed after the sample is built, so this file differs from a sample of the same
// arguments in one header value only. The cases expect "Invalid Version 2.xx label file." for it,
// in a real run and in a dry run.
std::string Invalid() {
  auto file = SampleVersion2(30, 2, 1, false);
  file.header[v2LabelWidth] = 75;
  return Version2Bytes(file);
}

// A relative directory path of `length` characters, in components of at most 50.
std::string LongPath(std::size_t length) {
  std::string path;
  // Each component has a letter of its own, and the "/" counts towards the length. For 300 the
  // path grows to 50, 101, 152, 203 and 254 characters, and the sixth component fills up with 45
  // times "f". A length such as 51 would leave no room after the "/" and end in it.
  for (char c = 'a'; path.size() < length; ++c) {
    if (!path.empty()) path += '/';
    path += std::string(std::min<std::size_t>(50, length - path.size()), c);
  }
  return path;
}
// Its last "/" stands at index 254, so the cases cut there to name a directory "out" beside the
// deepest component. The same directory is reached from below as kLong + "/../out".
const std::string kLong = LongPath(300);

// One row of the table, filled in member by member in this order. The last three members have
// defaults, so most rows stop after `after`; a row that needs only `modes` or `asAnotherUser` must
// still write {} for `links` before them.
struct Case {
  const char* name;
  Files before;                         // every file of the tree at the start
  // Needed only for directories that hold no file at the start, since the parents of every file in
  // `before` are made anyway.
  std::vector<std::string> directories; // made first, with their parents
  std::vector<std::string> args;        // after "convert"
  // The rows expect 0 when every file converts, 1 when some file fails or no label file is found,
  // and 2 when the command line is refused or SOURCE or TARGET cannot be used.
  int exitCode;
  std::string out;
  std::string err;
  // Compared as a whole: a file missing here is as much a failure as one that should have been
  // written and was not. New files appear as kV3, old files and backups with their bytes.
  Files after;                          // every file of the tree at the end
  // Symbolic links made after the files: where each stands, and what it points to.
  std::vector<std::pair<std::string, std::string>> links = {};
  // Modes given to files and directories once the tree is made.
  std::vector<std::pair<std::string, mode_t>> modes = {};
  // Run by another user than root (nobody, who then owns the tree), for whom modes bind.
  bool asAnotherUser = false;
};

// googletest finds this by the argument's type and uses it to describe the parameter. Without it a
// struct like this one is printed as a dump of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The directory goes in front of each name so that the keys match the relative paths that Snapshot
// makes.
Files Examples(const std::string& directory) {
  Files files;
  for (const auto& [name, bytes] : ExampleFiles()) files[directory + "/" + name] = bytes;
  return files;
}

// Takes the first map by value, so the caller's copy stays as it was and can serve in several
// rows. A path that is in both maps gets the bytes from `more`.
Files With(Files files, const Files& more) {
  for (const auto& [path, bytes] : more) files[path] = bytes;
  return files;
}

// A function and not a constant table, because the rows are put together from file contents made
// at run time. Each row's name also becomes part of a test name, so it must be unique and consist
// of letters, digits and underscores.
std::vector<Case> Cases() {
  const std::string good = Good(), invalid = Invalid();
  const Files examples = Examples("examples");
  // Two examples with different contents are kept at hand for the rows where files of one name
  // stand at two levels: if one were written over the other, the bytes in `after` would tell.
  const std::string address = examples.at("examples/ADDRESS.LAB");
  const std::string badges = examples.at("examples/BADGES.LAB");
  const std::string seeHelp = " (see labelconv convert --help)\n";
  // Much longer than a DOS name of 8 and 3 characters, with blanks and parentheses in it. Its row
  // expects the new file to carry exactly this name, neither shortened nor changed.
  const std::string longName =
      "addresses of every customer we wrote to in the spring of 2024 (final).lab";
  // The expected output has a line for each file, in the order of the names with capitals first,
  // and then the number that succeeded. A failing file does not stop the others: in the first row
  // BROKEN.LAB makes the status 1 while the other three convert. With -q the lines of successes
  // go, but the failures and the total stay.
  return {
      {"directory_into_another", examples, {"out"}, {"examples", "out"}, 1,
       "ADDRESS.LAB: Converted correctly.\n"
       "BADGES.LAB: Converted correctly.\n"
       "BROKEN.LAB: Conversion failed. Invalid Version 2.xx label file.\n"
       "SHIPPING.LAB: Converted correctly.\n"
       " 3 files converted.\n",
       "",
       With(examples, {{"out/ADDRESS.LAB", kV3}, {"out/BADGES.LAB", kV3}, {"out/SHIPPING.LAB", kV3}})},

      {"every_file_converted", {{"old/ONE.LAB", good}, {"old/two.lab", good}}, {"old", "new"},
       {"old", "new"}, 0,
       "ONE.LAB: Converted correctly.\ntwo.lab: Converted correctly.\n 2 files converted.\n", "",
       {{"old/ONE.LAB", good}, {"old/two.lab", good}, {"new/ONE.LAB", kV3}, {"new/two.lab", kV3}}},

      {"one_file_into_a_directory", {{"old/ONE.LAB", good}}, {"old", "new"},
       {"old/ONE.LAB", "new"}, 0, "old/ONE.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"old/ONE.LAB", good}, {"new/ONE.LAB", kV3}}},

      {"one_file_into_a_name", {{"old/ONE.LAB", good}, {"new/taken.lab", "older"}}, {"old", "new"},
       {"old/ONE.LAB", "new/taken.lab"}, 0,
       "old/ONE.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"old/ONE.LAB", good}, {"new/taken.lab", kV3}}},

      {"one_file_of_any_name", {{"old/" + longName, good}}, {"old", "new"},
       {"old/" + longName, "new"}, 0,
       "old/" + longName + ": Converted correctly.\n 1 files converted.\n", "",
       {{"old/" + longName, good}, {"new/" + longName, kV3}}},

      {"one_file_in_place", {{"old/may.lab", good}}, {"old"}, {"old/may.lab"}, 0,
       "old/may.lab: Converted correctly.\n 1 files converted.\n", "",
       {{"old/may.BAK", good}, {"old/may.lab", kV3}}},

      {"one_file_into_its_own_directory", {{"old/ONE.LAB", good}}, {"old"}, {"old/ONE.LAB", "./old/"},
       0, "old/ONE.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"old/ONE.BAK", good}, {"old/ONE.LAB", kV3}}},

      {"in_place_with_backups", {{"labels/ONE.LAB", good}, {"labels/TWO.LAB", invalid}},
       {"labels"}, {"labels"}, 1,
       "ONE.LAB: Converted correctly.\n"
       "TWO.LAB: Conversion failed. Invalid Version 2.xx label file.\n"
       " 1 files converted.\n",
       "", {{"labels/ONE.BAK", good}, {"labels/ONE.LAB", kV3}, {"labels/TWO.LAB", invalid}}},

      {"in_place_without_backups", {{"labels/ONE.LAB", good}}, {"labels"},
       {"--no-backup", "labels"}, 0, "ONE.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"labels/ONE.LAB", kV3}}},

      {"the_same_directory_spelled_another_way", {{"labels/ONE.LAB", good}}, {"labels", "other"},
       {"labels", "other/../labels/"}, 0, "ONE.LAB: Converted correctly.\n 1 files converted.\n",
       "", {{"labels/ONE.BAK", good}, {"labels/ONE.LAB", kV3}}},

      {"an_existing_backup_is_never_overwritten",
       {{"labels/ONE.LAB", good}, {"labels/one.bak", "earlier"}, {"labels/TWO.LAB", good}},
       {"labels"}, {"labels"}, 1,
       "ONE.LAB: Conversion failed. Error making backup file.\n"
       "TWO.LAB: Converted correctly.\n"
       " 1 files converted.\n",
       "",
       {{"labels/ONE.LAB", good}, {"labels/one.bak", "earlier"}, {"labels/TWO.BAK", good},
        {"labels/TWO.LAB", kV3}}},

      {"dry_run_in_place",
       {{"labels/ONE.LAB", good}, {"labels/ONE.BAK", "earlier"}, {"labels/TWO.LAB", good},
        {"labels/BAD.LAB", invalid}},
       {"labels"}, {"-n", "labels"}, 1,
       "BAD.LAB: Conversion would fail. Invalid Version 2.xx label file.\n"
       "ONE.LAB: Conversion would fail. Error making backup file.\n"
       "TWO.LAB: Would be converted.\n"
       " 1 files would be converted.\n",
       "",
       {{"labels/ONE.LAB", good}, {"labels/ONE.BAK", "earlier"}, {"labels/TWO.LAB", good},
        {"labels/BAD.LAB", invalid}}},

      {"dry_run_recursive_into_another", {{"old/A.LAB", good}, {"old/sub/B.LAB", good}},
       {"old", "old/sub", "new"}, {"--dry-run", "--recursive", "old", "new"}, 0,
       "A.LAB: Would be converted.\nsub/B.LAB: Would be converted.\n 2 files would be converted.\n",
       "", {{"old/A.LAB", good}, {"old/sub/B.LAB", good}}},

      {"recursive_with_a_failing_file_deep_inside",
       {{"src/A.LAB", good}, {"src/sub/B.LAB", good}, {"src/sub/deeper/C.LAB", invalid},
        {"src/sub/deeper/D.LAB", good}, {"src/empty/README.TXT", "no labels here"}},
       {"src", "src/empty", "src/sub", "src/sub/deeper", "dst"}, {"-r", "src", "dst"}, 1,
       "A.LAB: Converted correctly.\n"
       "sub/B.LAB: Converted correctly.\n"
       "sub/deeper/C.LAB: Conversion failed. Invalid Version 2.xx label file.\n"
       "sub/deeper/D.LAB: Converted correctly.\n"
       " 3 files converted.\n",
       "",
       {{"src/A.LAB", good}, {"src/sub/B.LAB", good}, {"src/sub/deeper/C.LAB", invalid},
        {"src/sub/deeper/D.LAB", good}, {"src/empty/README.TXT", "no labels here"},
        {"dst/A.LAB", kV3}, {"dst/sub/B.LAB", kV3}, {"dst/sub/deeper/D.LAB", kV3}}},

      {"recursive_in_place", {{"tree/A.LAB", good}, {"tree/x/B.LAB", good}}, {"tree", "tree/x"},
       {"-r", "tree"}, 0, "A.LAB: Converted correctly.\nx/B.LAB: Converted correctly.\n 2 files converted.\n",
       "",
       {{"tree/A.BAK", good}, {"tree/A.LAB", kV3}, {"tree/x/B.BAK", good}, {"tree/x/B.LAB", kV3}}},

      {"recursive_into_a_target_inside_the_source", {{"src/A.LAB", good}}, {"src", "src/out"},
       {"-r", "src", "src/out"}, 0, "A.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"src/A.LAB", good}, {"src/out/A.LAB", kV3}}},

      {"quiet_shows_only_failures", examples, {"examples", "out"}, {"-q", "examples", "out"}, 1,
       "BROKEN.LAB: Conversion failed. Invalid Version 2.xx label file.\n 3 files converted.\n",
       "",
       With(examples, {{"out/ADDRESS.LAB", kV3}, {"out/BADGES.LAB", kV3}, {"out/SHIPPING.LAB", kV3}})},

      {"no_label_files", {{"old/README.TXT", "text"}}, {"old", "new"}, {"old", "new"}, 1,
       "No label files found.\n", "", {{"old/README.TXT", "text"}}},

      {"path_of_300_characters", {{kLong + "/ONE.LAB", good}},
       {kLong.substr(0, kLong.rfind('/')) + "/out"}, {kLong, kLong + "/../out"}, 0,
       "ONE.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{kLong + "/ONE.LAB", good}, {kLong.substr(0, kLong.rfind('/')) + "/out/ONE.LAB", kV3}}},

      {"one_file_at_the_end_of_300_characters", {{kLong + "/ONE.LAB", good}}, {}, {kLong + "/ONE.LAB"}, 0,
       kLong + "/ONE.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{kLong + "/ONE.BAK", good}, {kLong + "/ONE.LAB", kV3}}},

      {"missing_source", {}, {"new"}, {"nowhere", "new"}, 2, "",
       "labelconv convert: nowhere: No such file or directory\n", {}},

      {"missing_target", {{"old/A.LAB", good}}, {"old"}, {"old", "nowhere"}, 2, "",
       "labelconv convert: nowhere: No such file or directory\n", {{"old/A.LAB", good}}},

      {"empty_source", {}, {"new"}, {"", "new"}, 2, "",
       "labelconv convert: '': No such file or directory\n", {}},

      {"empty_target", {{"old/A.LAB", good}}, {"old"}, {"old", ""}, 2, "",
       "labelconv convert: '': No such file or directory\n", {{"old/A.LAB", good}}},

      {"empty_target_of_one_file", {{"old/A.LAB", good}}, {"old"}, {"old/A.LAB", ""}, 2, "",
       "labelconv convert: '': No such file or directory\n", {{"old/A.LAB", good}}},

      {"target_that_is_a_file", {{"old/A.LAB", good}, {"new.txt", "a file"}}, {"old"},
       {"old", "new.txt"}, 2, "", "labelconv convert: new.txt: Not a directory\n",
       {{"old/A.LAB", good}, {"new.txt", "a file"}}},

      {"target_name_in_a_missing_directory", {{"old/A.LAB", good}}, {"old"},
       {"old/A.LAB", "nowhere/A.LAB"}, 2, "",
       "labelconv convert: nowhere/A.LAB: No such file or directory\n", {{"old/A.LAB", good}}},

      {"source_that_is_no_file", {}, {}, {"/dev/null"}, 2, "",
       "labelconv convert: /dev/null: not a directory or a regular file\n", {}},

      {"unknown_option", {{"old/A.LAB", good}}, {"old"}, {"--frobnicate", "old"}, 2, "",
       "labelconv convert: unknown option '--frobnicate' (see labelconv convert --help)\n",
       {{"old/A.LAB", good}}},

      {"unknown_short_option", {{"old/A.LAB", good}}, {"old"}, {"-nx", "old"}, 2, "",
       "labelconv convert: unknown option '-x' (see labelconv convert --help)\n",
       {{"old/A.LAB", good}}},

      {"no_source", {}, {}, {}, 2, "", "labelconv convert: no SOURCE given (see labelconv convert --help)\n",
       {}},

      {"three_operands", {{"old/A.LAB", good}}, {"old", "new"}, {"old", "new", "more"}, 2, "",
       "labelconv convert: unexpected argument 'more' (see labelconv convert --help)\n",
       {{"old/A.LAB", good}}},

      // Names as they are printed: every control character as "?".
      {"names_with_control_characters", {{"src/x\x1b[31mRED\nfake/A.LAB", good}},
       {"src/x\x1b[31mRED\nfake", "dst"}, {"-r", "src", "dst"}, 0,
       "x?[31mRED?fake/A.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"src/x\x1b[31mRED\nfake/A.LAB", good}, {"dst/x\x1b[31mRED\nfake/A.LAB", kV3}}},

      {"a_missing_source_named_with_control_characters", {}, {"new"}, {"no\x1b]0;where\a", "new"},
       2, "", "labelconv convert: no?]0;where?: No such file or directory\n", {}},

      {"an_argument_with_a_c1_control", {{"old/A.LAB", good}}, {"old", "new"},
       {"old", "new", "more\xc2\x9b" "2J\x9b"}, 2, "",
       "labelconv convert: unexpected argument 'more?2J?'" + seeHelp, {{"old/A.LAB", good}}},

      {"an_argument_to_an_option_that_takes_none", {{"old/A.LAB", good}}, {"old"},
       {"--dry-run=1", "old"}, 2, "",
       "labelconv convert: option '--dry-run' takes no argument" + seeHelp, {{"old/A.LAB", good}}},

      {"an_argument_to_an_abbreviated_option", {{"old/A.LAB", good}}, {"old"},
       {"--no-b=yes", "old"}, 2, "",
       "labelconv convert: option '--no-backup' takes no argument" + seeHelp, {{"old/A.LAB", good}}},

      // A TARGET typed with a "/" at its end is named with one "/" before the names below
      // it.
      {"a_target_level_that_cannot_be_made", {{"src/sub/B.LAB", good}, {"dst/sub", "a file"}},
       {"src/sub", "dst"}, {"-r", "src", "dst/"}, 1,
       "sub/B.LAB: Conversion failed. Error saving new file.\n 0 files converted.\n",
       "labelconv convert: dst/sub: Not a directory\n",
       {{"src/sub/B.LAB", good}, {"dst/sub", "a file"}}},

      // Where names differ by case, another spelling is another file or directory: nothing
      // is taken for converting in place.
      {"another_spelling_is_another_file", {{"old/A.LAB", good}}, {"old"}, {"old/A.LAB", "old/a.lab"},
       0, "old/A.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"old/A.LAB", good}, {"old/a.lab", kV3}}},

      {"another_spelling_is_another_directory", {{"old/sub/A.LAB", good}}, {"old/sub", "old/SUB"},
       {"old/sub", "old/SUB"}, 0, "A.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"old/sub/A.LAB", good}, {"old/SUB/A.LAB", kV3}}},

      // Below a TARGET that holds SOURCE, the level of ov/a/a would write into ov/a, over
      // the version 2 file there.
      {"recursive_into_a_target_that_holds_the_source",
       {{"ov/a/F.LAB", address}, {"ov/a/a/F.LAB", badges}}, {"ov/a/a"}, {"-r", "ov/a", "ov"}, 2, "",
       "labelconv convert: ov/a: inside TARGET ov: a recursive run would write into the "
       "directories it converts\n",
       {{"ov/a/F.LAB", address}, {"ov/a/a/F.LAB", badges}}},

      {"recursive_into_a_target_that_holds_the_source_spelled_another_way",
       {{"ov/a/F.LAB", address}, {"ov/a/a/F.LAB", badges}}, {"ov/a/a"}, {"-r", "ov/a", "ov/a/a/../.."},
       2, "",
       "labelconv convert: ov/a: inside TARGET ov/a/a/../..: a recursive run would write into the "
       "directories it converts\n",
       {{"ov/a/F.LAB", address}, {"ov/a/a/F.LAB", badges}}},

      {"into_the_parent_without_recursion", {{"ov/a/F.LAB", address}, {"ov/a/a/F.LAB", badges}},
       {"ov/a/a"}, {"ov/a", "ov"}, 0, "F.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"ov/a/F.LAB", address}, {"ov/a/a/F.LAB", badges}, {"ov/F.LAB", kV3}}},

      // A link in the target tree that leads back into the source tree: the level behind
      // it is not written, and src/F.LAB keeps its bytes.
      {"recursive_into_a_link_back_into_the_source", {{"src/F.LAB", address}, {"src/sub/F.LAB", badges}},
       {"src/sub", "dst"}, {"-r", "src", "dst"}, 1,
       "F.LAB: Converted correctly.\nsub/F.LAB: Conversion failed. Error saving new file.\n"
       " 1 files converted.\n",
       "labelconv convert: dst/sub: a directory this run converts; nothing is written there\n",
       {{"src/F.LAB", address}, {"src/sub/F.LAB", badges}, {"dst/F.LAB", kV3}},
       {{"dst/sub", "../src"}}},

      // A dry run foresees what the real run meets: two files whose backups take one name
      // in two letter cases, and directories that may not be written.
      {"case_twins_take_one_backup_name", {{"labels/A.LAB", good}, {"labels/a.lab", good}}, {"labels"},
       {"labels"}, 1,
       "A.LAB: Converted correctly.\na.lab: Conversion failed. Error making backup file.\n"
       " 1 files converted.\n",
       "", {{"labels/A.BAK", good}, {"labels/A.LAB", kV3}, {"labels/a.lab", good}}},

      {"dry_run_case_twins_take_one_backup_name", {{"labels/A.LAB", good}, {"labels/a.lab", good}},
       {"labels"}, {"-n", "labels"}, 1,
       "A.LAB: Would be converted.\na.lab: Conversion would fail. Error making backup file.\n"
       " 1 files would be converted.\n",
       "", {{"labels/A.LAB", good}, {"labels/a.lab", good}}},

      {"in_place_where_it_may_not_write", {{"labels/A.LAB", good}}, {"labels"}, {"labels"}, 1,
       "A.LAB: Conversion failed. Error making backup file.\n 0 files converted.\n", "",
       {{"labels/A.LAB", good}}, {}, {{"labels", 0555}}, true},

      {"dry_run_in_place_where_it_may_not_write", {{"labels/A.LAB", good}}, {"labels"},
       {"-n", "labels"}, 1,
       "A.LAB: Conversion would fail. Error making backup file.\n 0 files would be converted.\n", "",
       {{"labels/A.LAB", good}}, {}, {{"labels", 0555}}, true},

      {"dry_run_without_backups_where_it_may_not_write", {{"labels/A.LAB", good}}, {"labels"},
       {"-n", "--no-backup", "labels"}, 1,
       "A.LAB: Conversion would fail. Error saving new file.\n 0 files would be converted.\n", "",
       {{"labels/A.LAB", good}}, {}, {{"labels", 0555}}, true},

      {"recursive_into_a_target_it_may_not_write", {{"src/A.LAB", good}, {"src/sub/B.LAB", good}},
       {"src/sub", "dst"}, {"-r", "src", "dst"}, 1,
       "A.LAB: Conversion failed. Error saving new file.\n"
       "sub/B.LAB: Conversion failed. Error saving new file.\n 0 files converted.\n",
       "labelconv convert: dst/sub: Permission denied\n",
       {{"src/A.LAB", good}, {"src/sub/B.LAB", good}}, {}, {{"dst", 0555}}, true},

      {"dry_run_recursive_into_a_target_it_may_not_write", {{"src/A.LAB", good}, {"src/sub/B.LAB", good}},
       {"src/sub", "dst"}, {"-n", "-r", "src", "dst"}, 1,
       "A.LAB: Conversion would fail. Error saving new file.\n"
       "sub/B.LAB: Conversion would fail. Error saving new file.\n 0 files would be converted.\n",
       "labelconv convert: dst/sub: Permission denied\n",
       {{"src/A.LAB", good}, {"src/sub/B.LAB", good}}, {}, {{"dst", 0555}}, true},

      // A directory that may be searched but not read still reaches a file named in it.
      {"a_file_in_a_directory_that_may_only_be_searched", {{"locked/F.LAB", good}}, {"locked", "out"},
       {"locked/F.LAB", "out"}, 0, "locked/F.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"locked/F.LAB", good}, {"out/F.LAB", kV3}}, {}, {{"locked", 0111}}, true},

      {"a_source_directory_that_may_only_be_searched", {{"locked/F.LAB", good}}, {"locked", "out"},
       {"locked", "out"}, 2, "", "labelconv convert: locked: Permission denied\n",
       {{"locked/F.LAB", good}}, {}, {{"locked", 0111}}, true},

      // The old file is only read and renamed, so one without write permission converts;
      // only replacing it in place is refused, as a read-only file is never replaced.
      {"a_read_only_file_into_a_target", {{"src/A.LAB", good}}, {"src", "out"}, {"src", "out"}, 0,
       "A.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"src/A.LAB", good}, {"out/A.LAB", kV3}}, {}, {{"src/A.LAB", 0444}}, true},
      {"a_read_only_file_in_place_with_backups", {{"labels/A.LAB", good}}, {"labels"}, {"labels"}, 0,
       "A.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"labels/A.BAK", good}, {"labels/A.LAB", kV3}}, {}, {{"labels/A.LAB", 0444}}, true},
      {"a_read_only_file_in_place_without_backups", {{"labels/A.LAB", good}}, {"labels"},
       {"--no-backup", "labels"}, 1,
       "A.LAB: Conversion failed. Error saving new file.\n 0 files converted.\n", "",
       {{"labels/A.LAB", good}}, {}, {{"labels/A.LAB", 0444}}, true},

      {"examples_in_place_keep_their_bytes_as_backups", {{"examples/ADDRESS.LAB", address}},
       {"examples"}, {"examples/ADDRESS.LAB"}, 0,
       "examples/ADDRESS.LAB: Converted correctly.\n 1 files converted.\n", "",
       {{"examples/ADDRESS.BAK", address}, {"examples/ADDRESS.LAB", kV3}}},
  };
}

// Carries nothing but the parameter. The table's tests run under the suite name Cases/Convert, so
// the plain TEST(Convert, ...) tests below can share the word without sharing this fixture.
class Convert : public testing::TestWithParam<Case> {};

// Builds the row's tree, runs the program in it and compares the result. The order of the set-up
// matters: directories, files, links, the raw snapshot, the owner and last the modes, because a
// mode such as 0555 or 0111 could hinder each of the steps before it.
TEST_P(Convert, OutputStatusAndFiles) {
  const Case& c = GetParam();
  TempTree tree;
  for (const auto& directory : c.directories) fs::create_directories(tree.File(directory));
  for (const auto& [path, bytes] : c.before) {
    // Some rows list no directories at all, such as the single file at the end of 300 characters,
    // and rely on this.
    fs::create_directories(fs::path(tree.File(path)).parent_path());
    tree.Write(path, bytes);
  }
  // The target is stored as written and resolved from where the link stands: "../src" at dst/sub
  // leads from dst to src. The directory that holds the link must exist by now.
  for (const auto& [path, target] : c.links) fs::create_directory_symlink(target, tree.File(path));
  // Taken before the modes are set, while every directory can still be listed and every file read.
  // It is used only for rows that must leave the tree untouched.
  const Files rawBefore = Snapshot(tree.path(), true);
  test::RunOptions options;
  if (c.asAnotherUser) {
    constexpr unsigned kNobody = 65534;
    // Only root can give files away, and only root needs to: permission bits do not hold root
    // back. Once the tree belongs to the other user, the owner's bits of each mode decide what the
    // program may do, and directories such as "out" remain writable for it.
    if (geteuid() == 0) {
      // The walk below yields what is inside the tree but not its top directory, so that one is
      // handed over separately. lchown changes a link itself and not what it points to.
      ASSERT_EQ(lchown(tree.path().c_str(), kNobody, kNobody), 0);
      for (const auto& entry : fs::recursive_directory_iterator(tree.path())) {
        ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
      }
    }
    options.user = kNobody;
  }
  // Comes after the change of owner and after all files are in place. The directory with mode
  // 0111, for example, could no longer be listed by an ordinary user.
  for (const auto& [path, mode] : c.modes) ASSERT_EQ(chmod(tree.File(path).c_str(), mode), 0);

  std::vector<std::string> args = {"convert"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const auto run = test::RunProgram(test::LabelconvBinary(), args, tree.path(), "", options);
  // Opens the directories again before the snapshot below, which has to list them and read their
  // files. This happens before the first check, so a failed expectation does not leave them
  // locked.
  for (const auto& [path, mode] : c.modes) chmod(tree.File(path).c_str(), 0755);

  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  // One comparison finds missing files, changed files and leftovers alike, for instance a backup
  // that should not exist or a temporary under any name.
  EXPECT_EQ(Snapshot(tree.path()), c.after);
  // A dry run, a refused command line and an unusable SOURCE or TARGET write nothing.
  const bool writesNothing =
      c.exitCode == 2 ||
      std::find_if(c.args.begin(), c.args.end(), [](const std::string& a) {
        // Only these two spellings need to be known here. Rows that give the option in another
        // form, such as "-nx" or "--dry-run=1", expect status 2 and are covered by the first
        // condition.
        return a == "-n" || a == "--dry-run";
      }) != c.args.end();
  if (writesNothing) {
    // Raw bytes on both sides, since the marker would hide one version 3 file being replaced by
    // another.
    EXPECT_EQ(Snapshot(tree.path(), true), rawBefore) << "the tree changed";
  }
}

// Uses the row's name in place of a running number, so a single case can be picked with a test
// filter and keeps its name when rows are added.
INSTANTIATE_TEST_SUITE_P(Cases, Convert, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The version 3 files are the dialogue's own, byte for byte.
TEST(Convert, WritesWhatTheDialogueWrites) {
  TempTree tree;
  tree.MakeDir("examples");
  tree.MakeDir("out");
  for (const auto& [name, bytes] : ExampleFiles()) tree.Write("examples/" + name, bytes);
  const auto run = test::RunProgram(test::LabelconvBinary(), {"convert", "examples", "out"},
                                    tree.path(), "");
  // Status 1 is the right outcome here: BROKEN.LAB among the examples is refused while the others
  // are converted. It is also why the loop below names three files and not all the examples.
  ASSERT_EQ(run.exitCode, 1) << run.err;
  for (const char* name : {"ADDRESS.LAB", "BADGES.LAB", "SHIPPING.LAB"}) {
    // The expected files lie under a directory that the build passes in as a string literal. One
    // that cannot be opened reads as empty, so it fails the comparison with a converted file
    // instead of being passed over.
    std::ifstream golden(std::string(LABELCONV_TRANSCRIPTS) + "/converted/" + name, std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(golden), {}};
    EXPECT_EQ(tree.Read(std::string("out/") + name), expected) << name;
  }
}

// Names as the dialogue shows them under a UTF-8 locale (this program runs under one), and
// a name the file services cannot spell refused in one line.
TEST(Convert, NamesInUtf8) {
  TempTree tree;
  tree.MakeDir("old");
  tree.MakeDir("new");
  tree.Write("old/\xc3\x84RGER.LAB", Good());  // Ä is code page 437's 0x8E
  // Stands beside the other file so that the run over the directory meets it as well.
  tree.Write("old/\xd0\xb0\xd0\xb4.lab", Good());  // Cyrillic: no code page 437 spelling
  const auto run = test::RunProgram(test::LabelconvBinary(), {"convert", "old", "new"}, tree.path(), "");
  // In a run over the whole directory the Cyrillic name is passed over: it gets no line, is not
  // counted and does not change the status. Only when it is named on the command line, as below,
  // does it become an error with status 2.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "\xc3\x84RGER.LAB: Converted correctly.\n 1 files converted.\n");
  EXPECT_TRUE(tree.Exists("new/\xc3\x84RGER.LAB"));

  const auto refused = test::RunProgram(test::LabelconvBinary(),
                                        {"convert", "old/\xd0\xb0\xd0\xb4.lab", "new"}, tree.path(), "");
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "labelconv convert: old/\xd0\xb0\xd0\xb4.lab: the name has no code page 437 spelling\n");
}

// Standard output that cannot be written is an error of its own: one line on standard
// error and status 1, the files converted all the same.
TEST(Convert, StandardOutputThatFails) {
  // Linux offers /dev/full, where every write fails as on a disk with no room left. Where it is
  // missing the whole test is skipped, including the rows that only close standard output.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* name;
    // With "sh -c", the first argument after the command text becomes $0, so the program's path
    // needs no quoting of its own. `exec` puts the program in the shell's place, and the status
    // seen is the program's.
    std::string command;  // run by sh -c, with $0 the program
    int exitCode;
    std::string err;
    // False for the commands that only print; they must leave the old file as it was and make no
    // new one.
    bool converts;
  };
  // ">&-" starts the program with no descriptor 1 at all, so its writes fail with "Bad file
  // descriptor" and not with a lack of room. No file that the program opens itself may end up
  // taking the report in its place.
  const Case cases[] = {
      {"a full disk", "exec \"$0\" convert old new >/dev/full", 1,
       "labelconv convert: standard output: No space left on device\n", true},
      {"closed", "exec \"$0\" convert old new >&-", 1,
       "labelconv convert: standard output: Bad file descriptor\n", true},
      {"closed, in place", "exec \"$0\" convert old >&-", 1,
       "labelconv convert: standard output: Bad file descriptor\n", true},
      {"help onto a full disk", "exec \"$0\" convert --help >/dev/full", 1,
       "labelconv convert: standard output: No space left on device\n", false},
      {"the version onto a full disk", "exec \"$0\" --version >/dev/full", 1,
       "labelconv: standard output: No space left on device\n", false},
      // Every command in the same words.
      {"show onto a full disk", "exec \"$0\" show old/A.LAB >/dev/full", 1,
       "labelconv show: standard output: No space left on device\n", false},
      {"show as CSV onto a full disk", "exec \"$0\" show --csv old/A.LAB >/dev/full", 1,
       "labelconv show: standard output: No space left on device\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.MakeDir("old");
    tree.MakeDir("new");
    const std::string good = Good();
    tree.Write("old/A.LAB", good);
    const auto run = test::RunProgram("/bin/sh", {"-c", c.command, test::LabelconvBinary()},
                                      tree.path(), "");
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, c.err);
    // Tells the one row that converts in place from the others: only there does the redirection
    // follow "old " directly. The rest have "old new >" or "old/A.LAB >", and for the converting
    // ones among them the result is in "new".
    const Files converted = c.command.find("old >") != std::string::npos
                                ? Files{{"old/A.BAK", good}, {"old/A.LAB", kV3}}
                                : Files{{"old/A.LAB", good}, {"new/A.LAB", kV3}};
    const Files untouched = {{"old/A.LAB", good}};
    EXPECT_EQ(Snapshot(tree.path()), c.converts ? converted : untouched);
  }
}

// A reader of standard output that is gone (`convert SRC OUT | head -1` once head has
// its line) stops no conversion: every file is converted, standard error says once that
// standard output takes no more, and the status is 1.
TEST(Convert, AReaderThatIsGoneStopsNoConversion) {
  // In the first row 300 files make a report of about 9,200 bytes (lines of 29 to 31 bytes each),
  // in the quiet row only the total is left. The missing reader is thus met both with much output
  // and with hardly any.
  constexpr int kFiles = 300;
  const std::string good = Good();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // The directory where the version 3 files must appear, with its "/", so that it can be put
    // straight in front of a name.
    std::string convertedIn;
  };
  const Case cases[] = {
      {"into a directory", {"convert", "old", "new"}, "new/"},
      {"in place, quietly", {"convert", "-q", "--no-backup", "old"}, "old/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.MakeDir("old");
    tree.MakeDir("new");
    Files expected;
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "F" + std::to_string(i) + ".LAB";
      tree.Write("old/" + name, good);
      // Into another directory the old files stay where they are. In place without backups the new
      // file takes the old one's name, so there is only one entry for each name.
      if (c.convertedIn == "new/") expected["old/" + name] = good;
      expected[c.convertedIn + name] = kV3;
    }
    test::RunOptions readerGone;
    readerGone.outputReaderGone = true;
    const auto run = test::RunProgram(test::LabelconvBinary(), c.args, tree.path(), "", readerGone);
    // Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. No
    // signal here, together with the message below, shows that the program lives through it and
    // sees the failed write as an error.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 1);
    // Compared whole, so a second message, for instance one for each line that could not be
    // written, would fail here.
    EXPECT_EQ(run.err, "labelconv convert: standard output: Broken pipe\n");
    EXPECT_EQ(Snapshot(tree.path()), expected);
  }
}

// --keep-date gives every new file its old file's modification time, in place (where the
// old one becomes the backup) and into another directory, one file or a tree; without
// it a new file is dated when it was written.
TEST(Convert, KeepDate) {
  // The part below a second is not zero on purpose: a date carried over in whole seconds only
  // would be caught by the check of tv_nsec.
  const timespec old = {1'000'000'000, 123'456'789};  // September 2001
  // When stat fails, the zeroed struct gives a time of 1970, which is neither the old date nor
  // later than it. A missing file therefore fails the comparisons below too.
  const auto modified = [](const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mtim;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> newFiles;
    bool kept;
  };
  const Case cases[] = {
      {"a directory into another", {"--keep-date", "old", "new"}, {"new/A.LAB"}, true},
      {"a tree into another", {"-r", "--keep-date", "old", "new"}, {"new/A.LAB", "new/s/B.LAB"}, true},
      {"in place", {"--keep-date", "old"}, {"old/A.LAB"}, true},
      {"in place without backups", {"--keep-date", "--no-backup", "old"}, {"old/A.LAB"}, true},
      {"one file to a new name", {"--keep-date", "old/A.LAB", "new/C.LAB"}, {"new/C.LAB"}, true},
      {"one file into a directory", {"--keep-date", "old/A.LAB", "new"}, {"new/A.LAB"}, true},
      {"without the option", {"-r", "old", "new"}, {"new/A.LAB", "new/s/B.LAB"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    fs::create_directories(tree.File("old/s"));
    tree.MakeDir("new");
    tree.Write("old/A.LAB", Good());
    tree.Write("old/s/B.LAB", Good());
    for (const char* file : {"old/A.LAB", "old/s/B.LAB"}) {
      // utimensat takes the access time first and the modification time second; both are set. It
      // has to follow the writing of the files, which would give them the present time again.
      const timespec times[2] = {old, old};
      ASSERT_EQ(utimensat(AT_FDCWD, tree.File(file).c_str(), times, 0), 0);
    }
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = test::RunProgram(test::LabelconvBinary(), args, tree.path(), "");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& file : c.newFiles) {
      SCOPED_TRACE(file);
      EXPECT_EQ(tree.Read(file).substr(0, 14), kSignature.substr(0, 14));
      const timespec got = modified(tree.File(file));
      if (c.kept) {
        EXPECT_EQ(got.tv_sec, old.tv_sec);
        EXPECT_EQ(got.tv_nsec, old.tv_nsec);
      } else {
        // A file written now lies many years after the old date, so a distance of one year is
        // enough. This avoids comparing with the clock, which may differ a little from the file
        // system's time.
        EXPECT_GT(got.tv_sec, old.tv_sec + 3600 * 24 * 365);
      }
    }
  }
}

// Directories nested deeper than a path the system takes in one piece (4096 bytes) are
// reached through the directory handles the command holds.
TEST(Convert, RecursiveBeyondTheLongestPath) {
  TempTree tree;
  tree.MakeDir("src");
  tree.MakeDir("dst");
  // 200 bytes is within the 255 that Linux file systems commonly allow for one name, so only the
  // whole path is too long and no single component.
  const std::string component(200, 'd');
  constexpr int kDepth = 25;  // 25 x 201 bytes: over 5,000
  // Made and later removed step by step, one level at a time.
  const int top = open(tree.File("src").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(top, 0);
  // A duplicate, because the loop closes `at` in every round while `top` has to stay open until
  // the end.
  int at = dup(top);
  for (int level = 0; level < kDepth; ++level) {
    // Each level is made relative to the handle of the one above, so no call ever gets a path
    // longer than one component. A single path to the bottom would be refused for its length.
    ASSERT_EQ(mkdirat(at, component.c_str(), 0755), 0);
    const int next = openat(at, component.c_str(), O_RDONLY | O_DIRECTORY);
    close(at);
    at = next;
  }
  const std::string bytes = Good();
  const int file = openat(at, "DEEP.LAB", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(file);
  close(at);

  const auto run = test::RunProgram(test::LabelconvBinary(), {"convert", "-r", "src", "dst"},
                                    tree.path(), "");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Although no system call could take this path in one piece, the report must print it in full:
  // 25 times 201 bytes before the file's name.
  std::string relative;
  for (int level = 0; level < kDepth; ++level) relative += component + "/";
  EXPECT_EQ(run.out, relative + "DEEP.LAB: Converted correctly.\n 1 files converted.\n");

  // The new file stands at the same depth under dst; then both chains go, deepest first.
  for (const char* root : {"dst", "src"}) {
    // The handles of all levels stay open this time, since the way back up needs the parent of
    // each directory. If a level is missing the loop stops with -1 at the end of the chain, and
    // the assertion below names the tree.
    std::vector<int> chain = {open(tree.File(root).c_str(), O_RDONLY | O_DIRECTORY)};
    for (int level = 0; level < kDepth && chain.back() >= 0; ++level) {
      chain.push_back(openat(chain.back(), component.c_str(), O_RDONLY | O_DIRECTORY));
    }
    ASSERT_GE(chain.back(), 0) << root << " is not as deep as expected";
    char head[23] = {};
    const int converted = openat(chain.back(), "DEEP.LAB", O_RDONLY);
    // Done for both trees: under src it shows that the old file is still there after the run,
    // under dst that the new one has at least a whole signature.
    EXPECT_EQ(read(converted, head, sizeof head), static_cast<ssize_t>(sizeof head)) << root;
    close(converted);
    if (std::string(root) == "dst") {
      EXPECT_EQ(std::string(head, 23), kSignature);
    }
    // The file goes first, because a directory can be removed only when it is empty.
    unlinkat(chain.back(), "DEEP.LAB", 0);
    for (int level = kDepth; level > 0; --level) {
      close(chain[level]);
      // Each directory is removed by its name from the handle of its parent, from chain[24] up to
      // chain[0]. Only the empty dst and src are left to the temporary tree.
      unlinkat(chain[level - 1], component.c_str(), AT_REMOVEDIR);
    }
    close(chain[0]);
  }
  close(top);
}

// A child whose standard output is read line by line while it runs.
struct RunningChild {
  // Stays -1 when the child could not be started. The caller has to wait for the process and close
  // `out`; nothing here does so by itself.
  pid_t pid = -1;
  int out = -1;
};

// Starts the program with its output on a pipe and returns at once, whereas the tests above need
// only the finished result of a run. A directory that cannot be entered or a program that cannot
// be executed shows up as exit status 127 and not in the value returned.
RunningChild Start(const std::vector<std::string>& args, const std::string& cwd) {
  int pipeFds[2];
  // With O_CLOEXEC both ends of the pipe vanish from the child when the program starts. The copy
  // that dup2 makes as descriptor 1 does not inherit the flag and stays open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  const std::string program = test::LabelconvBinary();
  // execv wants pointers to non-const characters but does not change the text. The strings behind
  // them, `program` and `args`, outlive the call, and the list is complete before the fork, so the
  // child has nothing left to allocate.
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    // Only the child changes directory. The program is executed afterwards, so its path must be
    // absolute or hold from `cwd` as well.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    // _exit and not exit: the child is a copy of the test program and must neither run its exit
    // handlers nor write out its buffered output a second time.
    _exit(127);
  }
  // As long as the parent held this end open, reading would never come to an end of file, and
  // ReadAll would wait forever after the child is gone.
  close(pipeFds[1]);
  return {pid, pipeFds[0]};
}

// Reads until the child closes its output.
std::string ReadAll(int fd, std::string got) {
  // `got` holds what the caller has read already, and new bytes are added behind it, so the result
  // is the child's output from its beginning.
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, n);
    } else if (n == 0 || errno != EINTR) {
      // Reached at the end of the output and on every error but EINTR; an interrupted read is
      // tried again. After an error the text so far is returned without a sign of it.
      return got;
    }
  }
}

// SIGTERM while a tree of large files is being converted: the program stops at once,
// reports what it did, and dies of the signal; every file is either complete or not
// there at all, no temporary is left, and in place each old file is either its backup
// beside a complete new file, or back at its own name.
TEST(Convert, SigtermLeavesNothingPartial) {
  // Enough files that, with 600 labels in each, many should still be waiting when the signal
  // arrives. Numbering from 100 gives every name three digits, so the order by name is the order
  // by number.
  constexpr int kFiles = 60;
  const std::string large = Version2Bytes(SampleVersion2(74, 15, 600, true));
  struct Variant {
    const char* name;
    std::vector<std::string> args;
    bool inPlace;
  };
  const Variant variants[] = {
      {"into another directory", {"convert", "old", "new"}, false},
      {"in place with backups", {"convert", "old"}, true},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    TempTree tree;
    tree.MakeDir("old");
    tree.MakeDir("new");
    for (int n = 0; n < kFiles; ++n) tree.Write("old/F" + std::to_string(100 + n) + ".LAB", large);
    // The whole conversion once, for the bytes a complete file has.
    tree.MakeDir("whole");
    // Goes into a directory of its own, so it changes neither "old" nor "new", and the checks
    // below start from the same tree in both variants.
    const auto whole = test::RunProgram(test::LabelconvBinary(), {"convert", "old/F100.LAB", "whole"},
                                        tree.path(), "");
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const std::string complete = tree.Read("whole/F100.LAB");

    const RunningChild child = Start(v.args, tree.path());
    ASSERT_GT(child.pid, 0);
    // Once the first file is reported the rest are on their way.
    std::string out;
    // One byte at a time, so that nothing is waited for beyond the first line end and the signal
    // goes out while the conversion is still running. The loop also ends when the child closes its
    // output early.
    char c = 0;
    while (out.find('\n') == std::string::npos && read(child.out, &c, 1) == 1) out += c;
    kill(child.pid, SIGTERM);
    // The pipe is read to its end before waitpid. The other way round, a child with more output
    // than the pipe holds would block in writing while the parent waits for it to finish.
    out = ReadAll(child.out, out);
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);

    // The process must have ended by the signal itself. An ordinary exit with status 128 +
    // SIGTERM, which a shell would show in the same way, does not count.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << "\n" << out;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    const std::string summaryEnd = " files converted.\n";
    // Guards the subtraction in the next check: with a shorter output the unsigned difference
    // would wrap round and substr would throw.
    ASSERT_GE(out.size(), summaryEnd.size());
    EXPECT_EQ(out.substr(out.size() - summaryEnd.size()), summaryEnd) << out;
    // Searching from the second character from the end skips the final line end and finds the one
    // before the total. From "...correctly.\n 7 files converted.\n" this leaves " 7 files
    // converted.\n", and stoi passes over the blank and gives 7. If the total were the only line,
    // npos + 1 would be 0 and the whole text would be read.
    const int converted = std::stoi(out.substr(out.rfind('\n', out.size() - 2) + 1));
    EXPECT_LT(converted, kFiles) << "the signal came after the last file";

    const std::vector<std::string> names = tree.Names(v.inPlace ? "old" : "new");
    int completeFiles = 0;
    for (const std::string& name : names) {
      const std::string bytes = tree.Read((v.inPlace ? "old/" : "new/") + name);
      if (name.ends_with(".BAK")) {
        ASSERT_TRUE(v.inPlace) << name;
        EXPECT_EQ(bytes, large) << name;
        // Cuts "BAK" off and puts "LAB" in its place: F100.BAK leads to F100.LAB. A backup may
        // exist only where the new file is finished, otherwise the old file should be back at its
        // own name.
        EXPECT_EQ(tree.Read("old/" + name.substr(0, name.size() - 3) + "LAB"), complete)
            << "a backup beside an incomplete new file: " << name;
      } else if (name.ends_with(".LAB")) {
        // In place, a file that the run did not get to still has its old bytes under the .LAB
        // name, which is allowed. In "new" no such file can belong, so only the complete result is
        // accepted there.
        EXPECT_TRUE(bytes == complete || (v.inPlace && bytes == large)) << "partial: " << name;
        if (bytes == complete) ++completeFiles;
      } else {
        // Any name that ends in neither .BAK nor .LAB lands here, which catches a temporary
        // without having to know how the program names it.
        ADD_FAILURE() << "left behind: " << name;
      }
    }
    if (v.inPlace) {
      // Each converted file adds one backup to the 60 names: with 7 converted there must be 67. A
      // lost old file or a surplus backup changes the sum.
      EXPECT_EQ(names.size(), static_cast<std::size_t>(kFiles + converted));
    }
    // The total that the program printed while stopping must agree with the disk: no finished file
    // left out, and none counted that was taken back.
    EXPECT_EQ(completeFiles, converted);
  }
}

// Asks for the help at both levels and gives a command that does not exist. The help is searched
// for a few fixed pieces only, so its wording can change around them, while the error line is
// compared whole.
TEST(CommandLine, HelpForTheProgramAndTheCommand) {
  TempTree tree;
  const auto top = test::RunProgram(test::LabelconvBinary(), {"--help"}, tree.path(), "");
  EXPECT_EQ(top.exitCode, 0);
  EXPECT_NE(top.out.find("labelconv COMMAND [OPTIONS]"), std::string::npos) << top.out;
  EXPECT_NE(top.out.find("  convert "), std::string::npos) << top.out;

  const auto help = test::RunProgram(test::LabelconvBinary(), {"convert", "--help"}, tree.path(), "");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.err, "");
  for (const char* option : {"-n, --dry-run", "-r, --recursive", "-q, --quiet", "--no-backup",
                             "--help", "SOURCE [TARGET]"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }

  // No command was recognised, so the message starts with the program's name alone and points to
  // the general help, unlike the "labelconv convert:" messages in the cases above.
  const auto unknown = test::RunProgram(test::LabelconvBinary(), {"frobnicate"}, tree.path(), "");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err, "labelconv: unknown command 'frobnicate' (see labelconv --help)\n");
}

}  // namespace
