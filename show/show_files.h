// What label files hold, version 2 or version 3, as text or as CSV: the work of
// `labelconv show [--csv] FILE...`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace show {

/// Where the command writes, and what it writes to.
struct ShowOutput {
  std::ostream& out;  ///< the views or the CSV
  std::ostream& err;  ///< one line per file that could not be shown
  /// The width of the terminal standard output is; 0 when it is not a terminal.
  int terminalColumns = 0;
  /// The locale's encoding is UTF-8: the text view shows code page 437 as UTF-8 (the
  /// CSV is UTF-8 whatever the locale).
  bool utf8 = true;
};

/// Shows each file, given as a host path of any length in the host's spelling, in the
/// order given: a file that begins with the version 3 signature and the byte 26 as a
/// version 3 file, any other as a version 2 file. The file services go through
/// dosFiles from here on; each file is reached through a drive substituted by its
/// directory. Text: for each file its header view and every label, side by side when
/// output.terminalColumns is set, else one under the other. CSV: a header row with as
/// many line columns as the file with the most lines has, then one row per label. The
/// line columns are headed by the names the files give their lines where every file
/// shown gives a line the same name (see CsvHeaderRow), else "Line 1".... A file
/// that cannot be shown gets one line on output.err, "labelconv show: ", its name, ": "
/// and the reason: the system's for a file or a directory that is not there ("No such
/// file or directory", as the conversion says of a SOURCE that is not there) and for a
/// directory that cannot be opened; "not a regular file" for a pipe, a device or a
/// directory; else the conversion's words ("Invalid Version 2.xx label file.", "Error
/// loading ver 2.xx file.") or the version 3 reader's. The other files are still shown.
/// Returns 0 when every file was shown, 1 when any could not be or output.out failed;
/// a failed output.out is the caller's to report.
int RunShow(const std::vector<std::string>& files, bool csv, platform::DosFiles& dosFiles,
            const ShowOutput& output);

}  // namespace show
