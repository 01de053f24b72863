// The conversion driver: the dialogue, the per-file loop, backups and the summary.
#pragma once

#include <string>

/// Runs the whole dialogue through the console layer; ends the program on every way out.
[[noreturn]] void RunConversion();

/// An empty directory text stays empty; one ending in ":" or "\" is returned unchanged;
/// any other gets "\" appended.
std::string AddPathSeparator(const std::string& directory);
