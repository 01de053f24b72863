#include "driver/driver.h"

#include <gtest/gtest.h>

namespace {

TEST(Driver, AddPathSeparator) {
  struct Case { const char* typed; const char* directory; };
  const Case cases[] = {
      {"", ""},                           // the current directory
      {"A:", "A:"},                       // no separator after a drive colon
      {"C:\\LABELS\\", "C:\\LABELS\\"},   // already ends in one
      {"c:\\labels", "c:\\labels\\"},
      {"labels/old", "labels/old\\"},     // a slash is no separator at the end
      {" ", " \\"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(AddPathSeparator(k.typed), k.directory) << "typed \"" << k.typed << "\"";
  }
}

}  // namespace
