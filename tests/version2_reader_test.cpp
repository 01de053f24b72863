/*
 * Builds version 2 label files, loads them with LoadVersion2 and checks the result and the shared
 * globals labelLayout, labelStore, bodyWords and labelLines. Most tests take a Version2File from
 * SampleVersion2, change it and hand it to the fixture, which writes it to a temporary tree,
 * resets the layout and loads it. A result of 0 means loaded, 1 an invalid header, 2 a file that
 * could not be opened, read in full or given memory. The globals outlive a load, so some tests
 * load twice to see what is replaced. A second fixture records the DOS calls and injects faults.
 */
#include "version2/version2_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "files/file_services_setup.h"
#include "layout/label_layout.h"
#include "support/fault_dos_files.h"
#include "support/host_files.h"
#include "support/label_text.h"
#include "support/temp_tree.h"
#include "tools/version2_builder.h"

namespace {

using test::BodyOf;
using test::Padded;

namespace fs = std::filesystem;

// Descriptors open on anything but a directory: the host keeps the directories it works
// in open, but never a file once the reader returns.
int OpenFileCount() {
  int count = 0;
  // The iterator holds a descriptor of its own on /proc/self/fd while it runs; that is a
  // directory, so the S_ISDIR test leaves it out.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    struct stat status {};
    // A descriptor that cannot be examined counts as a file.
    if (stat(entry.path().c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) ++count;
  }
  return count;
}

// The body of label n as raw bytes, 2 * bodyWords of them: 162 for 30 by 5. Bytes instead of lines
// let a test compare the CR LF and the zero bytes at the end as well.
std::string Body(std::int16_t n) {
  return std::string(reinterpret_cast<const char*>(LabelBody(n)), 2 * static_cast<std::size_t>(bodyWords));
}

class Version2ReaderTest : public ::testing::Test {
 protected:
  // Writes the file, resets the layout as the driver does, and loads it.
  std::int16_t Load(const Version2File& file, const std::string& name = "LABELS.LAB") {
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that gives one back.
    EXPECT_TRUE(WriteVersion2File(dir_.File(name), file));
    return LoadPath(dir_.DosName(name));
  }
  // Also serves names with no file behind them. The reset gives the settings their defaults but
  // leaves the line definitions, the label store and bodyWords of the load before.
  std::int16_t LoadPath(const std::string& path) {
    ResetLayout();
    std::int16_t loadResult = 0;
    // Counted right before and right after the load, so a descriptor left open shows up in failing
    // loads too, without a check in each test.
    const int openBefore = OpenFileCount();
    LoadVersion2(path, loadResult);
    EXPECT_EQ(OpenFileCount(), openBefore) << "the file was left open";
    return loadResult;
  }

  test::TempTree dir_;
};

// Width 30, 5 lines, 2 labels: 18 header bytes and 5 definitions of 2 + 30 bytes end at 178. The
// settings block adds 306 bytes, so the labels start at 178 or 484, and 2 * 5 * 30 = 300 bytes
// later the file ends at 478 or 784.
TEST_F(Version2ReaderTest, WorkedLayoutFindsEverySection) {
  struct Case {
    const char* name;
    bool withSettings;
    std::size_t labelsAt, end;
  };
  const Case cases[] = {
      {"no settings block", false, 178, 478},
      {"settings block", true, 484, 784},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Version2File file = SampleVersion2(30, 5, 2, c.withSettings);
    const Version2Offsets offsets = Version2SectionOffsets(file);
    // The builder's offsets are checked before the reader runs, so that a failure tells which of
    // the two is wrong. The settings offset is 178 even when the block is absent.
    ASSERT_EQ(offsets.settings, 178u);
    ASSERT_EQ(offsets.labels, c.labelsAt);
    ASSERT_EQ(offsets.end, c.end);
    ASSERT_EQ(Version2Bytes(file).size(), c.end);

    ASSERT_EQ(Load(file), 0);
    const LabelLayout& l = labelLayout;
    EXPECT_EQ(l.labelCount, 2);
    EXPECT_EQ(l.labelWidth, 30);
    EXPECT_EQ(l.lineCount, 5);
    EXPECT_EQ(l.headerWord4, 4);
    EXPECT_EQ(l.headerWord5, 5);
    EXPECT_EQ(l.headerWord6, 6);
    EXPECT_EQ(l.headerWord8, 8);
    for (int k = 1; k <= 5; ++k) {
      EXPECT_EQ(l.lineAttribute[k], k);
      EXPECT_EQ(l.lineText[k], Padded("Line " + std::to_string(k), 30));
    }
    // Each of the 5 lines takes 30 bytes and CR LF, 160 in all, and two zero bytes follow: 162
    // bytes or 81 words. Block 0 comes on top of the labels, so 2 labels make 3 blocks.
    EXPECT_EQ(bodyWords, 81);
    EXPECT_EQ(labelStore.blockCount, 3);
    for (std::int16_t n = 1; n <= 2; ++n) {
      EXPECT_EQ(Body(n), BodyOf(file.labels[n - 1], 30)) << "label " << n;
    }
    EXPECT_EQ(LabelLine(2, 5), Padded("Label 2 line 5", 30));
  }
}

TEST_F(Version2ReaderTest, FileCutShortFailsWithTwoAndEndingAtTheLastLabelLoads) {
  struct Case {
    const char* name;
    bool withSettings;
    std::size_t cutAt;  // 784 and 478 are the full lengths
    std::int16_t loadResult;
  };
  // The settings record is 14 words and two texts of 54 bytes, 136 bytes, and ends at 178 + 136 =
  // 314; five entry records of 34 bytes bring it to 484. A whole and valid header still gives 2
  // when something it announces is missing.
  const Case cases[] = {
      {"empty file", false, 0, 2},
      {"inside the header", false, 17, 2},
      {"header only", false, 18, 2},
      {"inside the first line definition", false, 18 + 31, 2},
      {"inside the last line definition", false, 177, 2},
      {"line definitions only", false, 178, 2},
      {"inside the first label", false, 178 + 149, 2},
      {"between the labels", false, 328, 2},
      {"one byte before the end", false, 477, 2},
      {"ends at the last label", false, 478, 0},
      {"settings announced, line definitions only", true, 178, 2},
      {"inside the settings record", true, 313, 2},
      {"settings record only", true, 314, 2},
      {"inside the last entry record", true, 483, 2},
      {"settings block, no labels", true, 484, 2},
      {"settings block, one byte before the end", true, 783, 2},
      {"settings block, ends at the last label", true, 784, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Version2File file = SampleVersion2(30, 5, 2, c.withSettings);
    // The header goes on announcing 2 labels and, where asked for, the settings block; only the
    // bytes end early.
    file.cutAt = c.cutAt;
    ASSERT_EQ(Version2Bytes(file).size(), c.cutAt);
    EXPECT_EQ(Load(file), c.loadResult);
  }
}

// The label count in the header, not the end of the file, decides where the labels stop: 478 bytes
// are used and the 100 behind them leave the result at 0.
TEST_F(Version2ReaderTest, BytesBehindTheLastLabelAreNotNoticed) {
  Version2File file = SampleVersion2(30, 5, 2, false);
  file.appended = std::string(100, 'x');
  ASSERT_EQ(Load(file), 0);
  EXPECT_EQ(Body(2), BodyOf(file.labels[1], 30));
}

// A failed read keeps what was read before it; every label after that is zero, also
// where the file before had one.
TEST_F(Version2ReaderTest, AFailedReadKeepsWhatWasReadBeforeIt) {
  struct Case {
    const char* name;
    std::size_t cutAt;
    int labelsKept;
  };
  // The first cut, at 358, leaves label 1 and one of the five lines of label 2; that line is
  // dropped with its label. The cut at 100 falls in the third line definition, as the second ends
  // at 18 + 2 * 32 = 82.
  const Case cases[] = {
      {"inside label 2", 178 + 150 + 30, 1},
      {"inside the line definitions", 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Version2File file = SampleVersion2(30, 5, 2, false);
    // The same labels are loaded whole first, so a body that the second load did not clear would
    // show its old text where 162 zero bytes are expected.
    ASSERT_EQ(Load(file, "WHOLE.LAB"), 0);
    file.cutAt = c.cutAt;
    ASSERT_EQ(Load(file), 2);
    for (std::int16_t n = 1; n <= 2; ++n) {
      EXPECT_EQ(Body(n), n <= c.labelsKept ? BodyOf(file.labels[n - 1], 30) : std::string(162, '\0'))
          << "label " << n;
    }
    // Neither cut file needs to hold a fifth definition for this: with the cut at 100 the text is
    // still that of WHOLE.LAB.
    EXPECT_EQ(labelLayout.lineText[5], Padded("Line 5", 30));
  }
}

TEST_F(Version2ReaderTest, HeaderChecks) {
  struct Case {
    const char* name;
    std::int16_t labelCount, labelWidth, lineCount;
    std::int16_t headerWord9;
    std::int16_t loadResult;
  };
  // Valid are widths 30 to 74, 2 to 15 lines and 0 to 600 labels, each tried on both sides of its
  // limits. 7680 is 0x1E00, which is 30 with its two bytes swapped. Word 9 has no influence on the
  // result.
  const Case cases[] = {
      {"width 29", 1, 29, 2, 0, 1},
      {"width 30", 1, 30, 2, 0, 0},
      {"width 74", 1, 74, 2, 0, 0},
      {"width 75", 1, 75, 2, 0, 1},
      {"width stored high byte first", 1, 7680, 2, 0, 1},
      {"width negative", 1, -30, 2, 0, 1},
      {"1 line", 1, 30, 1, 0, 1},
      {"2 lines", 1, 30, 2, 0, 0},
      {"15 lines", 1, 30, 15, 0, 0},
      {"16 lines", 1, 30, 16, 0, 1},
      {"no labels", 0, 30, 2, 0, 0},
      {"600 labels", 600, 30, 2, 0, 0},
      {"601 labels", 601, 30, 2, 0, 1},
      {"-1 labels", -1, 30, 2, 0, 1},
      {"-32768 labels", -32768, 30, 2, 0, 1},
      {"two checks fail", 1, 29, 16, 0, 1},
      {"all three checks fail", 700, 75, 0, 0, 1},
      {"word 9 is -1", 1, 30, 2, -1, 0},
      {"word 9 is 32767", 1, 30, 2, 32767, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Version2File file = SampleVersion2(30, 2, 0, false);
    file.header[v2LabelCount] = c.labelCount;
    file.header[v2LabelWidth] = c.labelWidth;
    file.header[v2LineCount] = c.lineCount;
    file.header[v2HeaderWord9] = c.headerWord9;
    if (c.loadResult == 0) {
      // A valid header needs as many definitions and labels behind it as it announces, or the load
      // would end in 2. The new sample replaces the header too, so word 9 has to be set again.
      file = SampleVersion2(c.labelWidth, c.lineCount, c.labelCount, false);
      file.header[v2HeaderWord9] = c.headerWord9;
    } else {
      // Only the header: reading anything behind it would come up short and give 2.
      file.lineDefinitions.clear();
    }
    EXPECT_EQ(Load(file), c.loadResult);
  }
}

TEST_F(Version2ReaderTest, InvalidHeaderKeepsTheValuesReadAndThePreviousStore) {
  ASSERT_EQ(Load(SampleVersion2(40, 3, 4, false)), 0);
  const std::vector<std::int16_t> storeBefore = labelStore.words;
  const std::int16_t bodyWordsBefore = bodyWords;

  Version2File file;
  // Count, width and line count are each one step out of range. The seventh word is the settings
  // marker 22, but the load ends at the header, so setting01 keeps its default 1.
  file.header = {601, 29, 16, -4, -5, -6, 22, -8, 0};
  ASSERT_EQ(Load(file), 1);
  const LabelLayout& l = labelLayout;
  // The fields are filled before they are checked. After a result of 1 the layout therefore holds
  // counts that do not describe the store.
  EXPECT_EQ(l.labelCount, 601);
  EXPECT_EQ(l.labelWidth, 29);
  EXPECT_EQ(l.lineCount, 16);
  EXPECT_EQ(l.headerWord4, -4);
  EXPECT_EQ(l.headerWord5, -5);
  EXPECT_EQ(l.headerWord6, -6);
  EXPECT_EQ(l.headerWord8, -8);
  EXPECT_EQ(l.setting01, 1);
  // The store and bodyWords go together and both stay as they were: 4 labels and block 0 of the
  // first file make 5 blocks. A new bodyWords over the old words would find the bodies in the
  // wrong places.
  EXPECT_EQ(bodyWords, bodyWordsBefore);
  EXPECT_EQ(labelStore.blockCount, 5);
  EXPECT_EQ(labelStore.words, storeBefore);
}

TEST_F(Version2ReaderTest, SettingsBlockOnlyUnderMarker22) {
  // The settings block is in the file every time; only marker 22 makes it settings.
  // Under any other marker its 306 bytes are the first label lines (width 34: nine
  // lines of 34 bytes), and the settings keep their defaults.
  struct Case {
    const char* name;
    std::int16_t marker;
  };
  const Case cases[] = {{"marker 0", 0}, {"marker 21", 21}, {"marker 23", 23}, {"marker -22", -22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With 3 lines per label the nine lines fill labels 1 to 3. The four labels take 4 * 102 = 408
    // bytes from the start of the block, and the last 306 bytes of the file go unused.
    Version2File file = SampleVersion2(34, 3, 4, true);
    file.header[v2SettingsMarker] = c.marker;
    const std::string bytes = Version2Bytes(file);
    // 18 header bytes and three definitions of 2 + 34 bytes come before the block, which starts at
    // 126.
    const std::string settingsBytes = bytes.substr(18 + 3 * 36, 306);
    ASSERT_EQ(Load(file), 0);
    EXPECT_EQ(labelLayout.setting01, 1);
    EXPECT_EQ(labelLayout.setting02, 90);
    EXPECT_EQ(labelLayout.settingsTextA, "");
    EXPECT_EQ(labelLayout.entryText[1], "");
    EXPECT_EQ(labelLayout.entryCode[1], 0);
    EXPECT_EQ(labelLayout.tripleA[1], 1);
    EXPECT_EQ(labelLayout.tripleA[2], 0);
    std::string firstLabels;
    for (std::int16_t n = 1; n <= 3; ++n) {
      const std::string body = Body(n);
      for (std::size_t j = 0; j < 3; ++j) {
        // Here 36 is a line in the store, 34 bytes and CR LF. Leaving out the CR LF gives back the
        // bytes as they stood in the file.
        firstLabels += body.substr(j * 36, 34);
      }
    }
    EXPECT_EQ(firstLabels.substr(0, 306), settingsBytes);
  }
}

TEST_F(Version2ReaderTest, SettingsBlockFillsSettingsAndEntries) {
  Version2File file = SampleVersion2(30, 2, 1, true);
  Version2Settings& s = *file.settings;
  s.words = {-1, 2, -3, 4, -5, 6, -7, 8, -9, 10, -11, 12, -13, 32767};
  // 4 + 24 + 2 = 30 bytes, the whole field. The length passed to the constructor keeps the zero
  // byte, at which a plain literal would end.
  s.entries[0].text = std::string("a\0\r\x1a", 4) + std::string(24, ' ') + "zz";
  for (std::size_t e = 0; e < 5; ++e) {
    // e is unsigned, so the difference wraps to a huge value; the cast keeps its low 16 bits,
    // which are -101 for e = 1.
    s.entries[e].code = static_cast<std::int16_t>(-100 - e);
    s.entries[e].tripleA = static_cast<std::int16_t>(-200 - e);
  }
  ASSERT_EQ(Load(file), 0);
  const LabelLayout& l = labelLayout;
  const std::int16_t settings[] = {l.setting01, l.setting02, l.setting03, l.setting04, l.setting05,
                                   l.setting06, l.setting07, l.setting08, l.setting09, l.setting10,
                                   l.setting11, l.setting12, l.setting13, l.setting14};
  for (std::size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(settings[i], s.words[i]) << "setting " << i + 1;
  }
  EXPECT_EQ(l.settingsTextA, "Settings text A");
  EXPECT_EQ(l.settingsTextB, "Settings text B");
  EXPECT_EQ(l.entryText[1], s.entries[0].text);
  for (int e = 1; e <= 5; ++e) {
    if (e > 1) {
      EXPECT_EQ(l.entryText[e], Padded("Entry " + std::to_string(e), 30));
    }
    EXPECT_EQ(l.entryCode[e], -100 - (e - 1));
    EXPECT_EQ(l.tripleA[e], -200 - (e - 1));
  }
  // The file has a tripleA value for each of the five entries only. Rows 6 to 9 and the other two
  // columns stay 0.
  for (int r = 6; r <= 9; ++r) {
    EXPECT_EQ(l.tripleA[r], 0);
  }
  for (int r = 1; r <= 9; ++r) {
    EXPECT_EQ(l.tripleB[r], 0);
    EXPECT_EQ(l.tripleC[r], 0);
  }
  EXPECT_EQ(Body(1), BodyOf(file.labels[0], 30));
}

TEST_F(Version2ReaderTest, SettingsTextsLoseTrailingBlanksOnly) {
  struct Case {
    const char* name;
    std::string field;  // 54 bytes
    std::string text;
  };
  // A zero byte or a tab in byte 54 stops the trimming, so the 51 blanks in front of it stay as
  // well.
  const Case cases[] = {
      {"three letters", Padded("abc", 54), "abc"},
      {"all blanks", std::string(54, ' '), ""},
      {"leading blanks stay", Padded("  ab", 54), "  ab"},
      {"final byte 0", Padded("ab", 53) + std::string(1, '\0'), Padded("ab", 53) + std::string(1, '\0')},
      {"final byte 9", Padded("ab", 53) + "\t", Padded("ab", 53) + "\t"},
      {"no blanks", std::string(54, 'x'), std::string(54, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Version2File file = SampleVersion2(30, 2, 0, true);
    file.settings->textA = c.field;
    file.settings->textB = c.field;
    ASSERT_EQ(Load(file), 0);
    EXPECT_EQ(labelLayout.settingsTextA, c.text);
    EXPECT_EQ(labelLayout.settingsTextB, c.text);
  }
}

TEST_F(Version2ReaderTest, LineDefinitionsAndLabelLinesAreTakenWhole) {
  Version2File file = SampleVersion2(30, 3, 1, false);
  file.lineDefinitions[0] = {-2, "W"};
  // 0x1234 has two different bytes, so a swap of them would be noticed.
  file.lineDefinitions[1] = {0x1234, std::string("\0\r\x1a", 3)};
  // 5 + 24 + 1 = 30 bytes. CR LF and 0x1A inside the line are text like any other, since the width
  // ends a line and not a mark.
  file.labels[0][1] = std::string("x\0\r\n\x1a", 5) + std::string(24, ' ') + "\x1a";
  ASSERT_EQ(Load(file), 0);
  EXPECT_EQ(labelLayout.lineAttribute[1], -2);
  EXPECT_EQ(labelLayout.lineText[1], Padded("W", 30));
  EXPECT_EQ(labelLayout.lineAttribute[2], 0x1234);
  EXPECT_EQ(labelLayout.lineText[2], Padded(std::string("\0\r\x1a", 3), 30));
  EXPECT_EQ(LabelLine(1, 2), file.labels[0][1]);
  EXPECT_EQ(Body(1), BodyOf(file.labels[0], 30));
}

TEST_F(Version2ReaderTest, NoLabelsLeavesOnlyBlockZero) {
  for (const bool withSettings : {false, true}) {
    SCOPED_TRACE(withSettings ? "settings block" : "no settings block");
    // Set before each load to show that a load without labels does not write here.
    labelLines[1] = "untouched";
    ASSERT_EQ(Load(SampleVersion2(30, 2, 0, withSettings)), 0);
    EXPECT_EQ(labelStore.blockCount, 1);
    EXPECT_EQ(labelLines[1], "untouched");
    if (withSettings) {
      // 101 comes from the sample's settings block and differs from the default 1, so the block is
      // taken even when no label follows it.
      EXPECT_EQ(labelLayout.setting01, 101);
    }
  }
}

TEST_F(Version2ReaderTest, FewerLinesThanTheFileBeforeKeepTheRestOfTheLineDefinitions) {
  ASSERT_EQ(Load(SampleVersion2(30, 5, 1, false), "FIRST.LAB"), 0);
  Version2File second = SampleVersion2(30, 2, 1, false);
  second.lineDefinitions[0].text = "Second";
  ASSERT_EQ(Load(second, "SECOND.LAB"), 0);
  EXPECT_EQ(labelLayout.lineText[1], Padded("Second", 30));
  EXPECT_EQ(labelLayout.lineText[3], Padded("Line 3", 30));
  EXPECT_EQ(labelLayout.lineAttribute[5], 5);
}

TEST_F(Version2ReaderTest, FilesThatCannotBeOpened) {
  ASSERT_TRUE(WriteVersion2File(dir_.File("READONLY.LAB"), SampleVersion2(30, 2, 1, false)));
  ASSERT_EQ(chmod(dir_.File("READONLY.LAB").c_str(), 0444), 0);
  struct Case {
    const char* name;
    std::string path;
  };
  // The result is the same 2 as for a file cut short, so it does not tell a caller whether there
  // was a file at all.
  const Case cases[] = {
      {"read-only file (opened for writing as well)", dir_.DosName("READONLY.LAB")},
      {"missing file", dir_.DosName("MISSING.LAB")},
      {"missing directory", dir_.DosName("NODIR/MISSING.LAB")},
      {"empty name", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadPath(c.path), 2);
  }
}

TEST_F(Version2ReaderTest, PathWithTrailingBlanksIsOpenedWithoutThem) {
  ASSERT_TRUE(WriteVersion2File(dir_.File("PADDED.LAB"), SampleVersion2(30, 2, 1, false)));
  EXPECT_EQ(LoadPath(dir_.DosName("PADDED.LAB    ")), 0);
}

TEST_F(Version2ReaderTest, LargestLayoutLoads) {
  ASSERT_EQ(Load(SampleVersion2(74, 15, 600, true)), 0);
  // 15 * 76 = 1,140 bytes and two zero bytes are 571 words. 601 such blocks are 343,171 words,
  // more than a 16-bit index can count, so positions in the store need a wider type.
  EXPECT_EQ(bodyWords, 571);
  EXPECT_EQ(labelStore.blockCount, 601);
  EXPECT_EQ(Body(600).substr(0, 16), "Label 600 line 1");
}

using test::DosFunction;
using Calls = std::vector<DosFunction>;

class Version2ReaderCallsTest : public Version2ReaderTest {
 protected:
  // Runs after a failed assertion too, so the next test does not start with a fault layer whose
  // object is gone.
  void TearDown() override { UseDosFiles(test::HostFiles()); }
  // Loads the file with the fault given injected; the DOS functions it called.
  Calls LoadWith(const Version2File& file, std::optional<test::Fault> fault, std::int16_t& loadResult) {
    // Written before the fault layer is put in place, so the recorded calls are those of the load
    // alone.
    EXPECT_TRUE(WriteVersion2File(dir_.File("LABELS.LAB"), file));
    test::FaultDosFiles dos(test::HostFiles());
    if (fault) {
      dos.Inject(*fault);
    }
    UseDosFiles(dos);
    loadResult = LoadPath(dir_.DosName("LABELS.LAB"));
    UseDosFiles(test::HostFiles());
    // A fault still pending was never reached, and the load would have been an ordinary one.
    EXPECT_EQ(dos.pendingFaults(), 0u);
    return dos.calls();
  }
};

Calls OpenReadsClose(int reads) {
  Calls calls = {DosFunction::open};
  calls.insert(calls.end(), static_cast<std::size_t>(reads), DosFunction::read);
  calls.push_back(DosFunction::close);
  return calls;
}

// The whole file in one read from its first byte, header and all, whatever its size.
TEST_F(Version2ReaderCallsTest, TheWholeFileInOneRead) {
  struct Case {
    const char* name;
    Version2File file;
  };
  const Case cases[] = {
      {"small", SampleVersion2(30, 3, 2, true)},
      {"largest", SampleVersion2(74, 15, 600, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int16_t loadResult = -1;
    // The small file has 18 + 96 + 306 + 180 = 600 bytes, the largest 667,464, and both take the
    // same three calls.
    EXPECT_EQ(LoadWith(c.file, std::nullopt, loadResult), OpenReadsClose(1));
    EXPECT_EQ(loadResult, 0);
  }
}

// However the read fails or wherever it comes up short, nothing is read after it, the
// file is closed and the load fails. In the largest file the header ends at 18, the
// records before the labels at 1,464 and the labels at 667,464.
TEST_F(Version2ReaderCallsTest, EveryFailedReadEndsTheLoadAndClosesTheFile) {
  struct Case {
    std::string name;
    test::Fault fault;
    Calls calls;
  };
  // The reader calls close even after an open that failed, so these lists hold both calls.
  std::vector<Case> cases = {
      {"open refused", test::Failing(DosFunction::open, 5), {DosFunction::open, DosFunction::close}},
      {"drive not ready at the open", test::Critical(DosFunction::open, 2), {DosFunction::open, DosFunction::close}},
      {"read fault at once", test::Critical(DosFunction::read, 11), OpenReadsClose(1)},
      {"read fault after most of the file",
       test::Critical(DosFunction::read, 11).AfterTransferring(667000), OpenReadsClose(1)},
  };
  // The lengths lie at the section ends: 17 and 18 around the header, 1463 and 1464 around the
  // records before the labels, 667463 one byte before the end. 100000 falls inside label 89, which
  // starts at 1,464 + 88 * 1,110 = 99,144.
  for (const std::size_t bytes : {0, 17, 18, 1463, 1464, 100000, 667463}) {
    cases.push_back({"short after " + std::to_string(bytes) + " bytes",
                     test::Short(DosFunction::read, bytes), OpenReadsClose(1)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int16_t loadResult = -1;
    EXPECT_EQ(LoadWith(SampleVersion2(74, 15, 600, true), c.fault, loadResult), c.calls);
    EXPECT_EQ(loadResult, 2);
  }
}

// A read that comes up short keeps the records the bytes hold in full: in the largest
// file the labels start 1,446 bytes behind the header and take 1,110 bytes each, so a
// read that ends 5 bytes into label 58 leaves the first 57 labels packed and no more.
TEST_F(Version2ReaderCallsTest, AShortReadKeepsTheRecordsBeforeItsEnd) {
  const Version2File file = SampleVersion2(74, 15, 600, true);
  std::int16_t loadResult = -1;
  LoadWith(file, test::Short(DosFunction::read, 18 + 1446 + 57 * 1110 + 5), loadResult);
  EXPECT_EQ(loadResult, 2);
  EXPECT_EQ(labelLayout.lineText[15], Padded("Line 15", 74));
  EXPECT_EQ(labelLayout.settingsTextB, "Settings text B");
  // The labels of the file count from 0, so index 56 is label 57, the last one read whole. Label
  // 58 is all zero although 5 of its bytes arrived.
  EXPECT_EQ(Body(57), BodyOf(file.labels[56], 74));
  EXPECT_EQ(Body(58), std::string(2 * 571, '\0'));
}

// A read that fails counts none of its bytes, as nothing tells which of them are right:
// not even the header is taken.
TEST_F(Version2ReaderCallsTest, AFailedReadTakesNothing) {
  ResetLayout();
  // Copied after a reset because LoadPath resets again before it loads; without the first reset
  // that alone could make the two differ.
  const LabelLayout untouched = labelLayout;
  std::int16_t loadResult = -1;
  // As a short read, 100,000 bytes would have kept 88 whole labels. The error is what makes them
  // worthless.
  LoadWith(SampleVersion2(74, 15, 600, true),
           test::Critical(DosFunction::read, 11).AfterTransferring(100000), loadResult);
  EXPECT_EQ(loadResult, 2);
  EXPECT_EQ(labelLayout, untouched);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This check has an #if of its own because a preprocessor without __has_feature could not parse
// the call in the same condition as the defined test.
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

long DataSegmentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmData:", 0) == 0) {
      // The value is in kB: for "VmData:    2048 kB" stol skips the blanks, stops at the unit and
      // gives 2048, which makes 2,097,152 bytes. 7 is the length of the label.
      return std::stol(line.substr(7)) * 1024;
    }
  }
  return -1;
}

// Loads small, then large with room for small allocations but none for the 687,544-byte
// store of large, and exits with 0 when that load failed with 2 and left the store of
// small in place. The child made the tree for itself and ends without destructors, so it
// removes the tree before it exits.
[[noreturn]] void LoadUnderDataLimit(const test::TempTree& tree, const std::string& small,
                                     const std::string& large) {
  // Gives back its argument so that it fits inside the _Exit call. The error_code form of
  // remove_all reports a failure without throwing, so the exit code stays that of the check.
  const auto withTreeRemoved = [&tree](int code) {
    std::error_code ignored;
    fs::remove_all(tree.path(), ignored);
    return code;
  };
  ResetLayout();
  std::int16_t loadResult = 0;
  LoadVersion2(small, loadResult);
  const long used = DataSegmentBytes();
  // 256 KB more than the process uses now. It is measured after the small load, so the store of
  // that file is already counted.
  const auto limitBytes = static_cast<rlim_t>(used + 256 * 1024);
  // The hard limit goes down too, and an ordinary process cannot raise it again, which is why this
  // runs in a child that ends right after.
  const rlimit limit{limitBytes, limitBytes};
  if (loadResult != 0 || used < 0 || setrlimit(RLIMIT_DATA, &limit) != 0) {
    std::_Exit(withTreeRemoved(10));
  }
  ResetLayout();
  LoadVersion2(large, loadResult);
  // One label and block 0 are 2 blocks, and 30 by 2 takes 2 * 32 + 2 = 66 bytes or 33 words. The
  // large file would give 601 and 571.
  const bool storeKept = labelStore.blockCount == 2 && bodyWords == 33;
  // 20 means that the large file loaded, 22 that it failed as expected but the small store was
  // gone; 10 above is a setup that failed.
  std::_Exit(withTreeRemoved(loadResult == 2 && storeKept ? 0 : 20 + loadResult));
}

TEST_F(Version2ReaderTest, NoMemoryForTheStoreFailsWithTwo) {
  if (addressSanitizer) {
    GTEST_SKIP() << "a data limit cannot be set under the address sanitizer";
  }
  ASSERT_TRUE(WriteVersion2File(dir_.File("SMALL.LAB"), SampleVersion2(30, 2, 1, false)));
  ASSERT_TRUE(WriteVersion2File(dir_.File("LARGE.LAB"), SampleVersion2(74, 15, 600, false)));
  // The limit is set in a child, which reports through its exit code. The child starts
  // afresh, so that no store or free memory of earlier tests leaves room for the store.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In this style the child runs the test again from its start, with a tree and two files of its
  // own, before it gets to the call.
  EXPECT_EXIT(LoadUnderDataLimit(dir_, dir_.DosName("SMALL.LAB"), dir_.DosName("LARGE.LAB")),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
