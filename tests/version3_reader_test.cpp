/*
 * Checks LoadVersion3 and HasVersion3Signature on version 3 files that SampleVersion3 puts
 * together and Version3Bytes turns into bytes. A test changes parts of a sample, the fixture
 * writes it to a temporary tree and loads it through a bound drive, and the test compares the load
 * result, the problem text and the globals labelLayout and labelStore. A result of 0 means loaded,
 * 1 content that breaks the format, 2 a file that is cut short or cannot be read. A second fixture
 * records the file calls and injects faults into them.
 */
#include "version3/version3_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/file_services_setup.h"
#include "layout/label_layout.h"
#include "paths/host_paths.h"
#include "support/fault_dos_files.h"
#include "support/host_files.h"
#include "support/label_text.h"
#include "support/temp_tree.h"
#include "support/version3_parse.h"
#include "tools/version2_builder.h"
#include "version2/version2_reader.h"

namespace {

namespace fs = std::filesystem;
using test::BodyOf;
using test::DosFunction;
using test::Padded;
using test::Version3Contents;

// A version 3 file built from its parts by the test's own builder, not by the writer:
// W by L with N labels whose lines read "Label n line j", line texts "Line j", and the
// values the writer gives a file without settings in every header word.
Version3Contents SampleVersion3(int w, int l, int n) {
  Version3Contents c;
  c.signature = "Quillmartoven Ver III ";
  c.signatureEnd = 26;
  // 62 fixed words and one attribute for each line, 67 for 5 lines. The count takes one byte, so
  // with the 22 signature bytes and the byte 26 the header words start at byte 24.
  c.headerWordCount = 62 + l;
  // Words 1 to 4 are the number of labels, the width and the line count twice; the reader refuses
  // a file whose two line counts differ.
  c.headerWords = {0,  static_cast<std::int16_t>(n), static_cast<std::int16_t>(w),
                   static_cast<std::int16_t>(l), static_cast<std::int16_t>(l),
                   4,  8,  5,  6,  1,  1,  90, 25, 10, 0,  0,  78, 1,  1,  0,
                   1,  0,  66, 3,  3,  0,  0,  1,  1,  0,  0,  0,  0,  0,  0,  1};
  // The list gives words 0 to 35. Zeros fill up to word 61, so that the attribute of line j lands
  // in word 61 + j.
  c.headerWords.resize(62, 0);
  for (int j = 1; j <= l; ++j) c.headerWords.push_back(static_cast<std::int16_t>(j));
  // Five entry texts of 30 bytes, then two settings texts of 54 bytes.
  c.entryTextBlock = std::string(150, ' ');
  c.settingsTextBlock = std::string(108, ' ');
  for (int j = 1; j <= l; ++j) c.lineTexts.push_back(Padded("Line " + std::to_string(j), w));
  for (int b = 1; b <= n; ++b) {
    std::vector<std::string> lines;
    for (int j = 1; j <= l; ++j) {
      lines.push_back("Label " + std::to_string(b) + " line " + std::to_string(j));
    }
    // BodyOf pads the lines to the width, ends each in CR LF and the body in zero bytes: 162 bytes
    // for 30 by 5.
    c.bodies.push_back(BodyOf(lines, static_cast<std::size_t>(w)));
  }
  return c;
}

class Version3ReaderTest : public ::testing::Test {
 protected:
  std::int16_t Load(const std::string& bytes, std::string& problem) {
    dir_.Write("LABELS.LAB", bytes);
    return LoadPath(dir_.File("LABELS.LAB"), problem);
  }
  // The file at a host path of any length (the tree may be cloned anywhere), reached as
  // the program reaches it: through a drive bound to its directory.
  std::int16_t LoadPath(const std::string& path, std::string& problem) {
    BoundFile file;
    if (const auto failure = BindFilePath(test::HostFiles(), 'V', path, file)) {
      // ADD_FAILURE leaves the function free to return a value, which a fatal assertion would not.
      // -1 is none of the reader's results 0, 1 and 2, so the caller's comparison fails as well.
      ADD_FAILURE() << path << ": " << failure->reason;
      return -1;
    }
    ResetLayout();
    std::int16_t loadResult = 0;
    // A text the reader does not give. Where a test expects an empty problem, the reader must have
    // cleared it and not just left it alone.
    problem = "not set";
    LoadVersion3(file.dosName, loadResult, problem);
    return loadResult;
  }

  test::TempTree dir_;
};

// The shipped examples' version 3 forms (made once by the writer and checked field by
// field apart from it) give back the layout and the labels of their version 2 forms.
TEST_F(Version3ReaderTest, TheConvertedExamplesGiveBackTheirVersion2Layout) {
  for (const char* name : {"ADDRESS.LAB", "BADGES.LAB", "SHIPPING.LAB"}) {
    SCOPED_TRACE(name);
    // LoadVersion2 is called here without the fixture's LoadPath, so the test has to reset the
    // layout itself.
    ResetLayout();
    BoundFile example;
    const auto failure =
        BindFilePath(test::HostFiles(), 'E', std::string(LABELCONV_EXAMPLES) + "/" + name, example);
    ASSERT_FALSE(failure) << failure->reason;
    std::int16_t loadResult = 0;
    LoadVersion2(example.dosName, loadResult);
    ASSERT_EQ(loadResult, 0);
    // Copies of both globals, as the version 3 load overwrites them.
    LabelLayout expected = labelLayout;
    const std::vector<std::int16_t> store = labelStore.words;
    // A file without a settings block has empty entry texts; the version 3 file holds
    // them as 30 blanks.
    for (int e = 1; e <= 5; ++e) expected.entryText[e] = Padded(expected.entryText[e], 30);

    // The version 2 labels are still in the store, so a load that wrote nothing would pass. With
    // the same size but other contents, every word has to be written again, block 0 included.
    labelStore.words.assign(labelStore.words.size(), 0x5555);
    std::string problem;
    ASSERT_EQ(LoadPath(std::string(LABELCONV_TRANSCRIPTS) + "/converted/" + name, problem), 0);
    EXPECT_EQ(problem, "");
    EXPECT_TRUE(labelLayout == expected);
    EXPECT_EQ(labelStore.words, store);
  }
}

TEST_F(Version3ReaderTest, EveryHeaderWordReachesItsField) {
  Version3Contents c = SampleVersion3(40, 3, 1);
  // Each word a value of its own, from 1000 + its number; the counts stay valid.
  for (std::size_t i = 5; i < c.headerWords.size(); ++i) {
    c.headerWords[i] = static_cast<std::int16_t>(1000 + i);
  }
  // Words 0 and 29 are compared with no field below; unusual values in them do not keep the file
  // from loading.
  c.headerWords[0] = -1;
  c.headerWords[29] = -29;
  // The last entry text ends in a zero byte added as a char; a string literal holding only that
  // byte would add nothing.
  c.entryTextBlock = Padded("Name", 30) + Padded("Street", 30) + Padded("", 30) +
                     Padded("Town", 30) + std::string(29, 'x') + '\0';
  c.settingsTextBlock = Padded("  Text A", 54) + Padded(std::string("B\0", 2), 54);
  std::string problem;
  ASSERT_EQ(Load(Version3Bytes(c), problem), 0) << problem;
  const LabelLayout& l = labelLayout;
  EXPECT_EQ(l.labelCount, 1);
  EXPECT_EQ(l.labelWidth, 40);
  EXPECT_EQ(l.lineCount, 3);
  // Words 5 to 8 carry headerWord4, headerWord8, headerWord5, headerWord6.
  EXPECT_EQ(l.headerWord4, 1005);
  EXPECT_EQ(l.headerWord8, 1006);
  EXPECT_EQ(l.headerWord5, 1007);
  EXPECT_EQ(l.headerWord6, 1008);
  EXPECT_EQ(l.extraWord09, 1009);
  const std::int16_t settings[] = {l.setting01, l.setting02, l.setting03, l.setting04,
                                   l.setting05, l.setting06, l.setting07, l.setting08,
                                   l.setting09, l.setting10, l.setting11, l.setting12,
                                   l.setting13, l.setting14};
  // Words 10..13, 16..18, then 19, 20, 21 in reverse (setting10, 09, 08), then 22..25.
  const std::int16_t settingWords[] = {1010, 1011, 1012, 1013, 1016, 1017, 1018,
                                       1021, 1020, 1019, 1022, 1023, 1024, 1025};
  for (int s = 0; s < 14; ++s) EXPECT_EQ(settings[s], settingWords[s]) << "setting " << s + 1;
  EXPECT_EQ(l.extraWord14, 1014);
  EXPECT_EQ(l.extraWord15, 1015);
  EXPECT_EQ(l.extraWord26, 1026);
  EXPECT_EQ(l.extraWord27, 1027);
  EXPECT_EQ(l.extraWord28, 1028);
  // Entry e comes from word 29 + e, which is words 30 to 34.
  for (int e = 1; e <= 5; ++e) EXPECT_EQ(l.entryCode[e], 1029 + e) << "entry " << e;
  // The three values of a row lie side by side from word 32 + 3 * r on: row 1 in words 35 to 37,
  // row 9 in words 59 to 61, right before the line attributes.
  for (int r = 1; r <= 9; ++r) {
    EXPECT_EQ(l.tripleA[r], 1032 + 3 * r) << "row " << r;
    EXPECT_EQ(l.tripleB[r], 1033 + 3 * r) << "row " << r;
    EXPECT_EQ(l.tripleC[r], 1034 + 3 * r) << "row " << r;
  }
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(l.lineAttribute[j], 1061 + j) << "line " << j;
  // Entry texts whole; settings texts without their trailing blanks only.
  EXPECT_EQ(l.entryText[1], Padded("Name", 30));
  EXPECT_EQ(l.entryText[3], std::string(30, ' '));
  EXPECT_EQ(l.entryText[5], std::string(29, 'x') + '\0');
  EXPECT_EQ(l.settingsTextA, "  Text A");
  EXPECT_EQ(l.settingsTextB, std::string("B\0", 2));
  EXPECT_EQ(l.lineText[2], Padded("Line 2", 40));
  EXPECT_EQ(LabelLine(1, 3), Padded("Label 1 line 3", 40));
}

TEST_F(Version3ReaderTest, LabelBytesComeBackUnchanged) {
  Version3Contents c = SampleVersion3(31, 3, 2);  // odd: one zero byte behind each body
  // 4 + 26 + 1 = 31 bytes, the whole width. The CR LF near the start is text; only the two bytes
  // behind the width count as the end of a line.
  const std::string odd = std::string("\0\r\n\x1a", 4) + std::string(26, '\xff') + "\x1a";
  c.bodies[1] = BodyOf({"", odd, std::string(31, ' ')}, 31);
  std::string problem;
  ASSERT_EQ(Load(Version3Bytes(c), problem), 0) << problem;
  EXPECT_EQ(LabelLine(2, 1), std::string(31, ' '));
  EXPECT_EQ(LabelLine(2, 2), odd);
  EXPECT_EQ(LabelLine(1, 1), Padded("Label 1 line 1", 31));
}

TEST_F(Version3ReaderTest, TheLargestFileAndAFileWithoutLabels) {
  struct Case {
    int w, l, n;
    std::size_t length;
  };
  // The largest file is 24 bytes of prefix, 2 * 77 of header words, 258 of entry and settings
  // texts, 15 * 74 of line texts and 600 bodies of 1,142 bytes: 686,746. The smallest is 24 + 128
  // + 258 + 60 = 470.
  for (const Case& c : {Case{74, 15, 600, 686746}, Case{30, 2, 0, 470}}) {
    SCOPED_TRACE(c.n);
    const std::string bytes = Version3Bytes(SampleVersion3(c.w, c.l, c.n));
    ASSERT_EQ(bytes.size(), c.length);
    std::string problem;
    ASSERT_EQ(Load(bytes, problem), 0) << problem;
    EXPECT_EQ(labelLayout.labelCount, c.n);
    if (c.n > 0) {
      EXPECT_EQ(LabelLine(600, 15), Padded("Label 600 line 15", 74));
      EXPECT_EQ(LabelLine(1, 1), Padded("Label 1 line 1", 74));
    }
  }
}

TEST_F(Version3ReaderTest, WhatIsShortOrWrongIsSaidInWords) {
  // 890 bytes: the header words start at 24, the entry texts at 158, the settings texts at 308,
  // the line texts at 416 and the bodies at 566. The cuts below are sums of these lengths.
  const Version3Contents good = SampleVersion3(30, 5, 2);
  const std::string goodBytes = Version3Bytes(good);
  // Changes a copy, so no case sees the change of another.
  const auto changed = [&good](auto change) {
    Version3Contents c = good;
    change(c);
    return Version3Bytes(c);
  };
  const std::string invalid = "Invalid Version III label file: ";
  const std::string cut = "Version III label file cut short in the ";
  struct Case {
    const char* name;
    std::string bytes;
    std::int16_t loadResult;
    std::string problem;
  };
  const Case cases[] = {
      {"another signature", changed([](auto& c) { c.signature = "Quillmartoven Ver II  "; }), 1,
       invalid + "it does not begin with the Version III signature."},
      {"no byte 26 behind the signature", changed([](auto& c) { c.signatureEnd = 0; }), 1,
       invalid + "it does not begin with the Version III signature."},
      {"shorter than the signature", goodBytes.substr(0, 10), 1,
       invalid + "it does not begin with the Version III signature."},
      {"empty", "", 1, invalid + "it does not begin with the Version III signature."},
      {"no header word count", goodBytes.substr(0, 23), 2, cut + "header."},
      {"63 header words", changed([](auto& c) { c.headerWordCount = 63; }), 1,
       invalid + "the number of header words is 63 (64 to 77 are valid)."},
      {"78 header words", changed([](auto& c) { c.headerWordCount = 78; }), 1,
       invalid + "the number of header words is 78 (64 to 77 are valid)."},
      {"cut in the header words", goodBytes.substr(0, 100), 2, cut + "header words."},
      {"two line counts", changed([](auto& c) { c.headerWords[4] = 6; }), 1,
       invalid + "header words 3 and 4 differ (5 and 6)."},
      {"width 29", changed([](auto& c) { c.headerWords[2] = 29; }), 1,
       invalid + "the label width is 29 (30 to 74 are valid)."},
      {"width 75", changed([](auto& c) { c.headerWords[2] = 75; }), 1,
       invalid + "the label width is 75 (30 to 74 are valid)."},
      {"1 line", changed([](auto& c) { c.headerWords[3] = c.headerWords[4] = 1; }), 1,
       invalid + "the number of lines per label is 1 (2 to 15 are valid)."},
      {"16 lines", changed([](auto& c) { c.headerWords[3] = c.headerWords[4] = 16; }), 1,
       invalid + "the number of lines per label is 16 (2 to 15 are valid)."},
      {"601 labels", changed([](auto& c) { c.headerWords[1] = 601; }), 1,
       invalid + "the number of labels is 601 (0 to 600 are valid)."},
      {"-1 labels", changed([](auto& c) { c.headerWords[1] = -1; }), 1,
       invalid + "the number of labels is -1 (0 to 600 are valid)."},
      {"word count for another line count", changed([](auto& c) {
         // Count and words shrink together, so what follows still lies where the count puts it. 66
         // words belong to 62 + 4, four lines, while word 3 says 5.
         c.headerWordCount = 66;
         c.headerWords.pop_back();
       }),
       1, invalid + "its 66 header words do not fit 5 lines per label."},
      {"cut in the entry texts", goodBytes.substr(0, 24 + 2 * 67 + 149), 2, cut + "entry texts."},
      {"cut in the settings texts", goodBytes.substr(0, 24 + 2 * 67 + 150 + 1), 2,
       cut + "settings texts."},
      {"cut in the line texts", goodBytes.substr(0, 24 + 2 * 67 + 258 + 149), 2, cut + "line texts."},
      {"no label bodies", goodBytes.substr(0, 24 + 2 * 67 + 258 + 150), 2, cut + "label bodies."},
      {"one byte short of the end", goodBytes.substr(0, goodBytes.size() - 1), 2,
       cut + "label bodies."},
      {"a line without CR LF", changed([](auto& c) { c.bodies[1][32 * 3 + 31] = ' '; }), 1,
       invalid + "line 4 of label 2 does not end in CR LF."},
      {"a body that does not end in zeros", changed([](auto& c) { c.bodies[0].back() = '\x01'; }), 1,
       invalid + "label 1 does not end in zero bytes."},
      {"a byte behind the last label", goodBytes + "x", 1, invalid + "it goes on behind its last label."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_EQ(Load(c.bytes, problem), c.loadResult);
    EXPECT_EQ(problem, c.problem);
  }
  std::string problem;
  // A missing file gives 2 like a cut one; only the text tells the two apart.
  EXPECT_EQ(LoadPath(dir_.File("MISSING.LAB"), problem), 2);
  EXPECT_EQ(problem, "Error loading Version III label file.");
  EXPECT_EQ(Load(goodBytes, problem), 0);
  EXPECT_EQ(problem, "");
}

TEST_F(Version3ReaderTest, TheSignatureTellsTheFormats) {
  const std::string v3 = Version3Bytes(SampleVersion3(30, 2, 1));
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no such file
    std::int16_t isVersion3;
  };
  // The function answers -1 for yes and 0 for no. The first 23 bytes are enough for a yes,
  // whatever the file lacks behind them.
  const Case cases[] = {
      {"a version 3 file", v3, -1},
      {"the signature and the byte 26 alone", v3.substr(0, 23), -1},
      {"the signature without the byte 26", v3.substr(0, 22) + "x", 0},
      {"a version 2 file", Version2Bytes(SampleVersion2(30, 2, 1, false)), 0},
      {"an empty file", "", 0},
      {"no file", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the file of the case before, so that the case without a file really has none.
    fs::remove(dir_.File("A.LAB"));
    if (c.bytes) dir_.Write("A.LAB", *c.bytes);
    EXPECT_EQ(HasVersion3Signature(dir_.DosName("A.LAB")), c.isVersion3);
  }
}

// The reader only reads: a file without write permission loads, and the file services
// see an open for reading, reads and a close, whatever fails.
class Version3ReaderCallsTest : public Version3ReaderTest {
 protected:
  // The tests end with their fault layer still in use. Putting the host files back keeps the next
  // test from reaching an object that is gone.
  void TearDown() override { UseDosFiles(test::HostFiles()); }
};

TEST_F(Version3ReaderCallsTest, ReadsInFewReadsAndClosesOnEveryWayOut) {
  dir_.Write("BIG.LAB", Version3Bytes(SampleVersion3(74, 15, 600)), 0444);
  using Calls = std::vector<DosFunction>;
  // The prefix, the header words, the two text blocks, the line texts, eleven reads of
  // 57 bodies or fewer, and one read that finds the end of the file.
  const Calls reads(5 + 11 + 1, DosFunction::read);
  Calls whole = {DosFunction::open};
  whole.insert(whole.end(), reads.begin(), reads.end());
  whole.push_back(DosFunction::close);
  {
    test::FaultDosFiles dos(test::HostFiles());
    UseDosFiles(dos);
    std::string problem;
    // LoadPath binds the drive through the host files directly, so that work is not among the
    // recorded calls.
    EXPECT_EQ(LoadPath(dir_.File("BIG.LAB"), problem), 0) << problem;
    EXPECT_EQ(dos.calls(), whole);
  }
  struct Case {
    const char* name;
    test::Fault fault;
    std::string problem;
  };
  // After(1) lets the prefix through and strikes at the second read. After(8) lets the 5 reads
  // before the bodies and 3 reads of bodies through and strikes at the fourth. An error gives the
  // general text, while a read that is only short names the part in which the file ended.
  const Case cases[] = {
      {"read fault in the header words", test::Critical(DosFunction::read, 11).After(1),
       "Error loading Version III label file."},
      {"read fault in the bodies", test::Critical(DosFunction::read, 11).After(8),
       "Error loading Version III label file."},
      {"a short read in the bodies", test::Short(DosFunction::read, 100).After(8),
       "Version III label file cut short in the label bodies."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FaultDosFiles dos(test::HostFiles());
    dos.Inject(c.fault);
    UseDosFiles(dos);
    std::string problem;
    EXPECT_EQ(LoadPath(dir_.File("BIG.LAB"), problem), 2);
    EXPECT_EQ(problem, c.problem);
    // The close comes last however the load failed. A fault left pending would mean that the read
    // it was set for never took place.
    EXPECT_EQ(dos.calls().back(), DosFunction::close);
    EXPECT_EQ(dos.pendingFaults(), 0u);
  }
}

}  // namespace
