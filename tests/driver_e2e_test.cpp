// The real program, run with redirected standard input and output, against expected
// transcripts kept as data in tests/transcripts/. LABELCONV_UPDATE_TRANSCRIPTS=1 writes
// the transcripts anew instead of comparing (read every change before committing it).
// tests/transcripts/converted/ holds the version 3 files written for the examples, each
// checked field by field against its version 2 file when it was taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_tree.h"
#include "tools/examples.h"
#include "tools/version2_builder.h"

namespace {

using test::TempTree;
using namespace std::string_literals;

std::string DataPath(const std::string& relative) {
  return std::string(LABELCONV_TRANSCRIPTS) + "/" + relative;
}

std::string TranscriptPath(const std::string& name) { return DataPath(name + ".txt"); }

std::string ReadTranscript(const std::string& name) {
  std::ifstream file(TranscriptPath(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void CheckTranscript(const std::string& name, const std::string& actual) {
  if (std::getenv("LABELCONV_UPDATE_TRANSCRIPTS") != nullptr) {
    std::ofstream(TranscriptPath(name), std::ios::binary | std::ios::trunc) << actual;
    return;
  }
  EXPECT_EQ(actual, ReadTranscript(name)) << "transcript " << name;
}

// The version 2 files the scenarios convert.
std::string Good(std::int16_t width, std::int16_t lines, std::int16_t labels, bool settings) {
  return Version2Bytes(SampleVersion2(width, lines, labels, settings));
}
std::string InvalidWidth() {
  auto file = SampleVersion2(30, 2, 1, false);
  file.header[v2LabelWidth] = 29;
  return Version2Bytes(file);
}
std::string CutShort() {
  auto file = SampleVersion2(30, 5, 2, true);
  file.cutAt = Version2SectionOffsets(file).end - 1;
  return Version2Bytes(file);
}

// Directories are made in lower case: the program upper-cases what is typed, and finds
// them all the same. A file listed in lower case keeps its spelling in the target.
void ThreeFiles(const TempTree& dir) {
  dir.MakeDir("old");
  dir.MakeDir("new");
  dir.Write("old/ALPHA.LAB", Good(30, 5, 2, true));
  dir.Write("old/beta.lab", Good(40, 3, 1, false));
  dir.Write("old/GAMMA.LAB", Good(74, 15, 3, true));
}

void FiveMixed(const TempTree& dir) {
  dir.MakeDir("old");
  dir.MakeDir("new");
  dir.Write("old/A1.LAB", Good(30, 2, 1, false));
  dir.Write("old/B2.LAB", InvalidWidth());
  dir.Write("old/C3.LAB", CutShort());
  dir.Write("old/D4.LAB", Good(31, 3, 1, false));
  dir.Write("old/E5.LAB", Good(50, 4, 0, true));
}

void Examples(const TempTree& dir) {
  dir.MakeDir("old");
  dir.MakeDir("new");
  for (const auto& [name, bytes] : ExampleFiles()) dir.Write("old/" + name, bytes);
}

// A version 3 file as the program wrote it for one of the examples, checked field by
// field against its version 2 file when it was taken.
std::string Converted(const std::string& name) {
  std::ifstream file(DataPath("converted/" + name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void EmptySource(const TempTree& dir) {
  dir.MakeDir("old");
  dir.MakeDir("new");
  dir.Write("old/README.TXT", "not a label file");
}

void InPlace(const TempTree& dir) {
  dir.MakeDir("labels");
  dir.Write("labels/ONE.LAB", Good(30, 5, 1, false));
  dir.Write("labels/TWO.LAB", Good(30, 2, 2, true));
}

// Two files DOS would take for one: Linux keeps A.LAB and a.lab apart.
void CaseTwins(const TempTree& dir) {
  dir.MakeDir("labels");
  dir.Write("labels/A.LAB", Good(30, 5, 1, false));
  dir.Write("labels/a.lab", Good(30, 2, 2, true));
}

void InPlaceWithBackup(const TempTree& dir) {
  InPlace(dir);
  dir.Write("labels/ONE.BAK", "an earlier backup");
}

struct Scenario {
  const char* name;
  std::function<void(const TempTree&)> setup;
  std::string input;
  // Files expected afterwards, relative to the scratch directory, with the bytes of the
  // version 2 file they must hold ("" for a version 3 file, checked by its signature).
  std::vector<std::pair<std::string, std::string>> after;
  std::vector<std::string> absent;
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

const std::string kSignature = std::string("Quillmartoven Ver III ") + '\x1a';

std::vector<Scenario> Scenarios() {
  return {
      {"esc_at_start", ThreeFiles, "\x1b", {}, {"new/ALPHA.LAB"}},
      {"no_label_files", EmptySource, " old\nnew\n", {}, {}},
      {"per_file_keys", ThreeFiles, " old\nnew\nn.y. .",
       {{"new/beta.lab", ""}, {"new/GAMMA.LAB", ""}},
       {"new/ALPHA.LAB"}},
      {"all_mode", ThreeFiles, " old\nnew\na...",
       {{"new/ALPHA.LAB", ""}, {"new/beta.lab", ""}, {"new/GAMMA.LAB", ""}}, {}},
      {"nul_byte_key_accepts", ThreeFiles, " old\nnew\n\0.N.n."s,
       {{"new/ALPHA.LAB", ""}}, {"new/beta.lab", "new/GAMMA.LAB"}},
      {"examples", Examples, " old\nnew\nA....",
       {{"new/ADDRESS.LAB", Converted("ADDRESS.LAB")}, {"new/BADGES.LAB", Converted("BADGES.LAB")},
        {"new/SHIPPING.LAB", Converted("SHIPPING.LAB")}},
       {"new/BROKEN.LAB"}},
      {"invalid_and_short_among_good", FiveMixed, " old\nnew\nA.....",
       {{"new/A1.LAB", ""}, {"new/D4.LAB", ""}, {"new/E5.LAB", ""}},
       {"new/B2.LAB", "new/C3.LAB"}},
      {"backup_reply_empty", InPlace, " labels\nlabels\n\nA..",
       {{"labels/ONE.BAK", Good(30, 5, 1, false)}, {"labels/ONE.LAB", ""},
        {"labels/TWO.BAK", Good(30, 2, 2, true)}, {"labels/TWO.LAB", ""}}, {}},
      {"backup_reply_y", InPlace, " labels\nlabels\ny\nA..",
       {{"labels/ONE.BAK", Good(30, 5, 1, false)}, {"labels/TWO.BAK", Good(30, 2, 2, true)}}, {}},
      {"backup_reply_No", InPlace, " labels\nlabels\nNo\nA..",
       {{"labels/ONE.BAK", Good(30, 5, 1, false)}, {"labels/TWO.BAK", Good(30, 2, 2, true)}}, {}},
      {"backup_reply_n", InPlace, " labels\nlabels\nn\nA..",
       {{"labels/ONE.LAB", ""}, {"labels/TWO.LAB", ""}},
       {"labels/ONE.BAK", "labels/TWO.BAK"}},
      {"backup_reply_N", InPlace, " labels\nlabels\nN\nA..",
       {{"labels/ONE.LAB", ""}, {"labels/TWO.LAB", ""}},
       {"labels/ONE.BAK", "labels/TWO.BAK"}},
      {"one_directory_typed_two_ways", InPlace, " labels\n./LABELS/\ny\nA..",
       {{"labels/ONE.BAK", Good(30, 5, 1, false)}, {"labels/ONE.LAB", ""}}, {}},
      {"failed_backup", InPlaceWithBackup, " labels\nlabels\ny\nA..",
       {{"labels/ONE.LAB", Good(30, 5, 1, false)}, {"labels/ONE.BAK", "an earlier backup"},
        {"labels/TWO.BAK", Good(30, 2, 2, true)}, {"labels/TWO.LAB", ""}}, {}},
      {"case_twins_in_place_with_backups", CaseTwins, " labels\nlabels\ny\nA..",
       {{"labels/A.BAK", Good(30, 5, 1, false)}, {"labels/A.LAB", ""},
        {"labels/a.lab", Good(30, 2, 2, true)}}, {}},
      {"end_of_input_at_a_key", ThreeFiles, " old\nnew\n", {}, {"new/ALPHA.LAB"}},
      {"end_of_input_after_a_file", ThreeFiles, " old\nnew\ny", {{"new/ALPHA.LAB", ""}}, {}},
      {"end_of_input_inside_a_line", ThreeFiles, " old", {}, {}},
      {"crlf_input", InPlace, " labels\r\nlabels\r\nn\r\ny.",
       {{"labels/ONE.LAB", ""}, {"labels/TWO.LAB", ""}}, {"labels/ONE.BAK"}},
      {"comma_reply_redone", ThreeFiles, " old,er\n\"old\"\nnew\nnnnnnn", {}, {}},
  };
}

class Redirected : public testing::TestWithParam<Scenario> {};

TEST_P(Redirected, MatchesTranscript) {
  const Scenario& scenario = GetParam();
  TempTree dir;
  scenario.setup(dir);
  const auto run = test::RunProgram(test::LabelconvBinary(), {}, dir.path(), scenario.input);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  CheckTranscript(scenario.name, run.out);
  for (const auto& [file, bytes] : scenario.after) {
    ASSERT_TRUE(dir.Exists(file)) << file;
    const std::string actual = dir.Read(file);
    if (bytes.empty()) {
      EXPECT_EQ(actual.substr(0, kSignature.size()), kSignature) << file;
    } else {
      EXPECT_EQ(actual, bytes) << file;
    }
  }
  for (const auto& file : scenario.absent) EXPECT_FALSE(dir.Exists(file)) << file;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Redirected, testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

// Typed and printed text follows the locale. Under a UTF-8 locale redirected input is
// read as UTF-8, a character of several bytes one key, and the output is UTF-8; under
// an 8-bit locale every byte is a key, and bytes go out as they came. A character the
// code page lacks is bytes under either: the name reaches no directory.
TEST(Redirected, TextFollowsTheLocale) {
  struct Case {
    const char* name;
    const char* locale;
    std::string input;
    std::string echoed;  // the line the dialogue shows for the source directory
    std::vector<std::string> converted;
    std::string summary;
  };
  const std::string etiquettes = "\u00C9tiquettes";
  const Case cases[] = {
      // Lines end in LF alone, so that the next byte answers the first question; after
      // each file a key is taken. "\u00DC" answers the first question, "." is taken after
      // it, "n" answers the second.
      {"UTF-8: one key per character", "C.UTF-8", " " + etiquettes + "\nout\n\u00DC.n.",
       "Enter path for version 2.xx label files ? " + etiquettes, {"A.LAB"}, " 1 files converted."},
      // Its two bytes answer the first question and are taken after it; "." answers the
      // second.
      {"8-bit: one key per byte", "C", " " + etiquettes + "\nout\n\u00DC.n.",
       "Enter path for version 2.xx label files ? " + etiquettes, {"A.LAB", "B.LAB"},
       " 2 files converted."},
      // Its three bytes are three characters of the code page (\u0393, \u00E9, \u00BC).
      {"UTF-8: no such character in the code page", "C.UTF-8", " \u20ACtiquettes\nout\n",
       "Enter path for version 2.xx label files ? \u0393\u00E9\u00BCtiquettes", {},
       "No label files found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree dir;
    dir.MakeDir(etiquettes);
    dir.MakeDir("\u20ACtiquettes");
    dir.MakeDir("out");
    const std::string bytes = Version2Bytes(SampleVersion2(30, 2, 1, false));
    for (const char* name : {"A.LAB", "B.LAB"}) {
      dir.Write(etiquettes + "/" + name, bytes);
      dir.Write("\u20ACtiquettes/" + std::string(name), bytes);
    }
    const auto run = test::RunProgram("/usr/bin/env", {"LC_ALL=" + std::string(c.locale),
                                                       test::LabelconvBinary()},
                                      dir.path(), c.input);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto lines = test::TranscriptLines(run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.echoed), lines.end()) << run.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.summary);
    EXPECT_EQ(dir.Names("out"), c.converted);
  }
}

// Counts are not held to 16 bits: every file of a directory of 33,000 is converted and
// the summary gives the true number.
TEST(Redirected, EveryFilePastTheSixteenBitCount) {
  constexpr int kFiles = 33000;
  TempTree dir;
  dir.MakeDir("d");
  dir.MakeDir("e");
  const std::string bytes = Version2Bytes(SampleVersion2(30, 2, 1, false));
  for (int n = 1; n <= kFiles; ++n) dir.Write("d/F" + std::to_string(n) + ".LAB", bytes);
  // All mode, then the byte taken after each file.
  const std::string input = " d\ne\na" + std::string(kFiles, '.');
  const auto run = test::RunProgram(test::LabelconvBinary(), {}, dir.path(), input);
  EXPECT_EQ(run.exitCode, 0) << "signal " << run.signal;
  const std::string summary = "\r\n 33000 files converted.\r\n";
  ASSERT_GE(run.out.size(), summary.size());
  EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);
  EXPECT_EQ(dir.Names("e").size(), static_cast<std::size_t>(kFiles));
}

TEST(CommandLine, HelpVersionAndUnknownArguments) {
  TempTree dir;
  const auto help = test::RunProgram(test::LabelconvBinary(), {"--help"}, dir.path(), "");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: labelconv"), std::string::npos) << help.out;

  // The version the banner of the dialogue shows, and no other.
  const auto version = test::RunProgram(test::LabelconvBinary(), {"--version"}, dir.path(), "");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "labelconv 1.0\n");
  const auto banner = test::RunProgram(test::LabelconvBinary(), {}, dir.path(), "\x1b");
  EXPECT_NE(banner.out.find("\r\nlabelconv 1.0 for Linux\r\n"), std::string::npos) << banner.out;

  const auto unknown = test::RunProgram(test::LabelconvBinary(), {"-x"}, dir.path(), "");
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("--help"), std::string::npos) << unknown.err;
}

}  // namespace
