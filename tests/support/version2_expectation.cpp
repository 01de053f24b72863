/*
 * Judges version 2 bytes by their 18-byte header and total size, and computes version 3 lengths
 * from the layout alone.
 */
#include "support/version2_expectation.h"

namespace test {

namespace {

int WordAt(std::string_view bytes, std::size_t offset) {
  const auto low = static_cast<unsigned char>(bytes[offset]);
  const auto high = static_cast<unsigned char>(bytes[offset + 1]);
  // Counts are signed: bytes FF FF read as -1, which the range check then refuses.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

}  // namespace

Version2Expectation ExpectVersion2(std::string_view bytes) {
  Version2Expectation e;
  if (bytes.size() < 18) return e;
  e.labelCount = WordAt(bytes, 0);
  e.labelWidth = WordAt(bytes, 2);
  e.lineCount = WordAt(bytes, 4);
  e.settings = WordAt(bytes, 12) == 22;
  if (e.labelWidth < 30 || e.labelWidth > 74 || e.lineCount < 2 || e.lineCount > 15 ||
      e.labelCount < 0 || e.labelCount > 600) {
    e.loadResult = 1;
    return e;
  }
  // Width 30 and 2 lines give 18 + 2 * 32 = 82, or 388 with settings.
  e.labelsAt = 18 + static_cast<std::size_t>(e.lineCount * (e.labelWidth + 2)) +
               (e.settings ? 306 : 0);
  const std::size_t end =
      e.labelsAt + static_cast<std::size_t>(e.labelCount * e.lineCount * e.labelWidth);
  e.loadResult = bytes.size() >= end ? 0 : 2;
  return e;
}

std::size_t Version3Length(int labelWidth, int lineCount, int labelCount) {
  // The division drops an odd half: width 31 and 3 lines give 99 / 2 + 1 = 50 words.
  const int bodyWords = (labelWidth + 2) * lineCount / 2 + 1;
  return static_cast<std::size_t>(406 + 2 * lineCount + lineCount * labelWidth +
                                  2 * labelCount * bodyWords);
}

}  // namespace test
