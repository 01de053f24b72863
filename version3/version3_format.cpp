/*
 * Finds the layout field behind a header word's index: words 0 to 29 through the table, later ones
 * by arithmetic on arrays that count from 1.
 */
#include "version3/version3_format.h"

#include <cassert>
#include <iterator>

namespace {

constexpr int fixedWordCount = static_cast<int>(std::size(fixedHeaderWords));
constexpr int firstEntryCodeWord = fixedWordCount;
constexpr int firstTripleWord = firstEntryCodeWord + 5;
constexpr int firstLineAttributeWord = firstTripleWord + 3 * 9;
static_assert(firstLineAttributeWord == headerWordsBeforeLines);

}  // namespace

std::int16_t* HeaderWordField(LabelLayout& layout, int i) {
  assert(i >= 0 && i < maxHeaderWords);
  if (i < fixedWordCount) {
    return fixedHeaderWords[i] == nullptr ? nullptr : &(layout.*fixedHeaderWords[i]);
  }
  if (i < firstTripleWord) {
    return &layout.entryCode[i - firstEntryCodeWord + 1];
  }
  // Word 40 lies 5 behind word 35, so it is row 2, remainder 2: tripleC[2].
  if (i < firstLineAttributeWord) {
    const int row = (i - firstTripleWord) / 3 + 1;
    switch ((i - firstTripleWord) % 3) {
      case 0: return &layout.tripleA[row];
      case 1: return &layout.tripleB[row];
      default: return &layout.tripleC[row];
    }
  }
  return &layout.lineAttribute[i - firstLineAttributeWord + 1];
}

// The cast lets both overloads share one lookup, which writes nothing.
const std::int16_t* HeaderWordField(const LabelLayout& layout, int i) {
  return HeaderWordField(const_cast<LabelLayout&>(layout), i);
}
