// Reader of version 3 label files, for looking inside them.
#pragma once

#include <cstdint>
#include <string>

/// -1 when the file at path begins with the version 3 signature and the byte 26 behind
/// it, else 0: also when it cannot be opened or is too short to tell. Opens the file for
/// reading only and closes it again; FileStatus afterwards says nothing about the file.
std::int16_t HasVersion3Signature(const std::string& path);

/// Reads the whole version 3 file at path (passed to the file services unchanged) into
/// labelLayout and labelStore, through the file services, opened for reading only: one
/// read per part of the file, and the label bodies in reads of as many whole bodies as
/// one transfer takes. Every field of the layout comes from the file: for a file the
/// writer made, the layout is the one it was made from, except that an entry text comes
/// back at its full 30 bytes. The file is closed on every way out.
///
/// The checks, in the order made; the first that fails ends the load:
/// - the signature and the byte 26;
/// - the number of header words (byte 23) lies in 64..77;
/// - where the layout carries one field in two header words (the line count, words 3
///   and 4), both hold the same value;
/// - labelWidth in 30..74, lineCount in 2..15, labelCount in 0..600;
/// - the number of header words is 62 + lineCount;
/// - every label body is its lines, each followed by CR LF, then zero bytes;
/// - nothing follows the last label body.
///
/// loadResult must be 0 on entry and is only written on a failure: 1 when a check fails,
/// 2 when the file cannot be opened, a read fails, the file ends before the end of its
/// last label body, or no memory can be had for the store. problem is empty after a
/// load, else one sentence for the user: "Invalid Version III label file: " and what is
/// wrong for 1; "Version III label file cut short in the " and the part for a file that
/// ends too soon; "Error loading Version III label file." for any other failure.
/// After a failure the layout holds what was read before it, and the store keeps its
/// dimensions when the failure came before the header words passed.
void LoadVersion3(const std::string& path, std::int16_t& loadResult, std::string& problem);
