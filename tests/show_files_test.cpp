/*
 * Runs the show command within the test process and checks its status, text, CSV and messages over
 * label files in a temporary directory. Version 2 bytes come from the examples or a builder,
 * version 3 bytes from stored conversions or from converting on the spot. That conversion works on
 * a layout shared by the process, so it must reset, load and save in that order, with the file
 * services set beforehand by the fixture. Some tests compare two runs with each other, others
 * spell out the output.
 */
#include "show/show_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files/file_services_setup.h"
#include "layout/label_layout.h"
#include "support/host_files.h"
#include "support/label_text.h"
#include "support/sample_files.h"
#include "support/temp_tree.h"
#include "support/version3_parse.h"
#include "tools/version2_builder.h"
#include "version2/version2_reader.h"
#include "version3/version3_writer.h"

namespace {

namespace fs = std::filesystem;
using test::ExampleBytes;
using test::Padded;
using test::ReadWholeFile;

struct Shown {
  int status = -1;
  std::string out, err;
};

// What the command shows of the files: as text one under the other (columns 0), side by
// side at a terminal of that many columns, or as CSV.
Shown Show(const std::vector<std::string>& files, bool csv, int columns = 0) {
  std::ostringstream out, err;
  Shown shown;
  shown.status = show::RunShow(files, csv, test::HostFiles(), {out, err, columns, true});
  shown.out = out.str();
  shown.err = err.str();
  return shown;
}

std::string Converted(const std::string& name) {
  return ReadWholeFile(std::string(LABELCONV_TRANSCRIPTS) + "/converted/" + name);
}

// The version 3 file the conversion makes of a version 2 file.
std::string Version3Of(const test::TempTree& dir, const std::string& version2) {
  // The layout is not passed around, so it is reset before the load; otherwise something left from
  // an earlier call could reach the saved file.
  dir.Write("CONVERT.LAB", version2);
  ResetLayout();
  std::int16_t result = 0;
  LoadVersion2(dir.DosName("CONVERT.LAB"), result);
  EXPECT_EQ(result, 0);
  // Starts as a failure, so a save that never sets it does not pass.
  std::int16_t saveFailed = 1;
  SaveVersion3(dir.DosName("CONVERT.V3"), saveFailed);
  EXPECT_EQ(saveFailed, 0);
  const std::string bytes = dir.Read("CONVERT.V3");
  fs::remove(dir.File("CONVERT.LAB"));
  fs::remove(dir.File("CONVERT.V3"));
  return bytes;
}

class ShowFilesTest : public ::testing::Test {
 protected:
  // LoadVersion2 and SaveVersion3 are handed no file services, so Version3Of depends on these
  // being set.
  void SetUp() override { UseDosFiles(test::HostFiles()); }
  test::TempTree dir_;
};

// How a user checks a conversion: both forms of one file show the same, apart from the
// line that names the format.
TEST_F(ShowFilesTest, BothFormsOfAFileShowTheSame) {
  // Two labels of three lines, 30 wide. The second gets what is awkward to print: a comma and
  // quotes, NUL, CR and 0x1A, upper half bytes, leading and trailing blanks. The length 18 is
  // spelled out because the string would otherwise end at its NUL.
  Version2File awkward = SampleVersion2(30, 3, 2, true);
  awkward.labels[1] = {std::string("Smith, \"Jo\" \0\r\x1a \x82\xC4", 18), "\xE1t\xE9", "  x  "};
  struct Case {
    const char* name;
    std::string version2, version3;
  };
  const Case cases[] = {
      {"ADDRESS.LAB", ExampleBytes("ADDRESS.LAB"), Converted("ADDRESS.LAB")},
      {"BADGES.LAB", ExampleBytes("BADGES.LAB"), Converted("BADGES.LAB")},
      {"SHIPPING.LAB", ExampleBytes("SHIPPING.LAB"), Converted("SHIPPING.LAB")},
      {"AWKWARD.LAB", Version2Bytes(awkward), Version3Of(dir_, Version2Bytes(awkward))},
      {"LARGEST.LAB", Version2Bytes(SampleVersion2(74, 15, 600, true)),
       Version3Of(dir_, Version2Bytes(SampleVersion2(74, 15, 600, true)))},
  };
  const std::string format2 = "Format:           Version 2.xx label file\n";
  const std::string format3 = "Format:           Version III label file\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.version3.empty());
    // 0 puts the labels one under another, 80 and 200 side by side. The file keeps one name for
    // both forms, as the name is printed and may not differ.
    for (const int columns : {0, 80, 200}) {
      SCOPED_TRACE(columns);
      dir_.Write(c.name, c.version2);
      Shown fromVersion2 = Show({c.name}, false, columns);
      dir_.Write(c.name, c.version3);
      const Shown fromVersion3 = Show({c.name}, false, columns);
      ASSERT_EQ(fromVersion2.status, 0) << fromVersion2.err;
      ASSERT_EQ(fromVersion3.status, 0) << fromVersion3.err;
      // The format line is exchanged rather than skipped, so everything around it is still
      // compared. Were it not found, replace would throw; the assertion reports it instead.
      const std::size_t at = fromVersion2.out.find(format2);
      ASSERT_NE(at, std::string::npos);
      fromVersion2.out.replace(at, format2.size(), format3);
      EXPECT_EQ(fromVersion2.out, fromVersion3.out);
    }
    // The loop left the version 3 form on disk. The CSV does not name the format, so here the
    // outputs must match as they are.
    dir_.Write(c.name, c.version2);
    const Shown csv2 = Show({c.name}, true);
    dir_.Write(c.name, c.version3);
    const Shown csv3 = Show({c.name}, true);
    EXPECT_EQ(csv2.status, 0);
    EXPECT_EQ(csv2.out, csv3.out);
  }
}

TEST_F(ShowFilesTest, SixHundredLabelsOfTheLargestWidth) {
  dir_.Write("LARGEST.LAB", Version2Bytes(SampleVersion2(74, 15, 600, false)));
  const Shown csv = Show({"LARGEST.LAB"}, true);
  std::istringstream rows(csv.out);
  std::vector<std::string> lines;
  // getline cuts at LF only, so each line keeps its CR, as in the last row expected below. 601 is
  // the header and 600 labels.
  for (std::string row; std::getline(rows, row);) lines.push_back(row);
  ASSERT_EQ(lines.size(), 601u);
  EXPECT_EQ(lines[0].substr(0, 26), "File,Label,Line 1,Line 2,L");
  EXPECT_EQ(lines[600], "LARGEST.LAB,600,Label 600 line 1,Label 600 line 2,Label 600 line 3,"
                        "Label 600 line 4,Label 600 line 5,Label 600 line 6,Label 600 line 7,"
                        "Label 600 line 8,Label 600 line 9,Label 600 line 10,Label 600 line 11,"
                        "Label 600 line 12,Label 600 line 13,Label 600 line 14,Label 600 line 15\r");

  const Shown oneUnderAnother = Show({"LARGEST.LAB"}, false);
  EXPECT_NE(oneUnderAnother.out.find("\nLabel 600\n" + Padded("Label 600 line 1", 74) + "\n"),
            std::string::npos);
  // At 200 columns the longest line (17 characters) lets ten stand side by side.
  const Shown sideBySide = Show({"LARGEST.LAB"}, false, 200);
  // A cell is 17 characters and a gap of 2. Ten take 10 * 19 - 2 = 188 columns, an eleventh would
  // need 207. 600 labels make 60 full rows, the last being 591 to 600.
  std::string titles, lastLines;
  for (int n = 591; n <= 600; ++n) {
    titles += Padded("Label " + std::to_string(n), 19);
    lastLines += Padded("Label " + std::to_string(n) + " line 15", 19);
  }
  EXPECT_NE(sideBySide.out.find("\n" + titles.substr(0, titles.size() - 10) + "\n"), std::string::npos);
  EXPECT_NE(sideBySide.out.find("\n" + lastLines.substr(0, lastLines.size() - 2) + "\n\n"),
            std::string::npos);
}

TEST_F(ShowFilesTest, FilesThatCannotBeShownAmongGoodOnes) {
  std::string cutVersion3 = Converted("ADDRESS.LAB");
  cutVersion3.resize(cutVersion3.size() - 1);
  std::string invalidVersion3 = Converted("ADDRESS.LAB");
  invalidVersion3[28] = 20;  // header word 2, the label width
  Version2File cut = SampleVersion2(30, 2, 3, false);
  cut.cutAt = Version2SectionOffsets(cut).end - 1;

  dir_.Write("GOOD.LAB", ExampleBytes("BADGES.LAB"));
  dir_.Write("GOOD3.LAB", Converted("SHIPPING.LAB"));
  dir_.Write("BROKEN.LAB", ExampleBytes("BROKEN.LAB"));
  dir_.Write("CUT.LAB", Version2Bytes(cut));
  dir_.Write("V3CUT.LAB", cutVersion3);
  dir_.Write("V3BAD.LAB", invalidVersion3);
  dir_.MakeDir("DIR.LAB");
  // This file and the next two exist and hold good labels, so what gets them refused is the name
  // and not the content.
  dir_.Write("\xE2\x82\xAC.LAB", ExampleBytes("BADGES.LAB"));  // a euro sign
  dir_.Write("BLANK.LAB ", ExampleBytes("BADGES.LAB"));
  dir_.Write("a\\b.LAB", ExampleBytes("BADGES.LAB"));
  const std::vector<std::string> files = {
      "GOOD.LAB", "BROKEN.LAB", "CUT.LAB", "V3CUT.LAB", "V3BAD.LAB", "MISSING.LAB", "DIR.LAB",
      "\xE2\x82\xAC.LAB", "BLANK.LAB ", "a\\b.LAB", "nodir/X.LAB", "GOOD3.LAB",
  };
  const std::string err =
      "labelconv show: BROKEN.LAB: Invalid Version 2.xx label file.\n"
      "labelconv show: CUT.LAB: Error loading ver 2.xx file.\n"
      "labelconv show: V3CUT.LAB: Version III label file cut short in the label bodies.\n"
      "labelconv show: V3BAD.LAB: Invalid Version III label file: the label width is 20 (30 to 74 "
      "are valid).\n"
      "labelconv show: MISSING.LAB: No such file or directory\n"
      "labelconv show: DIR.LAB: not a regular file\n"
      "labelconv show: \xE2\x82\xAC.LAB: the name has no code page 437 spelling\n"
      "labelconv show: BLANK.LAB : the name ends in a blank\n"
      "labelconv show: a\\b.LAB: the name holds a backslash\n"
      "labelconv show: nodir/X.LAB: No such file or directory\n";

  const Shown text = Show(files, false);
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.err, err);
  EXPECT_EQ(text.out, Show({"GOOD.LAB", "GOOD3.LAB"}, false).out);
  EXPECT_NE(text.out.find("File:             GOOD3.LAB\n"), std::string::npos);

  const Shown csv = Show(files, true);
  EXPECT_EQ(csv.status, 1);
  EXPECT_EQ(csv.err, err);
  EXPECT_EQ(csv.out, Show({"GOOD.LAB", "GOOD3.LAB"}, true).out);

  // No file was shown, so there is no label to give a line column; the header still appears with
  // its two fixed ones.
  const Shown none = Show({"MISSING.LAB"}, true);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "File,Label\r\n");
}

// BADGES.LAB has three lines to a label and ADDRESS.LAB five, so the header has five and the badge
// rows end in two empty fields. Ines Marlow's address has no country, which leaves one.
TEST_F(ShowFilesTest, TheCsvHeaderHasColumnsForTheLongestLabel) {
  dir_.Write("BADGES.LAB", ExampleBytes("BADGES.LAB"));
  dir_.Write("ADDRESS.LAB", Converted("ADDRESS.LAB"));
  const Shown csv = Show({"BADGES.LAB", "ADDRESS.LAB"}, true);
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out,
            "File,Label,Line 1,Line 2,Line 3,Line 4,Line 5\r\n"
            "BADGES.LAB,1,Ada Quill,Speaker,Tuesday,,\r\n"
            "BADGES.LAB,2,Tomas Reyes,Volunteer,Tuesday,,\r\n"
            "BADGES.LAB,3,Ines Marlow,Organiser,All days,,\r\n"
            "BADGES.LAB,4,Jun Okafor,Guest,Wednesday,,\r\n"
            "ADDRESS.LAB,1,Ada Quill,12 Lantern Row,Brackwater,BW4 7QT,England\r\n"
            "ADDRESS.LAB,2,Tomas Reyes,Calle del Pozo 3,Alcaraz,02300,Spain\r\n"
            "ADDRESS.LAB,3,Ines Marlow,88 Harbour Street,Port Ellis,PE1 2AA,\r\n");
}

// Files that name their lines alike (a file in both formats here) have those names as
// the headings; files that name them otherwise have "Line n", as the test above shows.
TEST_F(ShowFilesTest, TheCsvHeaderNamesTheLinesWhereEveryFileNamesThemAlike) {
  dir_.Write("OLD.LAB", ExampleBytes("ADDRESS.LAB"));
  dir_.Write("NEW.LAB", Converted("ADDRESS.LAB"));
  const Shown csv = Show({"OLD.LAB", "NEW.LAB"}, true);
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out.substr(0, csv.out.find("\r\n") + 2),
            "File,Label,Name,Street,Town,Postcode,Country\r\n");
}

TEST_F(ShowFilesTest, PathsAndNamesOfAnyLength) {
  std::string directory;
  // Each directory lies in the one before it, so they are made level by level. A level adds 27
  // characters, and a slash from the second on: 27 + 10 * 28 = 307 after eleven.
  while (directory.size() < 300) {
    directory += (directory.empty() ? "" : "/") + std::string("a directory of many letters");
    dir_.MakeDir(directory);
  }
  // The comma in the name makes the CSV quote the whole path.
  const std::string name = "a label file with a long name, " + std::string(60, 'x') + ".lab";
  const std::string path = dir_.File(directory + "/" + name);
  dir_.Write(directory + "/" + name, ExampleBytes("BADGES.LAB"));
  dir_.Write("SHORT.LAB", ExampleBytes("BADGES.LAB"));
  const Shown shown = Show({path, "./SHORT.LAB"}, true);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("\r\n\"" + path + "\",4,Jun Okafor,Guest,Wednesday\r\n"), std::string::npos);
  EXPECT_NE(shown.out.find("\r\n./SHORT.LAB,4,Jun Okafor,Guest,Wednesday\r\n"), std::string::npos);
}

// Showing only reads: a version 2 file that may not be written, which cannot be
// converted in place, is shown as any other.
TEST_F(ShowFilesTest, AFileThatMayNotBeWrittenIsShown) {
  dir_.Write("OPEN.LAB", ExampleBytes("ADDRESS.LAB"));
  dir_.Write("LOCKED.LAB", ExampleBytes("ADDRESS.LAB"), 0444);
  const Shown open = Show({"OPEN.LAB"}, false);
  const Shown locked = Show({"LOCKED.LAB"}, false);
  EXPECT_EQ(locked.status, 0) << locked.err;
  EXPECT_EQ(locked.err, "");
  // The first OPEN.LAB, 8 characters long, gives way to the other name; the rest must be equal.
  std::string expected = open.out;
  expected.replace(expected.find("OPEN.LAB"), 8, "LOCKED.LAB");
  EXPECT_EQ(locked.out, expected);
}

}  // namespace
