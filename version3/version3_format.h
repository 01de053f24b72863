// The layout of a version 3 label file, as the writer and the reader both need it: its
// signature, the sizes of its parts, and which field of the LabelLayout each header word
// carries. The order of the header words lives here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layout/label_layout.h"

/// The 22 characters every version 3 file starts with; the byte 26 and the number of
/// header words follow them.
inline constexpr char fileSignature[] = "Quillmartoven Ver III ";
inline constexpr std::size_t fileSignatureBytes = 22;
/// The byte behind the signature.
inline constexpr char signatureEnd = 26;
/// The signature, the byte 26 and the byte that gives the number of header words.
inline constexpr std::size_t filePrefixBytes = 24;

/// Header words 0 .. 61 + lineCount: 62 whatever the layout, then one per line.
inline constexpr int headerWordsBeforeLines = 62;
inline constexpr int minHeaderWords = headerWordsBeforeLines + minLineCount;
inline constexpr int maxHeaderWords = headerWordsBeforeLines + maxLineCount;

/// Behind the header words: five entry texts of 30 bytes, then two settings texts of 54,
/// each blank-padded.
inline constexpr std::size_t entryTextBytes = 30;
inline constexpr std::size_t entryTextBlockBytes = 5 * entryTextBytes;
inline constexpr std::size_t settingsTextBytes = 54;
inline constexpr std::size_t settingsTextBlockBytes = 2 * settingsTextBytes;

/// Header words 0 to 29, in file order: the layout field each one carries; nullptr
/// where no field feeds the word (it is written 0). Words 5 to 8 and 19 to 21 do not
/// follow the order of the fields in a version 2 file, and lineCount is carried twice:
/// that is the format, not a slip. From word 30 on the words carry the layout's tables,
/// in this order: entryCode 1..5; rows 1..9 of tripleA, tripleB and tripleC, row by row;
/// lineAttribute 1..lineCount.
inline constexpr std::int16_t LabelLayout::*fixedHeaderWords[30] = {
    nullptr,                     // 0
    &LabelLayout::labelCount,    // 1
    &LabelLayout::labelWidth,    // 2
    &LabelLayout::lineCount,     // 3
    &LabelLayout::lineCount,     // 4: the same again
    &LabelLayout::headerWord4,   // 5
    &LabelLayout::headerWord8,   // 6
    &LabelLayout::headerWord5,   // 7
    &LabelLayout::headerWord6,   // 8
    &LabelLayout::extraWord09,   // 9
    &LabelLayout::setting01,     // 10
    &LabelLayout::setting02,     // 11
    &LabelLayout::setting03,     // 12
    &LabelLayout::setting04,     // 13
    &LabelLayout::extraWord14,   // 14
    &LabelLayout::extraWord15,   // 15
    &LabelLayout::setting05,     // 16
    &LabelLayout::setting06,     // 17
    &LabelLayout::setting07,     // 18
    &LabelLayout::setting10,     // 19
    &LabelLayout::setting09,     // 20
    &LabelLayout::setting08,     // 21
    &LabelLayout::setting11,     // 22
    &LabelLayout::setting12,     // 23
    &LabelLayout::setting13,     // 24
    &LabelLayout::setting14,     // 25
    &LabelLayout::extraWord26,   // 26
    &LabelLayout::extraWord27,   // 27
    &LabelLayout::extraWord28,   // 28
    nullptr,                     // 29
};

/// The field of layout that header word i carries, for 0 <= i < 62 + maxLineCount (the
/// caller bounds i by its own line count); nullptr for the words no field feeds.
std::int16_t* HeaderWordField(LabelLayout& layout, int i);
const std::int16_t* HeaderWordField(const LabelLayout& layout, int i);
