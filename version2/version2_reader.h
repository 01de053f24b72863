// Reader of version 2 label files (*.LAB).
#pragma once

#include <cstdint>
#include <string>

/// Reads the whole version 2 file at path (passed to the file services unchanged,
/// trailing blanks and all) into labelLayout and labelStore: the file in one read from
/// its first byte (never more than the largest valid file, whatever the file's size),
/// the header checked, then what it announces behind it taken record by record front to
/// back. Expects ResetLayout
/// to have run: fields the file does not supply keep their defaults. loadResult must be
/// 0 on entry and is only written on a failure: it stays 0 when the whole file was read
/// (bytes behind the last label are not looked at); 1 when the header is invalid
/// (labelWidth outside 30..74, lineCount outside 2..15, labelCount outside 0..600), with
/// nothing read behind the header and the store as it was; 2 when the file cannot be
/// opened, a read fails or comes up short, or no memory can be had for the store; then
/// every record before the one the bytes read end inside is in place, packed labels
/// included. The file is closed on every way out.
/// access is how the file is opened: 2, read and write (a read-only file then fails to
/// open, result 2), or 0, read only, for a file that is only read; the reader never
/// writes to it either way.
void LoadVersion2(const std::string& path, std::int16_t& loadResult, std::int16_t access = 2);
