// What the version 2 format says of any bytes, worked out apart from the reader: whether
// they load, and what a version 3 file made of them must look like. For tests that feed
// the program bytes they did not build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace test {

struct Version2Expectation {
  /// 0 loads, 1 the header is refused, 2 the file is too short.
  std::int16_t loadResult = 2;
  /// The header's counts as read (0 when there is no whole header).
  int labelCount = 0, labelWidth = 0, lineCount = 0;
  /// The settings block is announced.
  bool settings = false;
  /// Where the label bodies start, once the header passes.
  std::size_t labelsAt = 0;
};

/// The format's verdict on the bytes of a version 2 file.
Version2Expectation ExpectVersion2(std::string_view bytes);

/// The length of the version 3 file of a layout: 406 + 2L + L * W + 2 * N * B.
std::size_t Version3Length(int labelWidth, int lineCount, int labelCount);

}  // namespace test
