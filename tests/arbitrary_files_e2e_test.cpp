// The real program on a directory of arbitrary bytes as *.LAB files (random ones, random
// ones behind a header that passes, cut-down good files), converted in All mode with
// redirected input: one status line per file, each the outcome the format gives for its
// bytes, a version 3 file of the announced length for each file that loaded and none for
// any other, and a normal end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/label_text.h"
#include "support/program_run.h"
#include "support/temp_tree.h"
#include "support/version2_expectation.h"
#include "tools/examples.h"
#include "tools/version2_builder.h"

namespace {

using test::TempTree;

std::string Word(int value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string RandomBytes(std::mt19937& random, std::size_t count) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(random));
  return bytes;
}

// The files' contents, reproducible from the seed.
std::vector<std::string> Contents() {
  std::mt19937 random(20261222);
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<std::string> files;

  // Bytes of any value and length; the header almost never passes.
  for (int i = 0; i < 60; ++i) files.push_back(RandomBytes(random, pick(0, 1500)));

  // A header that passes (now and then one count just outside), then random bytes that
  // end at, just before, or somewhere around the end it announces.
  for (int i = 0; i < 120; ++i) {
    const int width = pick(28, 76), lines = pick(1, 16), count = pick(-1, 12);
    const bool settings = pick(0, 1) == 1;
    std::string header = Word(count) + Word(width) + Word(lines) + RandomBytes(random, 6) +
                         Word(settings ? 22 : pick(-30, 30)) + RandomBytes(random, 4);
    const long end = 18L + lines * (width + 2) + (settings ? 306 : 0) + 1L * count * lines * width;
    const long lengths[] = {end, end - 1, end + pick(1, 200), pick(18, static_cast<int>(std::max(end, 19L)))};
    const long length = std::max(18L, lengths[pick(0, 3)]);
    files.push_back(header + RandomBytes(random, static_cast<std::size_t>(length - 18)));
  }

  // Good files, cut at their section boundaries and at random, and with bytes flipped.
  std::vector<std::string> good;
  for (const auto& [name, bytes] : ExampleFiles()) good.push_back(bytes);
  good.push_back(Version2Bytes(SampleVersion2(74, 15, 3, true)));
  good.push_back(Version2Bytes(SampleVersion2(30, 5, 2, false)));
  for (const std::string& bytes : good) {
    const std::size_t cuts[] = {0, 1, 17, 18, 19, bytes.size() / 2, bytes.size() - 1,
                                static_cast<std::size_t>(pick(0, static_cast<int>(bytes.size())))};
    for (const std::size_t cut : cuts) files.push_back(bytes.substr(0, cut));
    std::string flipped = bytes;
    for (int f = 0; f < 4; ++f) {
      flipped[static_cast<std::size_t>(pick(0, static_cast<int>(bytes.size()) - 1))] ^=
          static_cast<char>(1 << pick(0, 7));
    }
    files.push_back(flipped);
  }
  return files;
}

// File n as listed; every third in lower case, which is found all the same.
std::string FileName(std::size_t n) {
  char name[16];
  std::snprintf(name, sizeof name, n % 3 == 2 ? "f%04zu.lab" : "F%04zu.LAB", n);
  return name;
}

// A listed file name as the status line shows it.
std::string Padded(const std::string& name) { return test::Padded(name, 14); }


TEST(ArbitraryFiles, OneStatusLineEachAndOutputOnlyForFilesThatLoad) {
  const std::vector<std::string> contents = Contents();
  TempTree tree;
  tree.MakeDir("old");
  tree.MakeDir("new");
  for (std::size_t n = 0; n < contents.size(); ++n) tree.Write("old/" + FileName(n), contents[n]);

  // The first key answers All; then one byte for the poll after each file.
  const std::string input = " old\nnew\nA" + std::string(contents.size(), '.');
  const auto run = test::RunProgram(test::LabelconvBinary(), {}, tree.path(), input);
  ASSERT_EQ(run.exitCode, 0) << "signal " << run.signal << "\n" << run.err;
  EXPECT_EQ(run.err, "");

  const auto lines = test::TranscriptLines(run.out);
  std::size_t first = 0;
  while (first < lines.size() && lines[first].rfind("Convert ", 0) != 0) ++first;
  ASSERT_LE(first + contents.size() + 2, lines.size()) << run.out;

  // Each rewrite of a status line shows as 60 blanks and the padded name again.
  const auto shown = [](const std::string& name, const std::string& message) {
    return std::string(60, ' ') + Padded(name) + message;
  };
  int converted = 0;
  std::vector<std::string> written;
  for (std::size_t n = 0; n < contents.size(); ++n) {
    const std::string name = FileName(n);
    const test::Version2Expectation e = test::ExpectVersion2(contents[n]);
    std::string expected = n == 0 ? "Convert " + name + "? (Y/n/All) " : "";
    expected += shown(name, "Loading...");
    if (e.loadResult == 0) {
      expected += shown(name, "Saving...") + shown(name, "Converted correctly.");
      ++converted;
      written.push_back(name);
      EXPECT_EQ(tree.Read("new/" + name).size(),
                test::Version3Length(e.labelWidth, e.lineCount, e.labelCount))
          << name;
    } else if (e.loadResult == 1) {
      expected += shown(name, "Conversion failed. Invalid Version 2.xx label file.");
    } else {
      expected += shown(name, "Conversion failed. Error loading ver 2.xx file.");
    }
    EXPECT_EQ(lines[first + n], expected) << "status line of " << name;
  }
  EXPECT_EQ(lines[first + contents.size()], "");
  EXPECT_EQ(lines[first + contents.size() + 1], " " + std::to_string(converted) + " files converted.");
  EXPECT_EQ(first + contents.size() + 2, lines.size()) << "lines behind the summary";
  std::sort(written.begin(), written.end());
  EXPECT_EQ(tree.Names("new"), written) << "only the files that loaded are written";
  // Enough of each kind for the run to mean something.
  EXPECT_GT(converted, 20);
  EXPECT_GT(static_cast<int>(contents.size()) - converted, 100);
}

}  // namespace
