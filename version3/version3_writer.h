// Writer of version 3 label files.
#pragma once

#include <cstdint>
#include <string>

#include "version3/version3_format.h"

/// Writes labelLayout and blocks 1..labelCount of labelStore as a version 3 file at path
/// (passed to the file services unchanged, trailing blanks and all). Reads the layout
/// and the store and changes neither. Everything in front of the label bodies is built
/// in memory, and written with the bodies, which go out from the store as they lie, as a
/// new file in one write, then given its name in one step: a save that fails at any point
/// leaves nothing of the new file, and a file that stood at path as it was.
/// saveFailed: 0 when the file was written, 1 when any step failed. model and
/// takesItsPlace: the file the new one is made from, as FileCreateNew takes them.
void SaveVersion3(const std::string& path, std::int16_t& saveFailed,
                  const std::string& model = "", bool takesItsPlace = false);
