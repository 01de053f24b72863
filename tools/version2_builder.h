// Builds version 2 label files from readable fields, for tests, examples and fuzz seeds.
// The builder writes what it is given in the file's order and checks nothing, so that
// invalid and damaged files are as easy to make as good ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Version2LineDefinition {
  std::int16_t attribute = 0;
  std::string text;  // blank-padded or cut to the header's labelWidth
};

struct Version2Entry {
  std::string text;  // blank-padded or cut to 30 bytes
  std::int16_t code = 0;
  std::int16_t tripleA = 0;
};

struct Version2Settings {
  std::array<std::int16_t, 14> words{};  // setting01..setting14
  std::string textA;                     // blank-padded or cut to 54 bytes
  std::string textB;                     // blank-padded or cut to 54 bytes
  std::array<Version2Entry, 5> entries;
};

struct Version2File {
  /// Header words 1..9 at indices 0..8: labelCount, labelWidth, lineCount, headerWord4,
  /// headerWord5, headerWord6, settingsMarker, headerWord8, and the unused word 9.
  std::array<std::int16_t, 9> header{};
  /// Written as given, however many there are.
  std::vector<Version2LineDefinition> lineDefinitions;
  /// The 306-byte settings block, written whenever present, whatever the marker says.
  std::optional<Version2Settings> settings;
  /// Labels as lists of lines, each line blank-padded or cut to labelWidth; a label with
  /// fewer lines than lineCount is filled up with blank lines.
  std::vector<std::vector<std::string>> labels;
  /// Keep only this many bytes of the file.
  std::optional<std::size_t> cutAt;
  /// Bytes appended behind the labels (after the cut).
  std::string appended;
};

/// Header word indices into Version2File::header.
enum Version2HeaderWord : std::size_t {
  v2LabelCount = 0,
  v2LabelWidth = 1,
  v2LineCount = 2,
  v2HeaderWord4 = 3,
  v2HeaderWord5 = 4,
  v2HeaderWord6 = 5,
  v2SettingsMarker = 6,
  v2HeaderWord8 = 7,
  v2HeaderWord9 = 8,
};

/// A complete, valid file: width x lines, labelCount labels whose lines read
/// "Label n line j", line definitions "Line j" with attribute j, and, when withSettings,
/// marker 22 and a settings block of distinct values; otherwise marker 0.
Version2File SampleVersion2(std::int16_t width, std::int16_t lines, std::int16_t labelCount,
                            bool withSettings);

/// The file's bytes.
std::string Version2Bytes(const Version2File& file);

/// Offsets of the sections the file's header announces (the reader's view of it).
struct Version2Offsets {
  std::size_t lineDefinitions = 18;
  std::size_t settings = 0;  // equal to labels when no settings block is announced
  std::size_t labels = 0;
  std::size_t end = 0;       // behind the last label
};
Version2Offsets Version2SectionOffsets(const Version2File& file);

/// Writes the file's bytes at path; false when the file cannot be written.
bool WriteVersion2File(const std::string& path, const Version2File& file);
