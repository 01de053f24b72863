// Writer of version 3 label files.
#pragma once

#include <cstdint>
#include <string>

/// Writes the loaded label layout and its labels as a version 3 file at path.
/// saveFailed: 0 when the file was written, 1 when any step failed.
void SaveVersion3(const std::string& path, std::int16_t& saveFailed);
