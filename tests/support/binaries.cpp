/*
 * Each call reads the environment afresh and falls back to the path compiled in by macro; a
 * variable set to an empty string counts as unset.
 */
#include "support/binaries.h"

#include <cstdlib>

namespace test {
namespace {

std::string FromEnvironment(const char* name, const char* built) {
  const char* path = std::getenv(name);
  return path != nullptr && *path != '\0' ? path : built;
}

}  // namespace

std::string LabelconvBinary() { return FromEnvironment("LABELCONV_BINARY", LABELCONV_BUILT_BINARY); }

std::string ConsoleDemoBinary() { return FromEnvironment("CONSOLE_DEMO", LABELCONV_BUILT_DEMO); }

}  // namespace test
