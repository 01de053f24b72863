// What `labelconv show` writes of one loaded label file: the text view (its layout, then
// every label, one under the other or side by side like a sheet of labels) and the CSV
// rows. Pure functions of labelLayout and labelStore; nothing here reads a file.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "layout/label_layout.h"

namespace show {

/// How label text reaches the reader.
struct ViewStyle {
  /// Code page 437 as UTF-8 glyphs; else as bytes for an 8-bit display. Control bytes
  /// are never written as such either way (platform::Cp437Glyphs).
  bool utf8 = true;
  /// 0: labels one under the other, every line at its full width. Else the width of the
  /// terminal: labels side by side, as many as fit, trailing blanks dropped; each label
  /// then takes the width of the longest line (without its trailing blanks) of any label
  /// of the file.
  int terminalColumns = 0;
};

/// Blanks between two labels that stand side by side.
inline constexpr int labelGap = 2;

/// How many labels `width` columns wide stand side by side in a terminal of `columns`,
/// labelGap apart: at least one.
int LabelsAcross(int width, int columns);

/// The header view of the loaded file, each line ended by LF, then one empty line:
/// the file's name, its format, width, lines per label and number of labels, the
/// version 2 header words 4, 5, 6 and 8, each line definition (attribute and text), and
/// the settings: "Settings: the defaults" when setting01..14, the two settings texts and
/// the five entries (text without trailing blanks, code, tripleA) are those that
/// `defaults` (a layout just reset) holds, which is what a version 2 file without a
/// settings block gives; else every setting word, both texts and the five entries. Header
/// words that only version 3 carries (9, 14, 15, 26 to 28, the rows 6 to 9 of tripleA and
/// every tripleB and tripleC) are listed, by their number, only where they differ from
/// `defaults`. `name` is shown as platform::PrintableHostName gives it under style.utf8;
/// `format` is the format's name.
std::string HeaderView(std::string_view name, std::string_view format,
                       const LabelLayout& defaults, const ViewStyle& style);

/// Every label of the loaded file as a numbered block ("Label n", then its lines), each
/// block or row of blocks followed by an empty line; lines end in LF.
void WriteLabels(std::ostream& out, const ViewStyle& style);

/// A CSV field: the text as it is, or in double quotes with each quote doubled when it
/// holds a comma, a quote, CR or LF.
std::string CsvField(std::string_view text);

/// The header row: "File,Label,Line 1,...,Line lineColumns", ended by CR LF.
std::string CsvHeaderRow(int lineColumns);
/// The header row with a heading per line column: "File,Label", then for column j the
/// name lineNames[j - 1] (code page 437, trailing blanks dropped, in UTF-8 as a field of
/// the rows is), or "Line j" where that name is empty or would head another column too
/// ("File" and "Label" included); ended by CR LF.
std::string CsvHeaderRow(const std::vector<std::string>& lineNames);

/// One row per label of the loaded file: the name, the label's number, then each line
/// without its trailing blanks in UTF-8 (code page 437 glyphs, control bytes as theirs),
/// then empty fields up to lineColumns; rows end in CR LF. `name` is UTF-8 already; it
/// is written as platform::PrintableName gives it, each control character as "?" (a
/// name is no label text, and has no code page 437 glyphs).
void WriteCsvRows(std::ostream& out, std::string_view name, int lineColumns);

}  // namespace show
