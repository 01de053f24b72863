#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, EveryCharacterGoesToUtf8AndBack) {
  for (int c = 0; c < 256; ++c) {
    const std::string one(1, static_cast<char>(c));
    const auto back = platform::Utf8ToCp437(platform::Cp437ToUtf8(one));
    ASSERT_TRUE(back.has_value()) << "character " << c;
    EXPECT_EQ(*back, one) << "character " << c;
  }
}

TEST(CodePage, KnownGlyphs) {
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

TEST(CodePage, RefusesWhatItCannotSpell) {
  const char* cases[] = {
      "\u20AC",      // euro sign: not in the code page
      "\xC3",        // cut short
      "\xC0\x80",    // overlong NUL
      "\xFF",        // not UTF-8 at all
      "ok\xE2\x94",  // cut short after good text
  };
  for (const char* text : cases) {
    EXPECT_FALSE(platform::Utf8ToCp437(text).has_value()) << text;
  }
}

}  // namespace
