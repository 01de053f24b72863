// Version 2 files for tests: the shipped examples by name, and the builder's sample
// files, each made once for the whole test program.
#pragma once

#include <cstdint>
#include <string>

namespace test {

/// The bytes of the shipped example of that name ("ADDRESS.LAB"); empty when there is
/// none.
std::string ExampleBytes(const std::string& name);

/// The bytes of SampleVersion2(width, lines, labelCount, withSettings), made the first
/// time they are asked for and kept.
const std::string& SampleBytes(std::int16_t width, std::int16_t lines, std::int16_t labelCount,
                               bool withSettings);

}  // namespace test
