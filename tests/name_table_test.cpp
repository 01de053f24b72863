// The kept names of a directory: found without regard to case, the first spelling in
// byte order winning, through any number of insertions and removals.
#include "platform/name_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::NameTable;

std::string Found(const NameTable& table, std::string_view name) {
  const auto found = table.Find(name);
  return found ? std::string(*found) : "(none)";
}

TEST(NameTable, FindsWithoutRegardToCaseTheFirstSpellingInByteOrder) {
  NameTable table;
  for (const char* name : {"abc.lab", "Abc.LAB", "aBC.LAB", "OTHER", "\x82T\x82.LAB"}) {
    table.Insert(name);
  }
  table.Insert("abc.lab");  // held once
  EXPECT_EQ(table.size(), 5u);
  struct Case {
    const char* name;
    const char* found;
  };
  const Case cases[] = {
      {"ABC.LAB", "Abc.LAB"},
      {"abc.lab", "Abc.LAB"},
      {"other", "OTHER"},
      {"\x82t\x82.lab", "\x82T\x82.LAB"},  // only ASCII letters fold
      {"\x90T\x82.LAB", "(none)"},
      {"ABC.LA", "(none)"},
      {"", "(none)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Found(table, c.name), c.found) << c.name;
  }
  EXPECT_TRUE(table.Contains("aBC.LAB"));
  EXPECT_FALSE(table.Contains("ABC.LAB"));

  table.Erase("Abc.LAB");
  EXPECT_EQ(Found(table, "ABC.LAB"), "aBC.LAB") << "the next spelling in byte order";
  table.Erase("aBC.LAB");
  table.Erase("aBC.LAB");
  EXPECT_EQ(Found(table, "ABC.LAB"), "abc.lab");
  table.Erase("abc.lab");
  EXPECT_EQ(Found(table, "ABC.LAB"), "(none)");
  EXPECT_EQ(table.size(), 2u);
}

// Names come and go as a directory changes: the table stays right and does not keep
// what it lost.
TEST(NameTable, ManyInsertionsAndRemovals) {
  NameTable table;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 5000; ++i) table.Insert("F" + std::to_string(i) + ".LAB");
    for (int i = 0; i < 5000; i += 2) table.Erase("F" + std::to_string(i) + ".LAB");
    EXPECT_EQ(table.size(), 2500u) << "round " << round;
    EXPECT_EQ(Found(table, "f3.lab"), "F3.LAB");
    EXPECT_EQ(Found(table, "f4.lab"), "(none)");
    for (int i = 1; i < 5000; i += 2) table.Erase("F" + std::to_string(i) + ".LAB");
    EXPECT_EQ(table.size(), 0u);
  }
  EXPECT_LT(table.BytesHeld(), 256u * 1024) << "removed names are given back";
  table.Clear();
  EXPECT_LT(table.BytesHeld(), 64u);
}

}  // namespace
