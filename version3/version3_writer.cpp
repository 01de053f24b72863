#include "version3/version3_writer.h"

#include <algorithm>
#include <array>
#include <bit>

#include "files/file_services.h"
#include "layout/label_layout.h"

namespace {

constexpr std::size_t entryTextBytes = 30;
constexpr std::size_t settingsTextBytes = 54;

// Words go out least significant byte first whatever the host's order.
void ToFileOrder(std::array<std::int16_t, 257>& words, std::int16_t count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::int16_t i = 0; i < count; ++i) {
      const auto w = static_cast<std::uint16_t>(words[i]);
      words[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(w << 8 | w >> 8));
    }
  }
}

// Everything between the open and the close; false at the first write that fails.
bool WriteContents(std::int16_t handle) {
  const LabelLayout& l = labelLayout;
  std::array<std::int16_t, 257> headerWords{};
  std::int16_t headerWordCount = 0;

  // Words 0 to 28 in file order. Words 5 to 8 and 19 to 21 do not follow the order of
  // the fields in the version 2 file; that is the format, not a slip.
  const std::int16_t fixedWords[] = {
      0,             l.labelCount,  l.labelWidth,  l.lineCount,   l.lineCount,
      l.headerWord4, l.headerWord8, l.headerWord5, l.headerWord6, l.extraWord09,
      l.setting01,   l.setting02,   l.setting03,   l.setting04,   l.extraWord14,
      l.extraWord15, l.setting05,   l.setting06,   l.setting07,   l.setting10,
      l.setting09,   l.setting08,   l.setting11,   l.setting12,   l.setting13,
      l.setting14,   l.extraWord26, l.extraWord27, l.extraWord28,
  };
  for (const std::int16_t word : fixedWords) {
    headerWords[headerWordCount++] = word;
  }
  // Word 29 has no field and stays 0.
  headerWordCount = 30;

  std::string entryTextBlock(5 * entryTextBytes, ' ');
  for (int e = 1; e <= 5; ++e) {
    headerWords[headerWordCount++] = l.entryCode[e];
    const std::size_t length = std::min(l.entryText[e].size(), entryTextBytes);
    entryTextBlock.replace(entryTextBytes * (e - 1), length, l.entryText[e], 0, length);
  }
  for (int r = 1; r <= 9; ++r) {
    headerWords[headerWordCount++] = l.tripleA[r];
    headerWords[headerWordCount++] = l.tripleB[r];
    headerWords[headerWordCount++] = l.tripleC[r];
  }
  for (int j = 1; j <= l.lineCount; ++j) {
    headerWords[headerWordCount++] = l.lineAttribute[j];
  }

  std::string signature(fileSignature);
  signature += static_cast<char>(26);
  signature += static_cast<char>(headerWordCount);
  FileWrite(handle, signature);
  if (ErrorPending()) {
    return false;
  }

  const std::int16_t wordsWritten = headerWordCount;
  ToFileOrder(headerWords, wordsWritten);
  FileWriteBlock(handle, headerWords.data(), static_cast<std::uint16_t>(2 * wordsWritten));
  if (ErrorPending()) {
    return false;
  }

  FileWrite(handle, entryTextBlock);
  if (ErrorPending()) {
    return false;
  }

  std::string settingsTextBlock(2 * settingsTextBytes, ' ');
  const std::size_t lengthA = std::min(l.settingsTextA.size(), settingsTextBytes);
  const std::size_t lengthB = std::min(l.settingsTextB.size(), settingsTextBytes);
  settingsTextBlock.replace(0, lengthA, l.settingsTextA, 0, lengthA);
  settingsTextBlock.replace(settingsTextBytes, lengthB, l.settingsTextB, 0, lengthB);
  FileWrite(handle, settingsTextBlock);
  if (ErrorPending()) {
    return false;
  }

  for (int j = 1; j <= l.lineCount; ++j) {
    FileWrite(handle, l.lineText[j]);
    if (ErrorPending()) {
      return false;
    }
  }

  // Each body goes out straight from the store.
  const auto bodyBytes = static_cast<std::uint16_t>(2 * bodyWords);
  for (std::int16_t n = 1; n <= l.labelCount; ++n) {
    FileWriteBlock(handle, LabelBody(n), bodyBytes);
    if (ErrorPending()) {
      return false;
    }
  }
  return true;
}

}  // namespace

void SaveVersion3(const std::string& path, std::int16_t& saveFailed) {
  saveFailed = 0;
  // The file is written under a temporary name and moved over path only once complete:
  // a full disk must not destroy a file that stands at path, which may be the only copy
  // of the version 2 file being converted.
  std::string tempName;
  FileCreateTemp(path, tempName);
  // The create is not tested on its own: tempName stays empty when no temporary was
  // made, and an empty name fails the open.
  std::int16_t handle = -1;
  FileOpen(tempName, 2, 0, handle);
  bool written = false;
  if (!ErrorPending()) {
    written = WriteContents(handle);
    // After a failed write the close's own outcome does not matter.
    FileClose(handle);
    written = written && !ErrorPending();
  }
  if (written) {
    FileReplace(tempName, path);
    written = !ErrorPending();
  }
  if (!written) {
    if (!tempName.empty()) {
      FileDelete(tempName);
    }
    saveFailed = 1;
  }
}
