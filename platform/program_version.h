// The program's version, the one that `labelconv --version` prints and the dialogue's
// banner shows: the project's version in the build.
#pragma once

#include <string_view>

namespace platform {

/// "1.0": the numbers only, without the program's name.
std::string_view ProgramVersion();

}  // namespace platform
