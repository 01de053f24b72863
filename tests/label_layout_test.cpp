/*
 * Checks the layout defaults and the packed label store against values worked out by hand. The
 * code under test works on globals: labelLayout gives the dimensions, SizeLabelStore derives
 * bodyWords from them and allocates labelStore, and the pack functions copy label lines into a
 * block that LabelBody and LabelLine read back. The globals outlive a test, so a test that packs
 * first sets labelWidth, lineCount and labelCount, then sizes the store, then packs.
 */
#include "layout/label_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes 2 * bodyWords bytes from the start of block n, so SizeLabelStore must have run for the
// current layout. The explicit length keeps zero bytes that a C string would end at; the block's
// extra last word stays outside.
std::string Body(std::int16_t n) {
  return std::string(reinterpret_cast<const char*>(LabelBody(n)), 2 * static_cast<std::size_t>(bodyWords));
}

// Every field of the layout set to a value no default has.
LabelLayout Scribbled() {
  // A field missing from this function would keep its initial value on both sides of the
  // comparison below, and a reset that forgot it could go unnoticed. A new layout field therefore
  // belongs here too.
  LabelLayout l;
  std::int16_t* const words[] = {
      &l.labelCount,  &l.labelWidth,  &l.lineCount,   &l.headerWord4, &l.headerWord5, &l.headerWord6,
      &l.headerWord8, &l.setting01,   &l.setting02,   &l.setting03,   &l.setting04,   &l.setting05,
      &l.setting06,   &l.setting07,   &l.setting08,   &l.setting09,   &l.setting10,   &l.setting11,
      &l.setting12,   &l.setting13,   &l.setting14,   &l.extraWord09, &l.extraWord14, &l.extraWord15,
      &l.extraWord26, &l.extraWord27, &l.extraWord28,
  };
  for (std::int16_t* word : words) {
    *word = -7;
  }
  l.settingsTextA = l.settingsTextB = "scribbled";
  // fill also reaches element 0, which the 1-based loops of the code never touch; that is how the
  // test can see that it survives.
  l.entryText.fill("scribbled");
  l.entryCode.fill(-7);
  l.tripleA.fill(-7);
  l.tripleB.fill(-7);
  l.tripleC.fill(-7);
  l.lineAttribute.fill(-7);
  l.lineText.fill("scribbled");
  return l;
}

TEST(ResetLayout, SetsEveryDefaultAndKeepsTheFieldsThatHaveNone) {
  labelLayout = Scribbled();
  ResetLayout();

  // Starting from the scribbled values rather than a fresh LabelLayout means a field not listed
  // below is expected to come through the reset untouched.
  LabelLayout expected = Scribbled();
  // Fields that have no default keep their values: labelWidth, lineCount, headerWord4,
  // lineAttribute, lineText and element 0 of the 1-based arrays.
  expected.labelCount = 0;
  expected.headerWord5 = 1;
  expected.headerWord6 = 1;
  expected.headerWord8 = 0;
  expected.setting01 = 1;
  expected.setting02 = 90;
  expected.setting03 = 25;
  expected.setting04 = 10;
  expected.setting05 = 78;
  expected.setting06 = 1;
  expected.setting07 = 1;
  expected.setting08 = 0;
  expected.setting09 = 1;
  expected.setting10 = 0;
  expected.setting11 = 66;
  expected.setting12 = 3;
  expected.setting13 = 3;
  expected.setting14 = 0;
  expected.settingsTextA.clear();
  expected.settingsTextB.clear();
  for (int e = 1; e <= 5; ++e) {
    expected.entryText[e].clear();
    expected.entryCode[e] = 0;
  }
  for (int r = 1; r <= 9; ++r) {
    // Row 1 of tripleA is the one entry of the three tables whose default is not zero.
    expected.tripleA[r] = r == 1 ? 1 : 0;
    expected.tripleB[r] = 0;
    expected.tripleC[r] = 0;
  }
  expected.extraWord09 = 1;
  expected.extraWord14 = 0;
  expected.extraWord15 = 0;
  expected.extraWord26 = 0;
  expected.extraWord27 = 1;
  expected.extraWord28 = 1;
  EXPECT_TRUE(labelLayout == expected);
  // These two look at kept fields directly, so they hold even if the comparison operator were to
  // skip a field.
  EXPECT_EQ(labelLayout.labelWidth, -7);
  EXPECT_EQ(labelLayout.lineText[15], "scribbled");
}

TEST(ResetLayout, LeavesTheStoreAndTheScratchLinesAlone) {
  labelLayout.labelWidth = 30;
  labelLayout.lineCount = 2;
  labelLayout.labelCount = 3;
  // Starts as a failure so that the 0 checked below must have been written by SizeLabelStore.
  std::int16_t sizeFailed = 1;
  SizeLabelStore(sizeFailed);
  ASSERT_EQ(sizeFailed, 0);
  labelLines[1] = "kept";
  // A copy by value, not a reference, or the comparison after the reset would set the store
  // against itself.
  const LabelStore storeBefore = labelStore;
  const std::int16_t bodyWordsBefore = bodyWords;

  ResetLayout();

  EXPECT_EQ(labelLines[1], "kept");
  EXPECT_EQ(bodyWords, bodyWordsBefore);
  EXPECT_EQ(labelStore.blockCount, storeBefore.blockCount);
  EXPECT_EQ(labelStore.words, storeBefore.words);
}

struct SizeCase {
  const char* name;
  std::int16_t width, lines, labels;
  // The expected value; the test compares it with the global of the same name.
  std::int16_t bodyWords;
};

// A text line takes width + 2 bytes for its CR LF, and the body is the text in whole words,
// rounded down, plus one. 30 x 2 gives 64 bytes, 32 + 1 = 33 words; 31 x 3 gives 99 bytes, 49 + 1
// = 50; 74 x 15 gives 1140 bytes, 570 + 1 = 571.
constexpr SizeCase sizeCases[] = {
    {"smallest layout", 30, 2, 1, 33},
    {"width 30, 5 lines", 30, 5, 2, 81},
    {"odd text length", 31, 3, 1, 50},
    {"largest layout", 74, 15, 600, 571},
    {"no labels", 30, 2, 0, 33},
};

TEST(SizeLabelStore, DimensionsZeroedBlocksOfBodyWordsPlusOne) {
  for (const SizeCase& c : sizeCases) {
    SCOPED_TRACE(c.name);
    // A dirty store from an earlier, larger file.
    labelLayout.labelWidth = 74;
    labelLayout.lineCount = 15;
    labelLayout.labelCount = 600;
    std::int16_t sizeFailed = 1;
    SizeLabelStore(sizeFailed);
    ASSERT_EQ(sizeFailed, 0);
    // Words left over from the larger size would show up as -1 in the zero check below.
    labelStore.words.assign(labelStore.words.size(), -1);

    labelLayout.labelWidth = c.width;
    labelLayout.lineCount = c.lines;
    labelLayout.labelCount = c.labels;
    SizeLabelStore(sizeFailed);
    ASSERT_EQ(sizeFailed, 0);
    EXPECT_EQ(bodyWords, c.bodyWords);
    // Labels count from 1, so there is one block more than labels, and a layout without labels
    // still has a block.
    EXPECT_EQ(labelStore.blockCount, c.labels + 1);
    EXPECT_EQ(labelStore.blockWords, c.bodyWords + 1);
    // The largest case has 601 * 572 = 343772 words, far beyond 16 bits; the sums and the product
    // are computed as int.
    ASSERT_EQ(labelStore.words.size(), static_cast<std::size_t>((c.labels + 1) * (c.bodyWords + 1)));
    // ASSERT stops at the first wrong word instead of reporting hundreds of thousands.
    for (std::size_t i = 0; i < labelStore.words.size(); ++i) {
      ASSERT_EQ(labelStore.words[i], 0) << "word " << i;
    }
  }
}

struct PackCase {
  const char* name;
  std::int16_t width, lines;
  std::size_t zeroBytes;  // behind the text in the body
};

// The zeros are what the body holds beyond the text: 162 - 160 = 2 bytes for 30 x 5, 100 - 99 = 1
// for 31 x 3, 1142 - 1140 = 2 for 74 x 15.
constexpr PackCase packCases[] = {
    {"even text length ends in two zeros", 30, 5, 2},
    {"odd text length ends in one zero", 31, 3, 1},
    {"largest body", 74, 15, 2},
};

TEST(PackLabel, LinesThenCrLfThenTheZerosOfTheBlock) {
  for (const PackCase& c : packCases) {
    SCOPED_TRACE(c.name);
    labelLayout.labelWidth = c.width;
    labelLayout.lineCount = c.lines;
    // Three labels let the middle one be packed with a neighbour on either side to catch a write
    // outside its block.
    labelLayout.labelCount = 3;
    std::int16_t sizeFailed = 1;
    SizeLabelStore(sizeFailed);
    ASSERT_EQ(sizeFailed, 0);

    std::string text;
    std::string joined;
    for (int j = 1; j <= c.lines; ++j) {
      // A different letter per line, from 'B' on, makes swapped or repeated lines visible.
      std::string line(static_cast<std::size_t>(c.width), static_cast<char>('A' + j));
      // Bytes with a meaning elsewhere (end of string, CR, end of file) are just text here.
      line[0] = '\0';
      line[1] = '\r';
      line[2] = '\x1a';
      labelLines[j] = line;
      text += line + "\r\n";
      joined += line;
    }
    PackLabel(2);

    EXPECT_EQ(Body(2), text + std::string(c.zeroBytes, '\0'));
    // The neighbours are still as SizeLabelStore zeroed them.
    EXPECT_EQ(Body(1), std::string(2 * static_cast<std::size_t>(bodyWords), '\0'));
    EXPECT_EQ(Body(3), std::string(2 * static_cast<std::size_t>(bodyWords), '\0'));
    // The same lines lying back to back, as a version 2 file holds them, pack the same.
    PackLabelText(3, joined.data());
    EXPECT_EQ(Body(3), Body(2));
    // The last word of the block is never used.
    EXPECT_EQ(LabelBody(2)[bodyWords], 0);
    // Lines come back at full width with the zero byte in place, neither trimmed nor cut.
    for (std::int16_t j = 1; j <= c.lines; ++j) {
      EXPECT_EQ(LabelLine(2, j), labelLines[j]) << "line " << j;
    }
  }
}

TEST(PackLabel, UsesOnlyTheLinesOfTheCurrentLineCount) {
  labelLayout.labelWidth = 30;
  labelLayout.lineCount = 2;
  labelLayout.labelCount = 1;
  std::int16_t sizeFailed = 1;
  SizeLabelStore(sizeFailed);
  ASSERT_EQ(sizeFailed, 0);
  labelLines[1] = std::string(30, 'a');
  labelLines[2] = std::string(30, 'b');
  labelLines[3] = std::string(30, 'c');  // from a file with more lines
  PackLabel(1);
  // Two lines make 64 bytes, and the body of 33 words adds two zeros; no trace of the third line.
  EXPECT_EQ(Body(1), std::string(30, 'a') + "\r\n" + std::string(30, 'b') + "\r\n" + std::string(2, '\0'));
}

}  // namespace
