/*
 * Turns a Version2File into the bytes of a version 2 file: header words, line definitions, an
 * optional settings block, then labels. Version2Bytes follows the vectors it is given, while
 * Version2SectionOffsets follows the header alone, so the two agree only when header and contents
 * match. SampleVersion2 supplies such a matching file.
 */
#include "tools/version2_builder.h"

#include <algorithm>
#include <fstream>

namespace {

void PutWord(std::string& out, std::int16_t word) {
  // Low byte first: 306 is 0x0132 and becomes 32 01. The unsigned type keeps the shift from
  // dragging in the sign, so -1 becomes ff ff.
  const auto w = static_cast<std::uint16_t>(word);
  out += static_cast<char>(w & 0xff);
  out += static_cast<char>(w >> 8);
}

void PutText(std::string& out, const std::string& text, std::size_t width) {
  const std::size_t length = std::min(text.size(), width);
  out.append(text, 0, length);
  out.append(width - length, ' ');
}

std::size_t WidthOf(const Version2File& file) {
  const std::int16_t width = file.header[v2LabelWidth];
  // A negative width cast directly would become a huge size; as 0 it makes the texts vanish.
  return width > 0 ? static_cast<std::size_t>(width) : 0;
}

}  // namespace

Version2File SampleVersion2(std::int16_t width, std::int16_t lines, std::int16_t labelCount,
                            bool withSettings) {
  Version2File file;
  // Apart from the marker, the words behind the counts hold their own position, counted from 1, so
  // a misplaced one is easy to spot.
  file.header = {labelCount, width, lines, 4, 5, 6, static_cast<std::int16_t>(withSettings ? 22 : 0), 8, 9};
  for (int j = 1; j <= lines; ++j) {
    file.lineDefinitions.push_back({static_cast<std::int16_t>(j), "Line " + std::to_string(j)});
  }
  if (withSettings) {
    Version2Settings settings;
    for (std::size_t s = 0; s < settings.words.size(); ++s) {
      settings.words[s] = static_cast<std::int16_t>(101 + s);
    }
    settings.textA = "Settings text A";
    settings.textB = "Settings text B";
    for (std::size_t e = 0; e < settings.entries.size(); ++e) {
      settings.entries[e] = {"Entry " + std::to_string(e + 1), static_cast<std::int16_t>(201 + e),
                             static_cast<std::int16_t>(301 + e)};
    }
    file.settings = settings;
  }
  for (int n = 1; n <= labelCount; ++n) {
    std::vector<std::string> label;
    for (int j = 1; j <= lines; ++j) {
      label.push_back("Label " + std::to_string(n) + " line " + std::to_string(j));
    }
    file.labels.push_back(label);
  }
  return file;
}

std::string Version2Bytes(const Version2File& file) {
  const std::size_t width = WidthOf(file);
  const std::int16_t lineCount = file.header[v2LineCount];
  std::string out;
  for (const std::int16_t word : file.header) {
    PutWord(out, word);
  }
  for (const Version2LineDefinition& line : file.lineDefinitions) {
    PutWord(out, line.attribute);
    PutText(out, line.text, width);
  }
  if (file.settings) {
    for (const std::int16_t word : file.settings->words) {
      PutWord(out, word);
    }
    PutText(out, file.settings->textA, 54);
    PutText(out, file.settings->textB, 54);
    for (const Version2Entry& entry : file.settings->entries) {
      PutText(out, entry.text, 30);
      PutWord(out, entry.code);
      PutWord(out, entry.tripleA);
    }
  }
  for (const std::vector<std::string>& label : file.labels) {
    for (const std::string& line : label) {
      PutText(out, line, width);
    }
    // Fills up short labels only; one with more lines than lineCount is written in full. A
    // negative count is taken as 0.
    for (std::size_t j = label.size(); j < static_cast<std::size_t>(std::max<std::int16_t>(lineCount, 0)); ++j) {
      PutText(out, "", width);
    }
  }
  // Comes before the appended bytes, so damage in the middle can be made by cutting and then
  // adding. A cut beyond the end changes nothing.
  if (file.cutAt && *file.cutAt < out.size()) {
    out.resize(*file.cutAt);
  }
  out += file.appended;
  return out;
}

Version2Offsets Version2SectionOffsets(const Version2File& file) {
  const std::size_t width = WidthOf(file);
  const std::int16_t lines = file.header[v2LineCount];
  const std::size_t lineCount = lines > 0 ? static_cast<std::size_t>(lines) : 0;
  const std::int16_t labels = file.header[v2LabelCount];
  const std::size_t labelCount = labels > 0 ? static_cast<std::size_t>(labels) : 0;
  Version2Offsets offsets;
  offsets.settings = offsets.lineDefinitions + lineCount * (width + 2);
  // 306 is 28 bytes of words, two texts of 54 and five entries of 34. With width 30, 5 lines and 1
  // label, settings start at 18 + 5 * 32 = 178, labels at 484 and the end is 634; without the
  // marker these are 178, 178 and 328.
  offsets.labels = offsets.settings + (file.header[v2SettingsMarker] == 22 ? 306 : 0);
  offsets.end = offsets.labels + labelCount * lineCount * width;
  return offsets;
}

bool WriteVersion2File(const std::string& path, const Version2File& file) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = Version2Bytes(file);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so that an error in writing out buffered bytes counts too.
  out.close();
  return static_cast<bool>(out);
}
