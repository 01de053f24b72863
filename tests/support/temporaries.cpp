/*
 * Recognises a temporary's name by fixed positions, ignoring letter case.
 */
#include "support/temporaries.h"

#include <cctype>

namespace test {
namespace {

bool SameLetters(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
  }
  return true;
}

}  // namespace

bool IsProgramTemporary(std::string_view name) {
  // The length is tested first because substr(8) throws on a shorter name. "lcv0a1F2.tmp" passes:
  // 3 + 5 + 4 = 12 characters.
  if (name.size() != 12 || !SameLetters(name.substr(0, 3), "LCV") ||
      !SameLetters(name.substr(8), ".TMP")) {
    return false;
  }
  for (const char c : name.substr(3, 5)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace test
