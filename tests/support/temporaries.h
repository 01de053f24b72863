// The names the program gives its temporaries.
#pragma once

#include <string_view>

namespace test {

/// True for a name of the program's temporaries: "LCV", five hexadecimal digits, ".TMP",
/// in any letter case.
bool IsProgramTemporary(std::string_view name);

}  // namespace test
