// The example version 2 files shipped in examples/, made from readable fields.
#pragma once

#include <string>
#include <utility>
#include <vector>

/// Each example's file name and bytes, in the order of their names.
std::vector<std::pair<std::string, std::string>> ExampleFiles();
