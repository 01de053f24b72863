// Test-only reader and builder of version 3 label files, so that assertions name the
// parts of the file (header word n, line text k, body n) instead of byte offsets. Written
// from the format apart from the program's own reader and writer, so that a mistake the
// two share cannot pass their tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct Version3Contents {
  std::string signature;                  // bytes 0..21
  int signatureEnd = -1;                  // byte 22
  int headerWordCount = -1;               // byte 23
  std::vector<std::int16_t> headerWords;  // words 0..headerWordCount - 1
  std::string entryTextBlock;             // 150 bytes
  std::string settingsTextBlock;          // 108 bytes
  std::vector<std::string> lineTexts;     // lineText 1..L at index 0..L-1
  std::vector<std::string> bodies;        // label bodies 1..N at index 0..N-1, 2B bytes each

  /// Byte offsets of the sections, as found.
  std::size_t headerWordsAt = 0;
  std::size_t entryTextBlockAt = 0;
  std::size_t settingsTextBlockAt = 0;
  std::size_t lineTextsAt = 0;
  std::size_t bodiesAt = 0;
};

/// Splits bytes into their sections, taking W, L and N from header words 2, 3 and 1.
/// Returns an empty string on success, else what does not fit (too short, trailing
/// bytes, a header word count that disagrees with L).
std::string ParseVersion3(const std::string& bytes, Version3Contents& contents);

/// The bytes of the parts, in file order, exactly as given (nothing is checked or padded,
/// so that damaged files are as easy to make as good ones): the signature, the byte
/// signatureEnd, the byte headerWordCount, the header words, the two text blocks, the
/// line texts, the bodies.
std::string Version3Bytes(const Version3Contents& contents);

/// The whole content of the file at path; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace test
