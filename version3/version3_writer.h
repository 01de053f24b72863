// Writer of version 3 label files.
#pragma once

#include <cstdint>
#include <string>

/// The 22 characters every version 3 file starts with; the byte 26 and the number of
/// header words follow them.
inline constexpr char fileSignature[] = "Quillmartoven Ver III ";

/// Writes labelLayout and blocks 1..labelCount of labelStore as a version 3 file at path
/// (passed to the file services unchanged, trailing blanks and all). Reads the layout
/// and the store and changes neither. The file is written under a temporary name in the
/// target directory and moved over path in one step only when every write succeeded, so
/// a failed save leaves a file that stood at path as it was and no temporary behind.
/// saveFailed: 0 when the file was written, 1 when any step failed.
void SaveVersion3(const std::string& path, std::int16_t& saveFailed);
