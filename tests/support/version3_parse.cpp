/*
 * Splits a version 3 label file into named parts and joins such parts into bytes again, so a test
 * can change one part and rebuild the file. Parsing goes from the signature to the header words
 * and then to the total size, and stops at the first mismatch; each check makes the reads after it
 * stay within the bytes. A file that parses comes back byte for byte from Version3Bytes.
 */
#include "support/version3_parse.h"

#include <fstream>
#include <iterator>

namespace test {

namespace {

std::int16_t WordAt(const std::string& bytes, std::size_t offset) {
  const auto low = static_cast<unsigned char>(bytes[offset]);
  const auto high = static_cast<unsigned char>(bytes[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

}  // namespace

std::string ParseVersion3(const std::string& bytes, Version3Contents& c) {
  // Clears what an earlier parse left; after a refusal only the fields read so far are set.
  c = Version3Contents{};
  if (bytes.size() < 24) {
    return "shorter than the 24-byte signature: " + std::to_string(bytes.size());
  }
  c.signature = bytes.substr(0, 22);
  c.signatureEnd = static_cast<unsigned char>(bytes[22]);
  c.headerWordCount = static_cast<unsigned char>(bytes[23]);
  c.headerWordsAt = 24;
  const std::size_t k = static_cast<std::size_t>(c.headerWordCount);
  // At least 62 words also guarantees that words 1 to 3, read below, exist.
  if (bytes.size() < 24 + 2 * k || k < 62) {
    return "header words missing or too few: k = " + std::to_string(k);
  }
  for (std::size_t i = 0; i < k; ++i) {
    c.headerWords.push_back(WordAt(bytes, 24 + 2 * i));
  }
  const int n = c.headerWords[1];
  const int w = c.headerWords[2];
  const int l = c.headerWords[3];
  // Negative counts are refused here, before the casts below would turn them into huge sizes. Two
  // lines need k = 64.
  if (l < 0 || w < 0 || n < 0 || static_cast<std::size_t>(62 + l) != k) {
    return "header words 1 to 3 do not fit k = " + std::to_string(k);
  }
  // For w = 30 and l = 2 a body has 64 / 2 + 1 = 33 words, 66 bytes; the bodies start at 470, so
  // one label makes 536 bytes.
  const std::size_t bodyBytes = 2 * (static_cast<std::size_t>((w + 2) * l) / 2 + 1);
  c.entryTextBlockAt = 24 + 2 * k;
  c.settingsTextBlockAt = c.entryTextBlockAt + 150;
  c.lineTextsAt = c.settingsTextBlockAt + 108;
  c.bodiesAt = c.lineTextsAt + static_cast<std::size_t>(l * w);
  const std::size_t expected = c.bodiesAt + static_cast<std::size_t>(n) * bodyBytes;
  // Only an exact match passes, so trailing bytes are refused too and no substr below can come up
  // short.
  if (bytes.size() != expected) {
    return "file is " + std::to_string(bytes.size()) + " bytes, its header announces " +
           std::to_string(expected);
  }
  c.entryTextBlock = bytes.substr(c.entryTextBlockAt, 150);
  c.settingsTextBlock = bytes.substr(c.settingsTextBlockAt, 108);
  for (int j = 0; j < l; ++j) {
    c.lineTexts.push_back(bytes.substr(c.lineTextsAt + static_cast<std::size_t>(j * w), static_cast<std::size_t>(w)));
  }
  for (int b = 0; b < n; ++b) {
    c.bodies.push_back(bytes.substr(c.bodiesAt + static_cast<std::size_t>(b) * bodyBytes, bodyBytes));
  }
  return "";
}

std::string Version3Bytes(const Version3Contents& c) {
  std::string bytes = c.signature;
  bytes += static_cast<char>(c.signatureEnd);
  bytes += static_cast<char>(c.headerWordCount);
  for (const std::int16_t word : c.headerWords) {
    // Low byte first; going through unsigned keeps sign bits out of the shift, so -2 becomes FE
    // FF.
    const auto w = static_cast<std::uint16_t>(word);
    bytes += static_cast<char>(w & 0xFF);
    bytes += static_cast<char>(w >> 8);
  }
  bytes += c.entryTextBlock;
  bytes += c.settingsTextBlock;
  for (const std::string& text : c.lineTexts) bytes += text;
  for (const std::string& body : c.bodies) bytes += body;
  return bytes;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test
