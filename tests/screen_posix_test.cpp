#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/posix/terminal/terminal_posix.h"

namespace {

TEST(TerminalGlyphs, Cells) {
  struct Case {
    const char* name;
    std::string cells;
    bool utf8;
    std::string sent;
  };
  const Case cases[] = {
      {"ASCII as it is", "Abc ~", true, "Abc ~"},
      {"upper half as UTF-8", "\x82\xC4\xFF", true, "\u00E9\u2500\u00A0"},
      {"controls as their glyphs", std::string("\x01\x1b\r\x07\x7f", 5), true,
       "\u263A\u2190\u266A\u2022\u2302"},
      {"NUL as a blank", std::string(1, '\0'), true, " "},
      {"8-bit terminal: upper half as bytes", "\xA0\xE9\xFF", false, "\xA0\xE9\xFF"},
      {"8-bit terminal: no C1 controls", "\x9B\x80", false, "??"},
      {"8-bit terminal: no C0 controls", "\x1b[2J", false, "?[2J"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::posix::TerminalGlyphs(c.cells, c.utf8), c.sent) << c.name;
  }
}

// A descriptor that another program made non-blocking refuses bytes while it is full;
// all of them still go out, as the reader takes them.
TEST(WriteAll, ANonBlockingDescriptorTakesEverything) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string bytes(1 << 20, 'x');  // far more than a pipe holds
  std::string read;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
      read.append(buffer, static_cast<std::size_t>(count));
    }
  });
  EXPECT_TRUE(platform::posix::WriteAll(ends[1], bytes));
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(read.size(), bytes.size());
}

}  // namespace
