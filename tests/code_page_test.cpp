/*
 * Checks conversion between code page 437 and UTF-8, and the forms in which text and names are
 * displayed. Cp437Glyphs takes code page bytes, while PrintableName and PrintableHostName take
 * names in the host's encoding. In all three a bool tells a UTF-8 display or locale from an 8-bit
 * one, and "?" replaces what may not be shown. The tests share no state and can run in any order.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace {

// A full round trip also proves that no two of the 256 characters share a UTF-8 spelling, since
// one of them would then come back as the other.
TEST(CodePage, EveryCharacterGoesToUtf8AndBack) {
  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    const auto back = platform::Utf8ToCp437(platform::Cp437ToUtf8(one));
    // Must stop the test here: the next line dereferences the optional.
    ASSERT_TRUE(back.has_value()) << "character " << c;
    EXPECT_EQ(*back, one) << "character " << c;
  }
}

TEST(CodePage, KnownGlyphs) {
  // The code is an unsigned char so that values from 0x80 up fit in the braces without narrowing
  // where char is signed.
  struct Case { unsigned char c; const char* utf8; };
  const Case cases[] = {
      {'A', "A"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB0, "\u2591"},
      {0xC4, "\u2500"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(platform::Cp437ToUtf8(std::string(1, static_cast<char>(k.c))), k.utf8)
        << "character " << int(k.c);
  }
}

TEST(CodePage, GlyphsForADisplay) {
  struct Case {
    const char* name;
    std::string text;
    bool utf8;
    std::string shown;
  };
  // Strings holding a NUL need an explicit length, or they would end there: ESC, "[2J", NUL and CR
  // make 6. NUL and blank both show as a blank, so glyphs, unlike Cp437ToUtf8, cannot be converted
  // back.
  const Case cases[] = {
      {"ASCII as it is", "Abc ~", true, "Abc ~"},
      {"upper half as UTF-8", "\x82\xC4\xFF", true, "\u00E9\u2500\u00A0"},
      {"controls as their glyphs", std::string("\x01\x1b\r\n\x1a\x07\x7f", 7), true,
       "\u263A\u2190\u266A\u25D9\u2192\u2022\u2302"},
      {"NUL as a blank", std::string(1, '\0'), true, " "},
      {"8-bit display: upper half as bytes", "\xA0\xE9\xFF", false, "\xA0\xE9\xFF"},
      {"8-bit display: no C1 controls", "\x9B\x80", false, "??"},
      {"8-bit display: no C0 controls", std::string("\x1b[2J\0\r", 6), false, "?[2J??"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Cp437Glyphs(c.text, c.utf8), c.shown) << c.name;
  }
}

TEST(CodePage, NoGlyphIsAControlCharacter) {
  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    for (const bool utf8 : {true, false}) {
      const std::string shown = platform::Cp437Glyphs(one, utf8);
      ASSERT_FALSE(shown.empty()) << "character " << c;
      for (const char b : shown) {
        const auto byte = static_cast<unsigned char>(b);
        // Bytes 0x80 to 0x9F are C1 controls only on an 8-bit display. In UTF-8 they are ordinary
        // continuation bytes: U+2500 is E2 94 80.
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && (utf8 || byte < 0x80 || byte >= 0xA0))
            << "character " << c << (utf8 ? " in UTF-8" : " on an 8-bit display");
      }
      // Printable characters keep the glyph the code page gives them.
      if (c >= 0x20 && c != 0x7F && utf8) {
        EXPECT_EQ(shown, platform::Cp437ToUtf8(one)) << "character " << c;
      }
    }
  }
}

// A name reaches a terminal, a message or a CSV field with no control character left in
// it, whichever encoding the locale has.
TEST(CodePage, PrintableNames) {
  struct Case {
    const char* name;
    std::string text;
    bool utf8;
    std::string printed;
  };
  const Case cases[] = {
      {"plain", "labels/MAY.LAB", true, "labels/MAY.LAB"},
      {"letters beyond ASCII", "\u00C4RGER \u20AC \U0001F600.lab", true,
       "\u00C4RGER \u20AC \U0001F600.lab"},
      {"C0 controls and DEL", std::string("x\x1b[31mRED\nfake\0\r\t\x7f", 18), true,
       "x?[31mRED?fake????"},
      {"C1 controls in UTF-8", "a\u0080b\u009Bc\u009Fd\u00A0e", true, "a?b?c?d\u00A0e"},
      {"bytes that are no UTF-8", "\x9B" "2J \xE9t\xE9 \xC3", true, "?2J ?t? ?"},
      {"overlong ESC", "\xC0\x9B[2J", true, "??[2J"},
      {"8-bit: C1 controls as bytes", "\x9B" "2J\x80\x9F\xA0\xFF", false, "?2J??\xA0\xFF"},
      {"8-bit: C0 controls and DEL", "a\x1b\x7f\n", false, "a???"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::PrintableName(c.text, c.utf8), c.printed) << c.name;
  }
}

// A host name is printed as the host spells it whatever the locale: valid UTF-8 by the
// UTF-8 rule also under an 8-bit locale, anything else by the locale's rule.
TEST(CodePage, HostNamesWhateverTheLocale) {
  struct Case {
    const char* name;
    std::string text;
    bool localeUtf8;
    std::string printed;
  };
  // U+00DC is C3 9C; the byte rule would turn its 9C into "?", so the first case shows that
  // validity is tested before the locale counts.
  const Case cases[] = {
      {"UTF-8 under an 8-bit locale", "M\u00DCLLER.LAB", false, "M\u00DCLLER.LAB"},
      {"UTF-8 controls under an 8-bit locale", "\u00C9t\u009B\x1b.LAB", false, "\u00C9t??.LAB"},
      {"no UTF-8 under an 8-bit locale: the byte rule", "\xC9t\x9B\xE9.LAB", false, "\xC9t?\xE9.LAB"},
      {"no UTF-8 under a UTF-8 locale", "\xC9t\x9B\xE9.LAB", true, "?t??.LAB"},
      {"UTF-8 under a UTF-8 locale", "\u00C9tiquettes.LAB", true, "\u00C9tiquettes.LAB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::PrintableHostName(c.text, c.localeUtf8), c.printed) << c.name;
  }
  EXPECT_TRUE(platform::IsUtf8("plain \u00C4 \u20AC \U0001F600"));
  EXPECT_TRUE(platform::IsUtf8(""));
  // In order: a lead byte alone, an overlong form, a stray continuation byte, a three-byte
  // sequence cut after two, and a byte UTF-8 never uses.
  for (const std::string bad : {"\xC3", "\xC0\x9B", "a\x80", "\xE2\x82", "\xFF"}) {
    EXPECT_FALSE(platform::IsUtf8(bad)) << bad;
  }
}

TEST(CodePage, RefusesWhatItCannotSpell) {
  const char* cases[] = {
      "\u20AC",      // euro sign: not in the code page
      "\xC3",        // cut short
      "\xC0\x80",    // overlong NUL
      "\xFF",        // not UTF-8 at all
      "ok\xE2\x94",  // cut short after good text
  };
  // One bad character refuses the whole text: the good "ok" in the last case is not returned as a
  // partial result.
  for (const char* text : cases) {
    EXPECT_FALSE(platform::Utf8ToCp437(text).has_value()) << text;
  }
}

}  // namespace
