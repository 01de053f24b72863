// Writes the fuzzers' starting corpora: version 2 files made by the project's own
// generator (good ones, the shipped examples, damaged and refused ones) for the reader,
// and key scripts for the line editor.
//   fuzz_seeds READER_DIR EDITOR_DIR
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/key_script.h"
#include "tools/examples.h"
#include "tools/version2_builder.h"

namespace {

using Seeds = std::vector<std::pair<std::string, std::string>>;

// Each name becomes a file name in WriteAll, so a name used twice, or one already taken by an
// example, would overwrite the earlier seed.
Seeds ReaderSeeds() {
  Seeds seeds = ExampleFiles();
  const auto add = [&seeds](const std::string& name, const Version2File& file) {
    seeds.emplace_back(name, Version2Bytes(file));
  };
  add("smallest", SampleVersion2(30, 2, 1, false));
  add("no_labels", SampleVersion2(30, 2, 0, false));
  add("settings", SampleVersion2(30, 5, 2, true));
  add("widest", SampleVersion2(74, 15, 2, true));
  add("middle", SampleVersion2(50, 4, 3, false));

  Version2File file = SampleVersion2(30, 5, 2, true);
  const Version2Offsets at = Version2SectionOffsets(file);
  // Cut lengths for 30-wide, 5-line labels: 17 is one byte short of the 18-byte header. A line
  // definition takes 30 + 2 bytes, so 40 ends 8 bytes into the second; 31 ends one byte into the
  // first label's second line.
  const std::pair<const char*, std::size_t> cuts[] = {
      {"cut_header", 17},
      {"cut_after_header", 18},
      {"cut_in_line_definitions", at.lineDefinitions + 40},
      {"cut_in_settings", at.settings + 100},
      {"cut_in_labels", at.labels + 31},
      {"cut_last_byte", at.end - 1},
  };
  for (const auto& [name, length] : cuts) {
    file.cutAt = length;
    add(name, file);
  }
  // The loop left the last cut set on the shared file; it has to go before bytes are appended
  // behind a whole one.
  file.cutAt.reset();
  // The reader target takes bytes behind the last label in threes, as offset, offset, value, so
  // these 100 give 33 changes with one byte left over.
  file.appended = std::string(100, 'x');
  add("bytes_behind", file);

  // Headers that are refused, and a settings block under a marker that does not announce it.
  const std::pair<const char*, std::pair<Version2HeaderWord, std::int16_t>> headers[] = {
      {"width_29", {v2LabelWidth, 29}},   {"width_75", {v2LabelWidth, 75}},
      {"lines_1", {v2LineCount, 1}},      {"lines_16", {v2LineCount, 16}},
      {"count_601", {v2LabelCount, 601}}, {"count_negative", {v2LabelCount, -1}},
      {"marker_21", {v2SettingsMarker, 21}},
  };
  for (const auto& [name, word] : headers) {
    // A fresh sample for each entry keeps the damage to one header word.
    Version2File changed = SampleVersion2(30, 5, 2, true);
    changed.header[word.first] = word.second;
    add(name, changed);
  }
  return seeds;
}

Seeds EditorSeeds() {
  using fuzz::Extended;
  using fuzz::Script;
  using fuzz::ScriptHeader;
  namespace scan = platform::scan;
  const ScriptHeader screen80{0, 255, 79, 23, 0, 0};       // 80 by 25, from the top
  // Row 1 + 24 % 25 = 25 and column 1 + 60 % 80 = 61, so the 40-character prompt already runs past
  // the right edge.
  const ScriptHeader lastRow{0, 255, 79, 23, 24, 60};      // on the last row
  const ScriptHeader narrow{2, 255, 9, 2, 3, 7};           // 10 by 4, printing between
  const ScriptHeader redirected{1, 255, 79, 23, 0, 0};
  // Ends in Enter because the bare editor's line goes to the reply check only when a key finishes
  // it.
  const std::string edits = "abc def" + Extended(scan::kHome) + Extended(scan::kInsert) + "X" +
                            Extended(scan::kCtrlRight) + Extended(scan::kDelete) +
                            Extended(scan::kEnd) + "\b\t" + Extended(scan::kCtrlLeft) +
                            Extended(scan::kCtrlEnd) + Extended(scan::kRight) + "\r";
  // The literals are split after \x1b because a hex escape takes every hex digit that follows, and
  // the d or f would become part of it.
  return {
      {"plain", Script(screen80, "old\rnew\r")},
      {"edits", Script(screen80, edits)},
      {"quoted", Script(screen80, " \"a, b\"  \r\"open\r\"x\" y\r")},
      {"comma_redo", Script(screen80, "a,b\rc\r")},
      {"long", Script(screen80, std::string(300, 'w') + "\r")},
      {"esc_and_break", Script(screen80, "abc\x1b" "d\r" "e\x03")},
      {"last_row", Script(lastRow, std::string(30, 'z') + Extended(scan::kHome) + "\r")},
      {"narrow", Script(narrow, std::string(50, 'n') + "\r" + edits)},
      {"redirected", Script(redirected, "one\r\ntwo\nthr\bee\x1b" "four\r")},
      {"short_limit", Script({0, 5, 79, 23, 0, 0}, "abcdefgh\t\r")},
  };
}

bool WriteAll(const std::string& dir, const Seeds& seeds) {
  for (const auto& [name, bytes] : seeds) {
    // Binary mode keeps \r and \n as given. The directory must exist, since a stream does not
    // create it.
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
      std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", dir.c_str(), name.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds READER_DIR EDITOR_DIR\n");
    return 2;
  }
  // The editor's seeds are written only once all the reader's are.
  return WriteAll(argv[1], ReaderSeeds()) && WriteAll(argv[2], EditorSeeds()) ? 0 : 1;
}
