// Label texts as the formats hold them, for tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace test {

/// The text blank-padded to width (cut when longer).
inline std::string Padded(const std::string& text, std::size_t width) {
  return text.substr(0, width) + std::string(width - std::min(width, text.size()), ' ');
}

/// The label body made of the given lines: each padded to width and followed by CR LF,
/// then one or two zero bytes up to a whole number of words and one word more.
inline std::string BodyOf(const std::vector<std::string>& lines, std::size_t width) {
  std::string body;
  for (const std::string& line : lines) body += Padded(line, width) + "\r\n";
  body.resize(2 * (body.size() / 2 + 1), '\0');
  return body;
}

}  // namespace test
