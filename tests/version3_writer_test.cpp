/*
 * Checks SaveVersion3 by round trip: a version 2 file is built in a scratch directory, loaded into
 * the global labelLayout and labelStore, and saved from there as a version 3 file that is compared
 * byte by byte or split into its parts. Load must come before a save, because the writer gets just
 * a path and takes its content from those globals. The later tests make saves fail, through bad
 * targets, a process file-size limit or injected DOS faults. They then require result 1, an
 * untouched earlier file and no stray file in the directory.
 */
#include "version3/version3_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "files/file_services_setup.h"
#include "layout/label_layout.h"
#include "support/fault_dos_files.h"
#include "support/host_files.h"
#include "support/label_text.h"
#include "support/temp_tree.h"
#include "support/version2_expectation.h"
#include "support/version3_parse.h"
#include "tools/version2_builder.h"
#include "version2/version2_reader.h"

namespace {

using test::BodyOf;
using test::Padded;

namespace fs = std::filesystem;
using test::ParseVersion3;
using test::ReadWholeFile;
using test::Version3Contents;

using Names = std::vector<std::string>;

class Version3WriterTest : public ::testing::Test {
 protected:
  // Loads the version 2 file as the driver does; the writer then has a layout to write.
  void Load(const Version2File& file) {
    // An ASSERT in this helper returns from Load alone, so the calling test carries on after a
    // failed load with the failure recorded.
    ASSERT_TRUE(WriteVersion2File(dir_.File("IN.LAB"), file));
    // The reader leaves fields that the file does not supply as they are, so without this reset
    // values from the previous case in a loop would reach the next save.
    ResetLayout();
    std::int16_t loadResult = 0;
    LoadVersion2(dir_.DosName("IN.LAB"), loadResult);
    ASSERT_EQ(loadResult, 0);
  }
  std::int16_t Save(const std::string& name = "OUT.LAB") {
    // Starts at -1, which is neither the 0 nor the 1 that the tests expect, so a save that never
    // sets its result is noticed.
    std::int16_t saveFailed = -1;
    SaveVersion3(dir_.DosName(name), saveFailed);
    return saveFailed;
  }
  // Saves to OUT.LAB and splits what was written.
  Version3Contents SaveAndParse() {
    // ASSERT needs a function returning void, so failures here are recorded with EXPECT and the
    // contents come back even when parsing failed. Callers therefore check sizes before they index
    // into the parts.
    Version3Contents contents;
    EXPECT_EQ(Save(), 0);
    const std::string problem = ParseVersion3(ReadWholeFile(dir_.File("OUT.LAB")), contents);
    EXPECT_EQ(problem, "");
    return contents;
  }

  test::TempTree dir_;
};

TEST_F(Version3WriterTest, WorkedFigures) {
  struct Case {
    const char* name;
    std::int16_t width, lines, labels;
    std::size_t fileLength;
    int headerWordCount;
    std::size_t entryTextBlockAt, settingsTextBlockAt, lineTextsAt, bodiesAt;
  };
  // The offsets follow from fixed parts plus width and lines. For width 30 and 5 lines: 24
  // signature bytes + 2 * 67 header words = 158, + 5 * 30 entry text = 308, + 2 * 54 settings text
  // = 416, + 5 * 30 line texts = 566. The one body takes 5 * (30 + 2) + 2 = 162 bytes, which gives
  // 728. The header word count is 62 plus one word for each line.
  const Case cases[] = {
      {"width 30, 5 lines, 1 label", 30, 5, 1, 728, 67, 158, 308, 416, 566},
      {"width 31, 3 lines, 1 label", 31, 3, 1, 605, 65, 154, 304, 412, 505},
      {"no labels", 30, 2, 0, 470, 64, 152, 302, 410, 470},
      {"largest file", 74, 15, 600, 686746, 77, 178, 328, 436, 1546},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Version2File file = SampleVersion2(c.width, c.lines, c.labels, false);
    Load(file);
    ASSERT_EQ(Save(), 0);
    const std::string bytes = ReadWholeFile(dir_.File("OUT.LAB"));
    ASSERT_EQ(bytes.size(), c.fileLength);
    // The signature text with its closing 0x1A is 23 bytes long; byte 24 holds the header word
    // count as a single byte, at most 77 for 15 lines.
    EXPECT_EQ(bytes.substr(0, 24), "Quillmartoven Ver III \x1a" + std::string(1, static_cast<char>(c.headerWordCount)));

    Version3Contents v3;
    ASSERT_EQ(ParseVersion3(bytes, v3), "");
    EXPECT_EQ(v3.headerWordCount, c.headerWordCount);
    EXPECT_EQ(v3.entryTextBlockAt, c.entryTextBlockAt);
    EXPECT_EQ(v3.settingsTextBlockAt, c.settingsTextBlockAt);
    EXPECT_EQ(v3.lineTextsAt, c.lineTextsAt);
    EXPECT_EQ(v3.bodiesAt, c.bodiesAt);
    for (int j = 0; j < c.lines; ++j) {
      EXPECT_EQ(v3.lineTexts[j], Padded("Line " + std::to_string(j + 1), c.width)) << "line text " << j + 1;
    }
    ASSERT_EQ(v3.bodies.size(), static_cast<std::size_t>(c.labels));
    for (int n = 0; n < c.labels; ++n) {
      // ASSERT stops at the first wrong body, so a broken writer does not report up to 600 labels
      // one by one.
      ASSERT_EQ(v3.bodies[n], BodyOf(file.labels[n], c.width)) << "body " << n + 1;
    }
    EXPECT_EQ(dir_.Names(), (Names{"IN.LAB", "OUT.LAB"})) << "a temporary was left behind";
  }
}

// Three lines of 31 characters, each with CR LF, make 3 * 33 = 99 bytes, an odd number, and one
// zero byte rounds the body up to 100. A body of even length gets two more bytes instead, as 160
// becomes 162 for width 30 and 5 lines.
TEST_F(Version3WriterTest, OddBodyEndsInOneZeroByte) {
  Load(SampleVersion2(31, 3, 1, false));
  const Version3Contents v3 = SaveAndParse();
  ASSERT_EQ(v3.bodies.size(), 1u);
  ASSERT_EQ(v3.bodies[0].size(), 100u);
  EXPECT_EQ(v3.bodies[0].substr(97), std::string("\r\n\0", 3));
}

TEST_F(Version3WriterTest, HeaderWordsFromAFileWithSettings) {
  Version2File file = SampleVersion2(40, 3, 2, true);
  // Distinct values show where each word goes: 44, 55, 66 and 88 come out in the order 44, 88, 55,
  // 66. The marker 22 makes the reader take the settings block. The 99 of the unused word 9 is not
  // kept by the reader and so has no place in the expected words.
  file.header = {2, 40, 3, 44, 55, 66, 22, 88, 99};
  // The attributes cover a negative value and the largest 16-bit one, which must come through as
  // whole words.
  file.lineDefinitions[0].attribute = -1;
  file.lineDefinitions[1].attribute = 7;
  file.lineDefinitions[2].attribute = 32767;
  Load(file);
  const Version3Contents v3 = SaveAndParse();
  // The sample settings block holds 101..114 for setting01..setting14, entry codes
  // 201..205 and tripleA values 301..305.
  const std::vector<std::int16_t> expected = {
      0,   2,   40,  3,   3,   44,  88,  55,  66,  1,    // 0..9: words 5..8 are 4, 8, 5, 6
      101, 102, 103, 104, 0,   0,   105, 106, 107, 110,  // 10..19: 19 is setting10
      109, 108, 111, 112, 113, 114, 0,   1,   1,   0,    // 20..29: 20, 21 are setting09, 08
      201, 202, 203, 204, 205,                           // 30..34: entry codes
      301, 0,   0,   302, 0,   0,   303, 0,   0,   304, 0, 0, 305, 0, 0,  // rows 1..5
      0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,          // rows 6..9
      -1,  7,   32767,                                                  // line attributes
  };
  EXPECT_EQ(v3.headerWords, expected);
  std::string entryTextBlock;
  for (int e = 1; e <= 5; ++e) {
    entryTextBlock += Padded("Entry " + std::to_string(e), 30);
  }
  EXPECT_EQ(v3.entryTextBlock, entryTextBlock);
  EXPECT_EQ(v3.settingsTextBlock, Padded("Settings text A", 54) + Padded("Settings text B", 54));
}

// With marker 0 the reader takes no settings block, so words 10 to 61 show what ResetLayout left
// in the layout, and both text blocks come out blank.
TEST_F(Version3WriterTest, DefaultsFromAFileWithoutSettings) {
  Load(SampleVersion2(30, 2, 1, false));
  const Version3Contents v3 = SaveAndParse();
  std::vector<std::int16_t> expected = {
      0,  1,  30, 2,  2,  4,  8,  5,  6,  1,   // 0..9
      1,  90, 25, 10, 0,  0,  78, 1,  1,  0,   // 10..19
      1,  0,  66, 3,  3,  0,  0,  1,  1,  0,   // 20..29
      0,  0,  0,  0,  0,                       // 30..34
      1,                                       // 35: tripleA of row 1
  };
  // The list above fills indices 0 to 35; zeros fill up to index 61, and the two line attributes
  // then bring the count to 64, the figure for 2 lines.
  expected.resize(62, 0);
  expected.push_back(1);  // line attributes
  expected.push_back(2);
  EXPECT_EQ(v3.headerWords, expected);
  EXPECT_EQ(v3.entryTextBlock, std::string(150, ' '));
  EXPECT_EQ(v3.settingsTextBlock, std::string(108, ' '));
}

TEST_F(Version3WriterTest, TextBlocksAreBlankPaddedAndCut) {
  struct Case {
    const char* name;
    std::string entryText, settingsTextA, settingsTextB;
    std::string entryField, settingsTextBlock;
  };
  const std::string a54(54, 'a'), b54(54, 'b');
  const Case cases[] = {
      {"10 characters", "0123456789", "A", "B", Padded("0123456789", 30), Padded("A", 54) + Padded("B", 54)},
      {"40 characters", std::string(30, 'x') + "0123456789", a54, b54, std::string(30, 'x'), a54 + b54},
      {"empty", "", "", "", std::string(30, ' '), std::string(108, ' ')},
      {"settingsTextB over 54", "e", "", b54 + "cut", Padded("e", 30), std::string(54, ' ') + b54},
      {"any byte", std::string("\0\r\n\x1a", 4), std::string("\0", 1), "\x1a",
       Padded(std::string("\0\r\n\x1a", 4), 30), Padded(std::string("\0", 1), 54) + Padded("\x1a", 54)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(SampleVersion2(30, 2, 1, true));
    // The texts are set after the load because the reader yields entry texts of exactly 30 bytes
    // and settings texts of at most 54, so shorter entry texts and overlong ones cannot come from
    // a file.
    labelLayout.entryText[3] = c.entryText;
    labelLayout.settingsTextA = c.settingsTextA;
    labelLayout.settingsTextB = c.settingsTextB;
    const Version3Contents v3 = SaveAndParse();
    ASSERT_EQ(v3.entryTextBlock.size(), 150u);
    // Entry texts count from 1, so entry 3 starts at (3 - 1) * 30 = 60. The checks on entries 1
    // and 4 show that a short or overlong text does not shift the others.
    EXPECT_EQ(v3.entryTextBlock.substr(60, 30), c.entryField);
    EXPECT_EQ(v3.entryTextBlock.substr(0, 30), Padded("Entry 1", 30));
    EXPECT_EQ(v3.entryTextBlock.substr(90, 30), Padded("Entry 4", 30));
    EXPECT_EQ(v3.settingsTextBlock, c.settingsTextBlock);
  }
}

TEST_F(Version3WriterTest, LabelBytesAreCarriedUnchanged) {
  Version2File file = SampleVersion2(30, 2, 2, false);
  // The line is exactly 4 + 25 + 1 = 30 bytes, so nothing is padded or cut. Its zero, CR, LF and
  // 0x1A must pass as plain data and not end a string, a line or the file.
  file.labels[1][0] = std::string("\0\r\n\x1a", 4) + std::string(25, '\xff') + "\x1a";
  Load(file);
  const Version3Contents v3 = SaveAndParse();
  ASSERT_EQ(v3.bodies.size(), 2u);
  EXPECT_EQ(v3.bodies[1], BodyOf(file.labels[1], 30));
}

TEST_F(Version3WriterTest, SavingChangesNeitherLayoutNorStore) {
  Load(SampleVersion2(30, 4, 3, true));
  const LabelLayout layoutBefore = labelLayout;
  const std::vector<std::int16_t> storeBefore = labelStore.words;
  ASSERT_EQ(Save(), 0);
  EXPECT_TRUE(labelLayout == layoutBefore);
  EXPECT_EQ(labelStore.words, storeBefore);
}

TEST_F(Version3WriterTest, AnEarlierFileIsReplacedWhole) {
  // Longer than the 728 bytes of the new file, so an overwrite in place without truncation would
  // show in the size.
  dir_.Write("OUT.LAB", std::string(5000, 'z'));
  Load(SampleVersion2(30, 5, 1, false));
  ASSERT_EQ(Save(), 0);
  EXPECT_EQ(ReadWholeFile(dir_.File("OUT.LAB")).size(), 728u);
  EXPECT_EQ(dir_.Names(), (Names{"IN.LAB", "OUT.LAB"}));
}

TEST_F(Version3WriterTest, PathWithTrailingBlanksIsWrittenWithoutThem) {
  Load(SampleVersion2(30, 5, 1, false));
  ASSERT_EQ(Save("OUT.LAB       "), 0);
  EXPECT_EQ(dir_.Names(), (Names{"IN.LAB", "OUT.LAB"}));
  EXPECT_EQ(ReadWholeFile(dir_.File("OUT.LAB")).size(), 728u);
}

TEST_F(Version3WriterTest, FailedSavesLeaveTheDirectoryAsItWas) {
  struct Case {
    const char* name;
    std::string target;  // on the scratch directory's drive
  };
  // Each target fails for a different reason, and none may create, change or remove a name.
  const Case cases[] = {
      {"missing target directory", "NODIR/OUT.LAB"},
      {"path over 64 characters", std::string(70, 'P')},
      {"read-only earlier file", "RDONLY.LAB"},
      {"directory of the target name", "SUBDIR.LAB"},
  };
  Load(SampleVersion2(30, 5, 1, false));
  dir_.Write("RDONLY.LAB", "earlier");
  // On POSIX systems, mode 0444 does not by itself stop a rename over the file, which needs write
  // permission on the directory instead.
  ASSERT_EQ(chmod(dir_.File("RDONLY.LAB").c_str(), 0444), 0);
  ASSERT_TRUE(fs::create_directory(dir_.File("SUBDIR.LAB")));
  const Names before = dir_.Names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Save(c.target), 1);
    EXPECT_EQ(dir_.Names(), before);
    EXPECT_EQ(ReadWholeFile(dir_.File("RDONLY.LAB")), "earlier");
    EXPECT_TRUE(fs::is_empty(dir_.File("SUBDIR.LAB")));
  }
}

// Saves under a file-size limit and exits with 0 when the save failed.
[[noreturn]] void SaveUnderSizeLimit(const std::string& path, rlim_t limitBytes) {
  // The hard limit is lowered too and an unprivileged process cannot raise it again, so this has
  // to run in the child process that EXPECT_EXIT starts.
  const rlimit limit{limitBytes, limitBytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    std::_Exit(10);
  }
  std::int16_t saveFailed = -1;
  SaveVersion3(path, saveFailed);
  // Exit code 20 means that the save reported success despite the limit, 19 that it left its
  // result at -1, and 10 above that the limit could not be set.
  std::_Exit(saveFailed == 1 ? 0 : 20 + saveFailed);
}

TEST_F(Version3WriterTest, AFullDiskKeepsTheEarlierFileAndLeavesNoTemporary) {
  struct Case {
    const char* name;
    rlim_t limit;
  };
  // Each limit falls inside the part it names, by the offsets of the largest file: the header
  // words end at 178, the entry texts at 328, the settings texts at 436 and the line texts at
  // 1546. The last limit is one byte below the full 686746.
  const Case cases[] = {
      {"no room for the signature", 10},
      {"no room for the header words", 100},
      {"no room for the entry texts", 200},
      {"no room for the settings texts", 400},
      {"no room for the line texts", 1500},
      {"no room for the label bodies", 100000},
      {"no room for the last label body", 686745},
  };
  Load(SampleVersion2(74, 15, 600, true));
  const std::string earlier = "an earlier file that must survive";
  dir_.Write("OUT.LAB", earlier);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(SaveUnderSizeLimit(dir_.DosName("OUT.LAB"), c.limit), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(dir_.Names(), (Names{"IN.LAB", "OUT.LAB"}));
    EXPECT_EQ(ReadWholeFile(dir_.File("OUT.LAB")), earlier);
  }
  // The same save without a limit goes through.
  ASSERT_EQ(Save(), 0);
  EXPECT_EQ(ReadWholeFile(dir_.File("OUT.LAB")).size(), 686746u);
}

using test::DosFunction;
using Calls = std::vector<DosFunction>;

// The DOS functions one save calls, with the fault given injected.
class Version3WriterCallsTest : public Version3WriterTest {
 protected:
  // Puts the host files back after each test, so that no later test runs with another set of DOS
  // files installed.
  void TearDown() override { UseDosFiles(test::HostFiles()); }
  Calls SaveWith(std::optional<test::Fault> fault, std::int16_t& saveFailed) {
    test::FaultDosFiles dos(test::HostFiles());
    if (fault) {
      dos.Inject(*fault);
    }
    UseDosFiles(dos);
    saveFailed = Save();
    // The injecting object is local, so it must be replaced before this function returns, or the
    // file services would keep using a destroyed object.
    UseDosFiles(test::HostFiles());
    // A fault still pending was never reached, and the case would then have tested an ordinary
    // save.
    EXPECT_EQ(dos.pendingFaults(), 0u);
    return dos.calls();
  }
};

// However large (the largest is 686,746 bytes), a file goes out in one write.
TEST_F(Version3WriterCallsTest, AWholeFileGoesOutInOneWrite) {
  struct Case {
    const char* name;
    std::int16_t width, lines, labels;
  };
  const Case cases[] = {
      {"a small file", 30, 3, 2},
      {"the largest file", 74, 15, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(SampleVersion2(c.width, c.lines, c.labels, true));
    std::int16_t saveFailed = -1;
    const Calls calls = SaveWith(std::nullopt, saveFailed);
    EXPECT_EQ(saveFailed, 0);
    // The exact list is compared, so a save split into several writes fails here even when the
    // file comes out right.
    EXPECT_EQ(calls, (Calls{DosFunction::createNew, DosFunction::write, DosFunction::commit}));
    EXPECT_EQ(ReadWholeFile(dir_.File("OUT.LAB")).size(),
              test::Version3Length(c.width, c.lines, c.labels));
  }
}

// Whatever fails, the user sees the same: the save failed, the earlier file at the
// target name is as it was, and nothing else is in the directory.
TEST_F(Version3WriterCallsTest, EveryFailureLeavesTheEarlierFileAndNothingElse) {
  struct Case {
    const char* name;
    test::Fault fault;
  };
  // A short write may report no error, so the writer has to compare the count with the length:
  // 686745 is just one byte less than the whole file.
  const Case cases[] = {
      {"new file refused", test::Failing(DosFunction::createNew, 5)},
      {"drive not ready at the create", test::Critical(DosFunction::createNew, 2)},
      {"nothing written", test::Short(DosFunction::write, 0)},
      {"write fault", test::Critical(DosFunction::write, 10)},
      {"the write short by one byte", test::Short(DosFunction::write, 686745)},
      {"the write short of all but one byte", test::Short(DosFunction::write, 1)},
      {"commit refused", test::Failing(DosFunction::commit, 5)},
      {"commit: general failure", test::Critical(DosFunction::commit, 12)},
  };
  // One load and one earlier file serve all the cases, since a failed save must leave both the
  // layout and the target fit for the next one.
  Load(SampleVersion2(74, 15, 600, true));
  dir_.Write("OUT.LAB", "earlier");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int16_t saveFailed = -1;
    SaveWith(c.fault, saveFailed);
    EXPECT_EQ(saveFailed, 1);
    EXPECT_EQ(dir_.Names(), (Names{"IN.LAB", "OUT.LAB"}));
    EXPECT_EQ(ReadWholeFile(dir_.File("OUT.LAB")), "earlier");
  }
}

}  // namespace
