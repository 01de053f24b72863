/*
 * Turns the currently loaded label file into a text view or CSV rows. HeaderView, WriteLabels and
 * WriteCsvRows take the file from the global labelLayout and through LabelLine, so a load must
 * come first, and the next load replaces what they see. CsvHeaderRow works from its arguments
 * alone and can run at any time. Label text is trimmed and measured as code page 437 bytes, one
 * byte a column, and goes through Shown only when it is put into the output, because a glyph in
 * UTF-8 may take several bytes.
 */
#include "show/label_view.h"

#include <algorithm>
#include <array>

#include "platform/code_page.h"
#include "platform/dos_names.h"
#include "version3/version3_format.h"

namespace show {
namespace {

constexpr int keyWidth = 18;  // "Settings text A:  "

std::string Shown(std::string_view text, const ViewStyle& style) {
  return platform::Cp437Glyphs(text, style.utf8);
}

void Line(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out.append(static_cast<std::size_t>(std::max<int>(1, keyWidth - static_cast<int>(key.size()))), ' ');
  out += value;
  out += '\n';
}

template <class Words>
std::string Spaced(const Words& words) {
  std::string out;
  for (const std::int16_t word : words) {
    if (!out.empty()) out += ' ';
    out += std::to_string(word);
  }
  return out;
}

// Copied into an array so that SameSettings can compare all the words at once and HeaderView can
// print them in order.
std::array<std::int16_t, 14> SettingWords(const LabelLayout& l) {
  return {l.setting01, l.setting02, l.setting03, l.setting04, l.setting05, l.setting06, l.setting07,
          l.setting08, l.setting09, l.setting10, l.setting11, l.setting12, l.setting13, l.setting14};
}

// True when both hold the same settings, as far as a version 2 settings block carries
// them; entry texts are compared without the blanks that pad them.
bool SameSettings(const LabelLayout& a, const LabelLayout& b) {
  if (SettingWords(a) != SettingWords(b) || a.settingsTextA != b.settingsTextA ||
      a.settingsTextB != b.settingsTextB) {
    return false;
  }
  // Entries count from 1. Rows of tripleA above 5 are not compared here; a difference there comes
  // out under "Other words:" in HeaderView.
  for (int e = 1; e <= 5; ++e) {
    if (platform::TrimTrailingBlanks(a.entryText[e]) != platform::TrimTrailingBlanks(b.entryText[e]) ||
        a.entryCode[e] != b.entryCode[e] || a.tripleA[e] != b.tripleA[e]) {
      return false;
    }
  }
  return true;
}

// The header words 0 to 61 that the view shows under a name of their own.
bool ShownByName(const LabelLayout& l, const std::int16_t* field) {
  // Fields are told apart by address, not by value, so `field` must point into this same `l`; a
  // pointer into a copy of the layout would never match.
  const std::int16_t* const named[] = {
      &l.labelCount, &l.labelWidth, &l.lineCount, &l.headerWord4, &l.headerWord5, &l.headerWord6,
      &l.headerWord8, &l.setting01, &l.setting02, &l.setting03, &l.setting04, &l.setting05,
      &l.setting06, &l.setting07, &l.setting08, &l.setting09, &l.setting10, &l.setting11,
      &l.setting12, &l.setting13, &l.setting14,
  };
  if (std::find(std::begin(named), std::end(named), field) != std::end(named)) return true;
  for (int e = 1; e <= 5; ++e) {
    if (field == &l.entryCode[e] || field == &l.tripleA[e]) return true;
  }
  return false;
}

}  // namespace

int LabelsAcross(int width, int columns) {
  // The last label needs no gap behind it, so one gap is added to the columns before dividing.
  // Width 25 in 79 columns: 81 / 27 = 3, and 3 * 25 + 2 * 2 is just 79. A label wider than the
  // terminal would give 0, hence the lower limit of 1, which also keeps the loop in WriteLabels
  // moving.
  return std::max(1, (columns + labelGap) / (width + labelGap));
}

std::string HeaderView(std::string_view name, std::string_view format,
                       const LabelLayout& defaults, const ViewStyle& style) {
  const LabelLayout& l = labelLayout;
  std::string out;
  Line(out, "File:", platform::PrintableHostName(name, style.utf8));
  Line(out, "Format:", format);
  Line(out, "Label width:", std::to_string(l.labelWidth));
  Line(out, "Lines per label:", std::to_string(l.lineCount));
  Line(out, "Labels:", std::to_string(l.labelCount));
  Line(out, "Header words:",
       Spaced(std::array<std::int16_t, 4>{l.headerWord4, l.headerWord5, l.headerWord6, l.headerWord8}) +
           "  (version 2 words 4, 5, 6, 8)");
  for (int j = 1; j <= l.lineCount; ++j) {
    Line(out, "Line " + std::to_string(j) + ":",
         "attribute " + std::to_string(l.lineAttribute[j]) + "  " +
             Shown(platform::TrimTrailingBlanks(l.lineText[j]), style));
  }
  if (SameSettings(l, defaults)) {
    Line(out, "Settings:", "the defaults");
  } else {
    Line(out, "Settings words:", Spaced(SettingWords(l)));
    Line(out, "Settings text A:", Shown(l.settingsTextA, style));
    Line(out, "Settings text B:", Shown(l.settingsTextB, style));
    for (int e = 1; e <= 5; ++e) {
      Line(out, "Entry " + std::to_string(e) + ":",
           "code " + std::to_string(l.entryCode[e]) + "  table " + std::to_string(l.tripleA[e]) +
               "  " + Shown(platform::TrimTrailingBlanks(l.entryText[e]), style));
    }
  }
  std::string other;
  for (int i = 0; i < headerWordsBeforeLines; ++i) {
    const std::int16_t* field = HeaderWordField(l, i);
    // The null test must stay first, since the last test dereferences the field. That test also
    // relies on an index that has a field in `l` having one in `defaults`.
    if (field == nullptr || ShownByName(l, field) || *field == *HeaderWordField(defaults, i)) {
      continue;
    }
    if (!other.empty()) other += "  ";
    other += std::to_string(i) + " = " + std::to_string(*field);
  }
  if (!other.empty()) Line(out, "Other words:", other + "  (version 3 words)");
  out += '\n';
  return out;
}

void WriteLabels(std::ostream& out, const ViewStyle& style) {
  const LabelLayout& l = labelLayout;
  if (style.terminalColumns <= 0) {
    for (std::int16_t n = 1; n <= l.labelCount; ++n) {
      out << "Label " << n << '\n';
      for (std::int16_t j = 1; j <= l.lineCount; ++j) {
        out << Shown(LabelLine(n, j), style) << '\n';
      }
      out << '\n';
    }
    return;
  }
  // Trailing blanks are dropped on screen, so a label takes the width of its longest
  // line (or of its title), and as many labels stand side by side as that allows.
  std::size_t width = ("Label " + std::to_string(l.labelCount)).size();
  for (std::int16_t n = 1; n <= l.labelCount; ++n) {
    for (std::int16_t j = 1; j <= l.lineCount; ++j) {
      width = std::max(width, platform::TrimTrailingBlanks(LabelLine(n, j)).size());
    }
  }
  const int across = LabelsAcross(static_cast<int>(width), style.terminalColumns);
  // Every cell padded to that width, one byte a column; the blanks at the end of the
  // row are dropped.
  const auto cell = [width](std::string& row, std::string_view bytes, const std::string& shown) {
    row += shown;
    // Counts the code page bytes, not shown.size(), which is larger where a glyph takes several
    // bytes. The subtraction is unsigned, so no cell may be longer than `width`; the measuring
    // pass above ensures that for titles and lines. Width 10 and a line of 4 bytes give 8 blanks.
    row.append(width - bytes.size() + labelGap, ' ');
  };
  const auto end = [&out](std::string& row) {
    out << platform::TrimTrailingBlanks(row) << '\n';
    row.clear();
  };
  std::string row;
  // Seven labels, three across, give the rows 1 to 3, 4 to 6 and 7 alone.
  for (int first = 1; first <= l.labelCount; first += across) {
    const int last = std::min<int>(l.labelCount, first + across - 1);
    for (int n = first; n <= last; ++n) {
      const std::string title = "Label " + std::to_string(n);
      cell(row, title, title);
    }
    end(row);
    for (std::int16_t j = 1; j <= l.lineCount; ++j) {
      for (int n = first; n <= last; ++n) {
        const std::string_view line =
            platform::TrimTrailingBlanks(LabelLine(static_cast<std::int16_t>(n), j));
        cell(row, line, Shown(line, style));
      }
      end(row);
    }
    out << '\n';
  }
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    // The text 5" disk becomes "5"" disk".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvHeaderRow(int lineColumns) {
  // Empty names make the other overload number every column; a negative count is taken as 0.
  return CsvHeaderRow(std::vector<std::string>(static_cast<std::size_t>(std::max(0, lineColumns))));
}

std::string CsvHeaderRow(const std::vector<std::string>& lineNames) {
  const ViewStyle utf8;
  const auto numbered = [](std::size_t column) { return "Line " + std::to_string(column + 1); };
  std::vector<std::string> headings;
  for (std::size_t j = 0; j < lineNames.size(); ++j) {
    const std::string name = Shown(platform::TrimTrailingBlanks(lineNames[j]), utf8);
    headings.push_back(name.empty() ? numbered(j) : name);
  }
  // A heading met twice tells its columns apart no more: those columns take their
  // numbers, which may meet a name in turn, until every heading is unique.
  for (bool changed = true; changed;) {
    std::vector<bool> repeated(headings.size());
    for (std::size_t j = 0; j < headings.size(); ++j) {
      const auto same = [&](const std::string& other) { return other == headings[j]; };
      repeated[j] = headings[j] != numbered(j) &&
                    (headings[j] == "File" || headings[j] == "Label" ||
                     std::count_if(headings.begin(), headings.end(), same) > 1);
    }
    changed = false;
    // Renaming waits until the whole pass is marked: were the first of two equal headings changed
    // at once, the second would look unique and keep its name.
    for (std::size_t j = 0; j < headings.size(); ++j) {
      if (repeated[j]) headings[j] = numbered(j), changed = true;
    }
  }
  std::string out = "File,Label";
  for (const std::string& heading : headings) out += "," + CsvField(heading);
  out += "\r\n";
  return out;
}

void WriteCsvRows(std::ostream& out, std::string_view name, int lineColumns) {
  const LabelLayout& l = labelLayout;
  const std::string file = CsvField(platform::PrintableName(name, true));
  const ViewStyle utf8;
  for (std::int16_t n = 1; n <= l.labelCount; ++n) {
    std::string row = file + "," + std::to_string(n);
    for (std::int16_t j = 1; j <= l.lineCount; ++j) {
      row += ',';
      row += CsvField(Shown(platform::TrimTrailingBlanks(LabelLine(n, j)), utf8));
    }
    // Brings shorter files up to the header's columns: 3 lines with lineColumns 5 add two commas.
    // With more lines than lineColumns nothing is added or cut.
    row.append(static_cast<std::size_t>(std::max(0, lineColumns - l.lineCount)), ',');
    out << row << "\r\n";
  }
}

}  // namespace show
