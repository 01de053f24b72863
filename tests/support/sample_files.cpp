/*
 * Finds shipped examples by a linear search over their names, and builds sample version 2 files on
 * demand, keeping the built ones in a map that lasts as long as the process.
 */
#include "support/sample_files.h"

#include <map>
#include <tuple>

#include "tools/examples.h"
#include "tools/version2_builder.h"

namespace test {

std::string ExampleBytes(const std::string& name) {
  for (const auto& [example, bytes] : ExampleFiles()) {
    if (example == name) return bytes;
  }
  return "";
}

const std::string& SampleBytes(std::int16_t width, std::int16_t lines, std::int16_t labelCount,
                               bool withSettings) {
  // The largest file is 650 KB and some tests ask for it in every case.
  static std::map<std::tuple<std::int16_t, std::int16_t, std::int16_t, bool>, std::string> made;
  const auto key = std::make_tuple(width, lines, labelCount, withSettings);
  auto found = made.find(key);
  // Only a miss builds the bytes. Map nodes do not move, so references returned earlier stay valid
  // as samples are added.
  if (found == made.end()) {
    found = made.emplace(key, Version2Bytes(SampleVersion2(width, lines, labelCount, withSettings)))
                .first;
  }
  return found->second;
}

}  // namespace test
