/*
 * Works on DOS names as plain text, without touching the disk: splitting off the directory part,
 * checking the 8.3 form, comparing, ordering and wildcard matching. Case folding goes through
 * DosUpper, which changes a to z alone, so bytes above 0x7F compare as they are. Matching turns
 * pattern and name into the same 11-character form and compares them position by position.
 */
#include "platform/dos_names.h"

#include <array>

namespace platform {
namespace {

// Characters DOS refuses in a name, beside control characters and the blank.
constexpr std::string_view kRefused = "\"*+,./:;<=>?[\\]|";

// The unsigned cast lets bytes from 0x80 up pass; as a signed char they would be negative and fail
// the first test.
bool IsNameCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte != 0x7F && kRefused.find(c) == std::string_view::npos;
}

bool IsShortPart(std::string_view part, std::size_t maxLength) {
  if (part.empty() || part.size() > maxLength) return false;
  for (char c : part) {
    if (!IsNameCharacter(c)) return false;
  }
  return true;
}

// The 11-character form of find first: name padded to 8, extension to 3. In a pattern
// "*" fills the rest of its part with "?".
std::array<char, 11> FcbForm(std::string_view text) {
  std::array<char, 11> form;
  form.fill(' ');
  const std::size_t dot = text.find('.');
  const std::string_view parts[2] = {
      text.substr(0, dot),
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1)};
  const std::size_t starts[2] = {0, 8};
  const std::size_t widths[2] = {8, 3};
  for (int p = 0; p < 2; ++p) {
    // Characters past the width are dropped, so LONGFILE1 takes the form of LONGFILE. FindFirst
    // therefore checks IsDosShortName before it matches.
    for (std::size_t i = 0; i < parts[p].size() && i < widths[p]; ++i) {
      if (parts[p][i] == '*') {
        for (std::size_t j = i; j < widths[p]; ++j) form[starts[p] + j] = '?';
        break;
      }
      form[starts[p] + i] = DosUpper(parts[p][i]);
    }
  }
  return form;
}

}  // namespace

bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrivePrefix(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const char letter = DosUpper(name[0]);
  return letter >= 'A' && letter <= 'Z';
}

std::string_view TrimTrailingBlanks(std::string_view name) {
  std::size_t length = name.size();
  while (length > 0 && name[length - 1] == ' ') --length;
  return name.substr(0, length);
}

std::size_t DirectoryPartLength(std::string_view name) {
  // The separator counts as part of the directory: "C:\A\B.TXT" gives 5, "C:B.TXT" gives 2.
  for (std::size_t i = name.size(); i > 0; --i) {
    if (IsDosSeparator(name[i - 1])) return i;
  }
  return HasDrivePrefix(name) ? 2 : 0;
}

char DosUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string DosUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = DosUpper(c);
  return upper;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (DosUpper(a[i]) != DosUpper(b[i])) return false;
  }
  return true;
}

int CompareDosNames(std::string_view a, std::string_view b) {
  const auto compare = [&](bool folded) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const auto x = static_cast<unsigned char>(folded ? DosUpper(a[i]) : a[i]);
      const auto y = static_cast<unsigned char>(folded ? DosUpper(b[i]) : b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  };
  // Names equal but for case fall back to their raw bytes, "A" before "a", so the sorted order
  // does not depend on how the host lists them.
  const int folded = compare(true);
  return folded != 0 ? folded : compare(false);
}

bool IsDosShortName(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsShortPart(name, 8);
  // A second dot fails as a refused character, and "A." fails on its empty extension.
  return IsShortPart(name.substr(0, dot), 8) && IsShortPart(name.substr(dot + 1), 3);
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  return DosPattern(pattern).Matches(name);
}

DosPattern::DosPattern(std::string_view pattern) : form_(FcbForm(pattern)) {}

bool DosPattern::Matches(std::string_view name) const {
  const auto given = FcbForm(name);
  for (std::size_t i = 0; i < form_.size(); ++i) {
    // A "?" also matches the padding, so "A?.TXT" finds A.TXT.
    if (form_[i] != '?' && form_[i] != given[i]) return false;
  }
  return true;
}

}  // namespace platform
