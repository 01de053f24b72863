// Reader of version 2 label files (*.LAB).
#pragma once

#include <cstdint>
#include <string>

/// Reads the whole version 2 file at path into the label layout and the label store.
/// loadResult must be 0 on entry; it is left 0 when the file loaded, set to 1 for an
/// invalid header and to 2 when the file cannot be opened or a read fails or comes up short.
void LoadVersion2(const std::string& path, std::int16_t& loadResult);
