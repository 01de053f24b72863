// The files in examples/ are the generator's output; regenerate them with
// build/tools/make_examples examples when the generator changes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tools/examples.h"

namespace {

TEST(Examples, ShippedFilesMatchTheGenerator) {
  for (const auto& [name, bytes] : ExampleFiles()) {
    std::ifstream file(std::string(LABELCONV_EXAMPLES) + "/" + name, std::ios::binary);
    ASSERT_TRUE(file) << name << " is missing from examples/";
    const std::string shipped(std::istreambuf_iterator<char>(file), {});
    EXPECT_EQ(shipped, bytes) << name;
  }
}

}  // namespace
