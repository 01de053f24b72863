// What the console demo's screens must show, whichever terminal shows them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

/// The rows (0-based) of an 80 by 25 screen after `console_demo scroll` has printed 30
/// lines, a wrapped text of 100 digits and the rules below it: the window scrolled, the
/// marker on the last row never moved.
inline void ExpectScrolledDemo(const std::vector<std::string>& rows) {
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[24], "ROW 25 MARKER") << "the last row never scrolls";
  EXPECT_EQ(rows[18], "line 30");
  std::string digits;
  for (int i = 0; i < 10; ++i) digits += "0123456789";
  EXPECT_EQ(rows[19], digits.substr(0, 80));
  EXPECT_EQ(rows[20], digits.substr(80));
  EXPECT_EQ(rows[21], std::string(30, '-'));
  EXPECT_EQ(rows[22], std::string(60, '+'));
}

}  // namespace test
