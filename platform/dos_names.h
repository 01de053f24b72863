// DOS name rules as pure functions of 8-bit (code page 437) text.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace platform {

/// True for `\` and `/`, which both separate the components of a name.
bool IsDosSeparator(char c);

/// True when the name begins with a drive prefix such as "A:".
bool HasDrivePrefix(std::string_view name);

/// The name without its trailing blanks.
std::string_view TrimTrailingBlanks(std::string_view name);

/// The length of the directory part of a name: up to and including its last separator,
/// or its drive prefix when it has no separator; 0 when it has neither.
std::size_t DirectoryPartLength(std::string_view name);

/// The ASCII letters upper-cased; every other byte unchanged.
char DosUpper(char c);
std::string DosUpper(std::string_view text);

/// True when the two names are equal without regard to the case of ASCII letters.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

/// Orders names by their upper-cased bytes (as unsigned), then by their own bytes.
/// Negative, 0 or positive like strcmp.
int CompareDosNames(std::string_view a, std::string_view b);

/// True for a DOS short name: 1 to 8 characters, optionally "." and 1 to 3 more, none
/// of them a control character, a blank, or one of  " * + , . / : ; < = > ? [ \ ] |
/// (the one "." apart).
bool IsDosShortName(std::string_view name);

/// Matches a short name against a DOS wildcard pattern the way find first does: name and
/// extension separately, each padded with blanks to 8 and 3 characters, "?" matching any
/// character there (blank padding included), "*" standing for "?" up to the end of its
/// part, characters past the 8th or 3rd ignored, no regard for the case of ASCII letters.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

/// A pattern made ready once for matching many names as MatchesDosPattern does.
class DosPattern {
 public:
  explicit DosPattern(std::string_view pattern);
  bool Matches(std::string_view name) const;

 private:
  std::array<char, 11> form_;
};

}  // namespace platform
