// Where the programs under test are: the environment's LABELCONV_BINARY and CONSOLE_DEMO
// when set, else the ones this build made.
#pragma once

#include <string>

namespace test {

/// The labelconv program.
std::string LabelconvBinary();
/// The console layer's demo program, which the terminal tests run.
std::string ConsoleDemoBinary();

}  // namespace test
