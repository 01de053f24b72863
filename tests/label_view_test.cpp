/*
 * Loads label files from a temporary directory into the global layout and compares the header, the
 * label text and the CSV rows made from it with the exact text expected. The view functions get no
 * layout as an argument but read the global one, so a test loads first, may then change the
 * globals, and views last. SetUp keeps a copy of the reset layout, which the header needs to tell
 * default settings from changed ones. The checks of LabelsAcross, CsvHeaderRow and CsvField pass
 * plain arguments and load nothing for them.
 */
#include "show/label_view.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "files/file_services_setup.h"
#include "layout/label_layout.h"
#include "support/host_files.h"
#include "support/sample_files.h"
#include "support/temp_tree.h"
#include "tools/version2_builder.h"
#include "version2/version2_reader.h"

namespace {

using show::ViewStyle;

// UTF-8 output with no column count: labels stand one under another, each line padded to the label
// width. A count above 0 sets them side by side and drops the padding.
const ViewStyle pipe{true, 0};

// A label line with what a CSV or a terminal must take care of: a comma, quotes, the
// bytes 0, 13 and 26, and code page 437 characters above 127 (an e acute, a box line).
const std::string awkward = std::string("Smith, \"Jo\" \0\r\x1a \x82\xC4", 18);

class LabelViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDosFiles(test::HostFiles());
    ResetLayout();
    // Taken straight after the reset, before a load can change the layout.
    defaults_ = labelLayout;
  }
  // Writes the file by its host path and loads it by its DOS name. The reset in between keeps
  // values of an earlier load, or of a test's own change, out of the result. A failed ASSERT
  // returns from this helper only; the test is marked failed but runs on.
  void Load(const Version2File& file) {
    ASSERT_TRUE(WriteVersion2File(dir_.File("A.LAB"), file));
    ResetLayout();
    std::int16_t loadResult = 0;
    LoadVersion2(dir_.DosName("A.LAB"), loadResult);
    ASSERT_EQ(loadResult, 0);
  }
  void LoadExample(const std::string& name) {
    dir_.Write("A.LAB", test::ExampleBytes(name));
    ResetLayout();
    std::int16_t loadResult = 0;
    LoadVersion2(dir_.DosName("A.LAB"), loadResult);
    ASSERT_EQ(loadResult, 0);
  }
  std::string Header(const std::string& name, const ViewStyle& style = pipe) {
    return show::HeaderView(name, "Version 2.xx label file", defaults_, style);
  }
  static std::string Labels(const ViewStyle& style) {
    std::ostringstream out;
    show::WriteLabels(out, style);
    return out.str();
  }
  static std::string Csv(const std::string& name, int lineColumns) {
    std::ostringstream out;
    show::WriteCsvRows(out, name, lineColumns);
    return out.str();
  }

  LabelLayout defaults_;
  test::TempTree dir_;
};

TEST_F(LabelViewTest, HeaderOfAFileWithASettingsBlock) {
  LoadExample("ADDRESS.LAB");
  // The path is only text to show: the bytes were loaded from A.LAB in the temporary directory.
  EXPECT_EQ(Header("examples/ADDRESS.LAB"),
            "File:             examples/ADDRESS.LAB\n"
            "Format:           Version 2.xx label file\n"
            "Label width:      40\n"
            "Lines per label:  5\n"
            "Labels:           3\n"
            "Header words:     1 1 1 0  (version 2 words 4, 5, 6, 8)\n"
            "Line 1:           attribute 1  Name\n"
            "Line 2:           attribute 0  Street\n"
            "Line 3:           attribute 0  Town\n"
            "Line 4:           attribute 0  Postcode\n"
            "Line 5:           attribute 0  Country\n"
            "Settings words:   1 90 25 10 78 1 1 0 1 0 66 3 3 0\n"
            "Settings text A:  Customer addresses\n"
            "Settings text B:  Winter mailing\n"
            "Entry 1:          code 1  table 1  Name\n"
            "Entry 2:          code 2  table 1  Street\n"
            "Entry 3:          code 3  table 1  Town\n"
            "Entry 4:          code 4  table 1  Postcode\n"
            "Entry 5:          code 5  table 1  Country\n"
            "\n");
}

TEST_F(LabelViewTest, SettingsAreShownWhereTheyAreNotTheDefaults) {
  struct Case {
    const char* name;
    bool block;  // the file holds a settings block
    void (*change)(Version2Settings&);
    bool shown;
  };
  const Case cases[] = {
      {"no settings block", false, nullptr, false},
      {"a block of the defaults", true, nullptr, false},
      {"a block with one word changed", true, [](Version2Settings& s) { s.words[13] = 1; }, true},
      {"a block with a text", true, [](Version2Settings& s) { s.textB = "B"; }, true},
      {"a block with an entry text", true, [](Version2Settings& s) { s.entries[4].text = "E"; }, true},
      {"a block with an entry code", true, [](Version2Settings& s) { s.entries[2].code = 9; }, true},
      {"a block with a table word", true, [](Version2Settings& s) { s.entries[0].tripleA = 0; }, true},
  };
  // Each case starts from a fresh sample, so that one case's change cannot reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Version2File file = SampleVersion2(30, 2, 1, false);
    if (c.block) {
      // What ResetLayout gives a file without a block, written out as a block.
      Version2Settings settings;
      settings.words = {1, 90, 25, 10, 78, 1, 1, 0, 1, 0, 66, 3, 3, 0};
      // The first entry's default is 1, not 0, which is why the last case can set it to 0 and
      // count as changed.
      settings.entries[0].tripleA = 1;
      // The change comes before the settings are put into the file, so that the written block
      // carries it.
      if (c.change) c.change(settings);
      file.settings = settings;
      file.header[v2SettingsMarker] = 22;
    }
    Load(file);
    const std::string header = Header("A.LAB");
    // The two lines exclude each other: the header has either the one saying "the defaults" or the
    // list of words. Both checks therefore compare with the same flag, the first looking for
    // absence and the second for presence.
    EXPECT_EQ(header.find("Settings:         the defaults\n") == std::string::npos, c.shown);
    EXPECT_EQ(header.find("Settings words:   ") != std::string::npos, c.shown);
  }
}

TEST_F(LabelViewTest, WordsOnlyVersion3CarriesAreListedWhereTheyAreUnusual) {
  Load(SampleVersion2(30, 2, 1, false));
  EXPECT_EQ(Header("A.LAB").find("Other words:"), std::string::npos);
  // Set in memory after the load. The header lists them by word number, not by field: tripleB[3]
  // comes out as word 42 and tripleA[6] as word 50.
  labelLayout.extraWord09 = 2;
  labelLayout.tripleB[3] = 7;
  labelLayout.tripleA[6] = -1;
  const std::string header = Header("A.LAB");
  EXPECT_NE(header.find("Other words:      9 = 2  42 = 7  50 = -1  (version 3 words)\n"),
            std::string::npos)
      << header;
}

// A file name is not label text: its control characters have no glyphs, and every form
// shows each of them as "?", so that a name can neither steer a terminal nor break a
// row.
TEST_F(LabelViewTest, ANameCannotSteerTheTerminal) {
  Load(SampleVersion2(30, 2, 1, false));
  // The lines count from 1. Both are filled to the full width of 30, and PackLabel then stores
  // them as label 1, where the CSV rows find them.
  labelLines[1] = std::string(30, 'a');
  labelLines[2] = std::string(30, 'b');
  PackLabel(1);
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"a\x1b[2J\nb.LAB", "a?[2J?b.LAB"},
      {"new\r\nline.LAB", "new??line.LAB"},
      {"c1\u009B" "2J.LAB", "c1?2J.LAB"},
      {"del\x7f.LAB", "del?.LAB"},
  };
  for (const Case& c : cases) {
    // The heading takes 18 characters and the last 1 is the line's end, so "del?.LAB" compares 18
    // + 8 + 1 = 27. Including the line's end shows that nothing follows the name.
    EXPECT_EQ(Header(c.name).substr(0, 18 + c.shown.size() + 1), "File:             " + c.shown + "\n")
        << c.shown;
    // The names come out without quotes, even those that had a line break: the "?" is put in
    // before the field is checked for characters that need quoting.
    EXPECT_EQ(Csv(c.name, 2), c.shown + ",1," + std::string(30, 'a') + "," + std::string(30, 'b') +
                                  "\r\n")
        << c.shown;
  }
}

TEST_F(LabelViewTest, LabelsOneUnderAnotherAtFullWidth) {
  LoadExample("BADGES.LAB");
  // Every line is filled with blanks to the label width of 30: "Ada Quill" has 9 characters and 21
  // blanks.
  const std::string expected =
      "Label 1\n"
      "Ada Quill                     \n"
      "Speaker                       \n"
      "Tuesday                       \n"
      "\n"
      "Label 2\n"
      "Tomas Reyes                   \n"
      "Volunteer                     \n"
      "Tuesday                       \n"
      "\n"
      "Label 3\n"
      "Ines Marlow                   \n"
      "Organiser                     \n"
      "All days                      \n"
      "\n"
      "Label 4\n"
      "Jun Okafor                    \n"
      "Guest                         \n"
      "Wednesday                     \n"
      "\n";
  EXPECT_EQ(Labels(pipe), expected);
}

TEST_F(LabelViewTest, LabelsSideBySideAsManyAsFit) {
  LoadExample("BADGES.LAB");  // its longest line: "Tomas Reyes", 11 characters
  struct Case {
    int columns;
    std::string shown;
  };
  // A column is as wide as the longest line without its trailing blanks, with two blanks between
  // columns and none after the last label of a row.
  const Case cases[] = {
      {80,
       "Label 1      Label 2      Label 3      Label 4\n"
       "Ada Quill    Tomas Reyes  Ines Marlow  Jun Okafor\n"
       "Speaker      Volunteer    Organiser    Guest\n"
       "Tuesday      Tuesday      All days     Wednesday\n"
       "\n"},
      {37,  // three just fit: 3 x 11 + 2 x 2
       "Label 1      Label 2      Label 3\n"
       "Ada Quill    Tomas Reyes  Ines Marlow\n"
       "Speaker      Volunteer    Organiser\n"
       "Tuesday      Tuesday      All days\n"
       "\n"
       "Label 4\n"
       "Jun Okafor\n"
       "Guest\n"
       "Wednesday\n"
       "\n"},
      {5,  // narrower than one label: one a row
       "Label 1\nAda Quill\nSpeaker\nTuesday\n\n"
       "Label 2\nTomas Reyes\nVolunteer\nTuesday\n\n"
       "Label 3\nInes Marlow\nOrganiser\nAll days\n\n"
       "Label 4\nJun Okafor\nGuest\nWednesday\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(Labels({true, c.columns}), c.shown);
  }
}

TEST_F(LabelViewTest, LabelsAcross) {
  struct Case {
    int width, columns, across;
  };
  // As many labels as fit with two blanks between them, but at least one. Width 39 in 80 gives 2,
  // since 39 + 2 + 39 is exactly 80; width 40 would need 82 and gives 1. Width 74 in 60 does not
  // fit and still gives 1.
  const Case cases[] = {
      {30, 80, 2}, {39, 80, 2}, {40, 80, 1}, {17, 200, 10}, {74, 200, 2}, {74, 60, 1}, {1, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show::LabelsAcross(c.width, c.columns), c.across) << c.width << " in " << c.columns;
  }
}

TEST_F(LabelViewTest, BytesThatNeedCareInEveryForm) {
  Version2File file = SampleVersion2(30, 2, 1, false);
  file.labels[0] = {awkward, "\xE1t\xE9"};
  Load(file);
  // UTF-8: NUL is a blank, 13 a note, 26 an arrow; 130 an e acute, 196 a box line.
  const std::string utf8Line = "Smith, \"Jo\"  \u266A\u2192 \u00E9\u2500";
  // The padding counts characters, not UTF-8 bytes: the first line has 18 and gets 12 blanks, the
  // second has 3 and gets 27.
  EXPECT_EQ(Labels(pipe), "Label 1\n" + utf8Line + std::string(12, ' ') + "\n\u00DFt\u0398" +
                              std::string(27, ' ') + "\n\n");
  EXPECT_EQ(Labels({true, 80}), "Label 1\n" + utf8Line + "\n\u00DFt\u0398\n\n");
  // An 8-bit display: controls and the bytes 128 to 159 as "?", the rest as bytes.
  EXPECT_EQ(Labels({false, 80}), "Label 1\nSmith, \"Jo\" ??? ?\xC4\n\xE1t\xE9\n\n");
  // Byte 13 has become a note by now, so it cannot end the row; the quotes are there for the comma
  // and the quotes in the text. The padding is dropped, as it is side by side.
  EXPECT_EQ(Csv("A.LAB", 2), "A.LAB,1,\"Smith, \"\"Jo\"\"  \u266A\u2192 \u00E9\u2500\",\u00DFt\u0398\r\n");
}

// The line columns are headed by the names of the lines, where those tell the columns
// apart; a column without one, or whose name another heading has too, is "Line n".
TEST(CsvHeader, NamesOfTheLinesWhereTheyTellTheColumnsApart) {
  struct Case {
    const char* name;
    std::vector<std::string> lineNames;
    std::string row;
  };
  const Case cases[] = {
      {"every line named", {"Name", "Street", "Town"}, "File,Label,Name,Street,Town\r\n"},
      {"trailing blanks dropped", {"Name    ", "Street"}, "File,Label,Name,Street\r\n"},
      {"one without a name", {"Name", "", "   "}, "File,Label,Name,Line 2,Line 3\r\n"},
      {"a name twice", {"Text", "Town", "Text"}, "File,Label,Line 1,Town,Line 3\r\n"},
      {"the first columns' headings", {"File", "Label", "Day"}, "File,Label,Line 1,Line 2,Day\r\n"},
      {"a name another column's number takes",
       {"Line 2", "", "Town"},
       "File,Label,Line 1,Line 2,Town\r\n"},
      {"a name that needs quotes, in code page 437", {"To, c/o", "Stra\xE1" "e"},
       "File,Label,\"To, c/o\",Stra\u00DFe\r\n"},
      {"no lines", {}, "File,Label\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show::CsvHeaderRow(c.lineNames), c.row);
  }
}

TEST_F(LabelViewTest, CsvRowsHaveAColumnForEveryLineOfTheHeader) {
  LoadExample("BADGES.LAB");
  // Given a count instead of names, the header numbers every line column.
  EXPECT_EQ(show::CsvHeaderRow(5), "File,Label,Line 1,Line 2,Line 3,Line 4,Line 5\r\n");
  // These labels have three lines, so two empty fields fill each row up to the header's seven
  // columns.
  EXPECT_EQ(Csv("my \"badges\".LAB", 5),
            "\"my \"\"badges\"\".LAB\",1,Ada Quill,Speaker,Tuesday,,\r\n"
            "\"my \"\"badges\"\".LAB\",2,Tomas Reyes,Volunteer,Tuesday,,\r\n"
            "\"my \"\"badges\"\".LAB\",3,Ines Marlow,Organiser,All days,,\r\n"
            "\"my \"\"badges\"\".LAB\",4,Jun Okafor,Guest,Wednesday,,\r\n");
}

TEST_F(LabelViewTest, CsvField) {
  struct Case {
    std::string text, field;
  };
  // Only a comma, a quote, CR or LF brings quotes around the field, and quotes inside are doubled,
  // so a lone quote becomes four. Blanks at either end stay: dropping a label's padding is not
  // this function's work.
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"  leading and trailing  ", "  leading and trailing  "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\r\nend", "\"line\r\nend\""},
      {"lf\nonly", "\"lf\nonly\""},
      {"cr\ronly", "\"cr\ronly\""},
      {"caf\u00E9", "caf\u00E9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show::CsvField(c.text), c.field) << c.text;
  }
}

}  // namespace
