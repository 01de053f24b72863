/*
 * Runs ReadReply over typed lines and checks both its verdict and the reply it stores: outer
 * blanks go, an unquoted comma makes the line invalid, and a leading quote keeps everything up to
 * the closing one or the end of the line.
 */
#include "console/reply_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(ReplyRule, Lines) {
  struct Case {
    const char* name;
    const char* line;
    bool valid;
    const char* reply;
  };
  // After a closing quote only blanks may follow. A quote further in is an ordinary character and
  // does not protect a comma.
  const Case cases[] = {
      {"empty line", "", true, ""},
      {"blanks only", "     ", true, ""},
      {"plain", "C:\\LABELS", true, "C:\\LABELS"},
      {"blanks around", "   c:\\labels  ", true, "c:\\labels"},
      {"blanks inside kept", "  a b  c ", true, "a b  c"},
      {"case kept", "No", true, "No"},
      {"comma", "a,b", false, ""},
      {"comma at the end", "abc,", false, ""},
      {"comma alone", ",", false, ""},
      {"comma after blanks", "  ,", false, ""},
      {"quoted keeps blanks", "\"  a b  \"", true, "  a b  "},
      {"quoted keeps a comma", "\"a,b\"", true, "a,b"},
      {"quoted after blanks", "   \"x\"", true, "x"},
      {"quoted, blanks after", "\"x\"   ", true, "x"},
      {"quoted, text after", "\"x\"y", false, ""},
      {"quoted, comma after", "\"x\",", false, ""},
      {"quoted, text after blanks", "\"x\"  y", false, ""},
      {"quote never closed", "\"  open, end ", true, "  open, end "},
      {"empty quotes", "\"\"", true, ""},
      {"lone quote", "\"", true, ""},
      {"quote not first is ordinary", "a\"b\"c", true, "a\"b\"c"},
      {"quote not first, comma", "a\"b,\"", false, ""},
      {"code page characters", "\x80\xFF", true, "\x80\xFF"},
  };
  for (const auto& c : cases) {
    // Filled beforehand to show that an invalid line also empties the reply.
    std::string reply = "stale";
    EXPECT_EQ(ReadReply(c.line, reply), c.valid) << c.name;
    EXPECT_EQ(reply, c.reply) << c.name;
  }
}

}  // namespace
