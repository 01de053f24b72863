// The in-memory record of one label file's layout and the store of its label bodies.
// Both exist once for the whole run: ResetLayout restores the defaults before every
// file, the version 2 reader fills them, the version 3 writer writes them out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The bounds of a layout, which both readers check a file's header against: a label is
/// 30 to 74 characters wide and has 2 to 15 lines (the 1-based line arrays leave element
/// 0 unused), and a file holds at most 600 labels.
inline constexpr std::int16_t minLabelWidth = 30;
inline constexpr std::int16_t maxLabelWidth = 74;
inline constexpr std::int16_t minLineCount = 2;
inline constexpr std::int16_t maxLineCount = 15;
inline constexpr std::int16_t maxLabelCount = 600;

/// Everything of one label file but its labels. Texts are 8-bit bytes, any value.
/// Arrays indexed from 1 leave element 0 unused.
struct LabelLayout {
  std::int16_t labelCount = 0;
  std::int16_t labelWidth = 0;
  std::int16_t lineCount = 0;
  std::int16_t headerWord4 = 0;
  std::int16_t headerWord5 = 0;
  std::int16_t headerWord6 = 0;
  std::int16_t headerWord8 = 0;

  std::int16_t setting01 = 0;
  std::int16_t setting02 = 0;
  std::int16_t setting03 = 0;
  std::int16_t setting04 = 0;
  std::int16_t setting05 = 0;
  std::int16_t setting06 = 0;
  std::int16_t setting07 = 0;
  std::int16_t setting08 = 0;
  std::int16_t setting09 = 0;
  std::int16_t setting10 = 0;
  std::int16_t setting11 = 0;
  std::int16_t setting12 = 0;
  std::int16_t setting13 = 0;
  std::int16_t setting14 = 0;
  std::string settingsTextA;
  std::string settingsTextB;

  std::array<std::string, 6> entryText;   // 1..5
  std::array<std::int16_t, 6> entryCode{};  // 1..5
  std::array<std::int16_t, 10> tripleA{};   // 1..9
  std::array<std::int16_t, 10> tripleB{};   // 1..9
  std::array<std::int16_t, 10> tripleC{};   // 1..9

  // No version 2 file supplies these; each feeds the version 3 header word of its number.
  std::int16_t extraWord09 = 0;
  std::int16_t extraWord14 = 0;
  std::int16_t extraWord15 = 0;
  std::int16_t extraWord26 = 0;
  std::int16_t extraWord27 = 0;
  std::int16_t extraWord28 = 0;

  std::array<std::int16_t, maxLineCount + 1> lineAttribute{};  // 1..lineCount
  std::array<std::string, maxLineCount + 1> lineText;          // 1..lineCount

  bool operator==(const LabelLayout&) const = default;
};

/// The blocks of label bodies: blocks 0..labelCount back to back, each bodyWords + 1
/// 16-bit words. Block n holds label n; block 0 and the last word of each block are
/// never used.
struct LabelStore {
  std::vector<std::int16_t> words;
  std::int16_t blockCount = 0;  // labelCount + 1 once dimensioned
  std::int16_t blockWords = 0;  // bodyWords + 1 once dimensioned
};

/// The layout of the file being converted.
extern LabelLayout labelLayout;
/// One label's lines (1..lineCount, each labelWidth bytes) for PackLabel to pack.
extern std::array<std::string, maxLineCount + 1> labelLines;
/// Size of one label body in 16-bit words: ((labelWidth + 2) * lineCount) div 2 + 1.
extern std::int16_t bodyWords;
/// The labels of the file being converted.
extern LabelStore labelStore;

/// Restores every layout field that has a default; touches nothing else.
void ResetLayout();

/// Computes bodyWords from labelWidth and lineCount and dimensions labelStore for blocks
/// 0..labelCount, every word zero. Expects a layout within the bounds above (labelWidth
/// 30..74, lineCount 2..15, labelCount 0..600), as the readers check. sizeFailed: 0, or 1
/// when the memory could not be had; bodyWords and the store then keep what they held.
void SizeLabelStore(std::int16_t& sizeFailed);

/// Copies labelLines 1..lineCount, each followed by CR LF, into block n from its first
/// byte; the rest of the block keeps its zeros. Expects 1 <= n <= labelCount of the
/// dimensioned store and every line labelWidth bytes long.
void PackLabel(std::int16_t n);

/// As PackLabel, from the lines as they lie one after the other at `lines` (lineCount
/// lines of labelWidth bytes each) rather than from labelLines, which stays as it was.
void PackLabelText(std::int16_t n, const char* lines);

/// The first word of block n; its first bodyWords * 2 bytes are the labelBody of label n.
const std::int16_t* LabelBody(std::int16_t n);

/// Line j (1..lineCount) of label n (1..labelCount) as the store holds it: its
/// labelWidth bytes, without the CR LF behind them. Valid until the store is dimensioned
/// again.
std::string_view LabelLine(std::int16_t n, std::int16_t j);
