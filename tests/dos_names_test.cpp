/*
 * Checks the pure string rules for DOS names, without touching a directory: which names fit 8.3,
 * how wildcards match, how names sort, and how a path splits into drive, directory and file name.
 * Each of these tests walks a table of inputs and expected results. Case folding runs through
 * matching, sorting and comparing, and covers ASCII letters alone, so code page 437 bytes keep
 * their value.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform;

TEST(DosNames, ShortNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  // A valid name has 1 to 8 characters, optionally followed by one dot and an extension of 1 to 3.
  // Blanks, control characters, 0x7F, wildcards, separators and the other reserved signs are
  // refused. Bytes above 0x7F may be letters and pass.
  const Case cases[] = {
      {"A", true},
      {"LETTERS.LAB", true},
      {"ABCDEFGH.LAB", true},
      {"letters.lab", true},
      {"NOEXT", true},
      {"A.B", true},
      {"_$~!#%&-.{}@", true},
      {"\x82T\x90.LAB", true},  // code page 437 letters
      {"", false},
      {"ABCDEFGHI.LAB", false},
      {"LONGNAME123.LAB", false},
      {"A.LABX", false},
      {"A.", false},
      {".LAB", false},
      {".", false},
      {"..", false},
      {"A.B.C", false},
      {"A B.LAB", false},
      {"A\tB.LAB", false},
      {"A*.LAB", false},
      {"A?.LAB", false},
      {"A+B.LAB", false},
      {"A,B.LAB", false},
      {"A;B", false},
      {"A=B", false},
      {"A[B]", false},
      {"A|B", false},
      {"A\"B", false},
      {"A<B>", false},
      {"A:B", false},
      {"A\\B", false},
      {"A/B", false},
      {"A\x7f", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDosShortName(c.name), c.valid) << '"' << c.name << '"';
  }
}

TEST(DosNames, Wildcards) {
  struct Case {
    std::string pattern;
    std::string name;
    bool matches;
  };
  const Case cases[] = {
      {"*.LAB", "LETTERS.LAB", true},
      {"*.LAB", "letters.lab", true},
      {"*.lab", "LETTERS.Lab", true},
      {"*.LAB", "LETTERS.BAK", false},
      {"*.LAB", "LETTERS", false},
      {"*.LAB", "LETTERS.LA", false},
      {"*.*", "NOEXT", true},
      {"*.*", "A.B", true},
      {"*", "NOEXT", true},
      {"*", "A.LAB", false},  // no extension in the pattern: only names without one
      {"A*.LAB", "ABC.LAB", true},
      {"A*.LAB", "BAC.LAB", false},
      {"A*B.LAB", "AXXB.LAB", true},  // what follows "*" is ignored
      {"?.LAB", "A.LAB", true},
      {"?.LAB", "AB.LAB", false},
      {"??.LAB", "A.LAB", true},  // "?" matches the blank padding
      {"T??.LAB", "TWO.LAB", true},
      {"T??.LAB", "THREE.LAB", false},
      {"*.L?B", "X.LAB", true},
      {"*.L??", "X.L", true},
      {"LETTERS.LAB", "letters.lab", true},
      {"LETTERS.LAB", "LETTER.LAB", false},
      {"ABCDEFGHIJ.LAB", "ABCDEFGH.LAB", true},  // past the 8th character is ignored
      {"*.LABEL", "A.LAB", true},
      {"", "A", false},
      {"\x82.LAB", "\x82.LAB", true},
      {"\x82.LAB", "\x90.LAB", false},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches)
        << '"' << c.pattern << "\" against \"" << c.name << '"';
  }
}

TEST(DosNames, Order) {
  struct Case {
    std::string a;
    std::string b;
    int sign;
  };
  // The first differing upper-cased byte decides, and a name that is the start of another sorts
  // first. Bytes must be compared as unsigned: as a signed char, 0x82 would be negative and sort
  // before 'Z'.
  const Case cases[] = {
      {"A.LAB", "b.lab", -1},
      {"b.lab", "C.LAB", -1},
      {"Z.LAB", "_.LAB", -1},  // upper-cased bytes: 'Z' 0x5A before '_' 0x5F
      {"z.lab", "_.LAB", -1},  // 'z' counts as 'Z'
      {"A.LAB", "A.LAB", 0},
      {"A.LAB", "a.lab", -1},  // equal upper-cased: the stored bytes decide
      {"AB", "A", 1},
      {"A", "A.B", -1},
      {"\x82.LAB", "Z.LAB", 1},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    const int result = CompareDosNames(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << '"' << c.a << "\" vs \"" << c.b << '"';
    // Swapping the names must flip the sign, as sorting needs a consistent order. Just the sign is
    // compared, so the size of the result is free.
    const int reverse = CompareDosNames(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

TEST(DosNames, NameParts) {
  struct Case {
    std::string name;
    std::string trimmed;
    std::size_t directoryPart;
    bool drive;
  };
  // The directory part runs through the last separator, or through the drive's colon if there is
  // none: in "C:\LABELS\X.LAB" that is 2 + 1 + 6 + 1 = 10. A drive is a single letter before the
  // colon, so "1:X" and "AB:X" have none. Blanks are trimmed at the end but kept in front.
  const Case cases[] = {
      {"", "", 0, false},
      {"   ", "", 0, false},
      {"A.LAB  ", "A.LAB", 0, false},
      {" A.LAB", " A.LAB", 0, false},
      {"DIR\\A.LAB", "DIR\\A.LAB", 4, false},
      {"DIR/SUB\\A.LAB  ", "DIR/SUB\\A.LAB", 8, false},
      {"DIR\\", "DIR\\", 4, false},
      {"\\A.LAB", "\\A.LAB", 1, false},
      {"A:", "A:", 2, true},
      {"c:X.LAB", "c:X.LAB", 2, true},
      {"C:\\LABELS\\X.LAB", "C:\\LABELS\\X.LAB", 10, true},
      {"1:X", "1:X", 0, false},
      {"AB:X", "AB:X", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimTrailingBlanks(c.name), c.trimmed) << '"' << c.name << '"';
    EXPECT_EQ(DirectoryPartLength(c.name), c.directoryPart) << '"' << c.name << '"';
    EXPECT_EQ(HasDrivePrefix(c.name), c.drive) << '"' << c.name << '"';
  }
}

TEST(DosNames, CaseFolding) {
  EXPECT_TRUE(SameNameIgnoringCase("Letters.Lab", "LETTERS.LAB"));
  EXPECT_FALSE(SameNameIgnoringCase("LETTERS.LAB", "LETTERS.LA"));
  EXPECT_FALSE(SameNameIgnoringCase("\x82", "\x90"));
  EXPECT_EQ(DosUpper('a'), 'A');
  EXPECT_EQ(DosUpper('z'), 'Z');
  // '{' and '`' are the neighbours of 'z' and 'a', so a range check that is off by one would
  // change them.
  EXPECT_EQ(DosUpper('{'), '{');
  EXPECT_EQ(DosUpper('`'), '`');
  EXPECT_EQ(DosUpper("c:\\labels\\"), "C:\\LABELS\\");
  EXPECT_EQ(DosUpper("az AZ 09 {}"), "AZ AZ 09 {}");
  EXPECT_EQ(DosUpper("\x84\x94 \x1b"), "\x84\x94 \x1b");  // code page letters and Esc stay
}

}  // namespace
