/*
 * Holds one label file at a time in globals: its layout, and its label bodies as equal-sized
 * blocks in a single vector. The order of calls matters: ResetLayout, then the header fields are
 * filled in, then SizeLabelStore, and only then packing and reading. Both packing functions and
 * LabelLine work out positions from the current labelWidth and lineCount, so these must stay as
 * they were when the store was sized.
 */
#include "layout/label_layout.h"

#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

#include "files/file_services.h"

LabelLayout labelLayout;
std::array<std::string, maxLineCount + 1> labelLines;
std::int16_t bodyWords = 0;
LabelStore labelStore;

void ResetLayout() {
  LabelLayout& l = labelLayout;
  l.labelCount = 0;
  l.headerWord5 = 1;
  l.headerWord6 = 1;
  l.headerWord8 = 0;

  l.setting01 = 1;
  l.setting02 = 90;
  l.setting03 = 25;
  l.setting04 = 10;
  l.setting05 = 78;
  l.setting06 = 1;
  l.setting07 = 1;
  l.setting08 = 0;
  l.setting09 = 1;
  l.setting10 = 0;
  l.setting11 = 66;
  l.setting12 = 3;
  l.setting13 = 3;
  l.setting14 = 0;
  l.settingsTextA.clear();
  l.settingsTextB.clear();

  for (int e = 1; e <= 5; ++e) {
    l.entryText[e].clear();
    l.entryCode[e] = 0;
  }
  for (int r = 1; r <= 9; ++r) {
    l.tripleA[r] = 0;
    l.tripleB[r] = 0;
    l.tripleC[r] = 0;
  }
  l.tripleA[1] = 1;

  l.extraWord09 = 1;
  l.extraWord14 = 0;
  l.extraWord15 = 0;
  l.extraWord26 = 0;
  l.extraWord27 = 1;
  l.extraWord28 = 1;
  // labelWidth, lineCount, headerWord4, lineAttribute and lineText have no default: every
  // load that gets past the header overwrites them.
}

void SizeLabelStore(std::int16_t& sizeFailed) {
  sizeFailed = 0;
  // The 2 is for each line's CR LF. With width 31 and 3 lines, 33 * 3 = 99 bytes give 49 + 1 = 50
  // words, so the added word takes in the odd last byte. At the upper bounds, 76 * 15 / 2 + 1 =
  // 571, which fits 16 bits.
  const int newBodyWords = ((labelLayout.labelWidth + 2) * labelLayout.lineCount) / 2 + 1;
  const int newBlockWords = newBodyWords + 1;
  const int newBlockCount = labelLayout.labelCount + 1;
  assert(newBlockCount >= 1 && newBlockCount <= maxLabelCount + 1);
  try {
    // assign keeps the capacity of earlier files and zeroes only the words this file
    // uses; when it must grow it builds the new array before giving up the old one.
    labelStore.words.assign(static_cast<std::size_t>(newBlockCount) * newBlockWords, 0);
  } catch (const std::bad_alloc&) {
    sizeFailed = 1;
    return;
  } catch (const std::length_error&) {
    sizeFailed = 1;
    return;
  }
  // Set only once the vector has its new size, so that after a failure the counts still describe
  // the old words.
  labelStore.blockCount = static_cast<std::int16_t>(newBlockCount);
  labelStore.blockWords = static_cast<std::int16_t>(newBlockWords);
  bodyWords = static_cast<std::int16_t>(newBodyWords);
}

void PackLabel(std::int16_t n) {
  assert(n >= 1 && n < labelStore.blockCount);
  std::int16_t* block = labelStore.words.data() + static_cast<std::size_t>(n) * labelStore.blockWords;
#ifndef NDEBUG
  for (int j = 1; j <= labelLayout.lineCount; ++j) {
    assert(labelLines[j].size() == static_cast<std::size_t>(labelLayout.labelWidth));
  }
#endif
  LinesToBlock(&labelLines[1], block, labelLayout.lineCount);
}

void PackLabelText(std::int16_t n, const char* lines) {
  assert(n >= 1 && n < labelStore.blockCount);
  auto* out = reinterpret_cast<char*>(labelStore.words.data() +
                                      static_cast<std::size_t>(n) * labelStore.blockWords);
  const auto width = static_cast<std::size_t>(labelLayout.labelWidth);
  for (std::int16_t j = 1; j <= labelLayout.lineCount; ++j) {
    std::memcpy(out, lines, width);
    out[width] = '\r';
    out[width + 1] = '\n';
    out += width + 2;
    lines += width;
  }
}

const std::int16_t* LabelBody(std::int16_t n) {
  assert(n >= 0 && n < labelStore.blockCount);
  return labelStore.words.data() + static_cast<std::size_t>(n) * labelStore.blockWords;
}

std::string_view LabelLine(std::int16_t n, std::int16_t j) {
  assert(n >= 1 && n < labelStore.blockCount && j >= 1 && j <= labelLayout.lineCount);
  const auto* body = reinterpret_cast<const char*>(LabelBody(n));
  const auto width = static_cast<std::size_t>(labelLayout.labelWidth);
  return std::string_view(body + static_cast<std::size_t>(j - 1) * (width + 2), width);
}
