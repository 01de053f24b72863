#include "version2/version2_reader.h"

#include "files/file_services.h"
#include "layout/label_layout.h"

namespace {

constexpr std::size_t headerBytes = 18;
constexpr std::size_t settingsRecordBytes = 136;
constexpr std::size_t entryRecordBytes = 34;
constexpr std::size_t settingsTextBytes = 54;
constexpr std::int16_t settingsPresent = 22;

std::int16_t WordAt(const std::string& record, std::size_t offset) {
  const auto low = static_cast<unsigned char>(record[offset]);
  const auto high = static_cast<unsigned char>(record[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

// Only blanks are dropped: a final byte 0 or 9 keeps the blanks in front of it.
std::string WithoutTrailingBlanks(const std::string& record, std::size_t offset) {
  std::size_t length = settingsTextBytes;
  while (length > 0 && record[offset + length - 1] == ' ') {
    --length;
  }
  return record.substr(offset, length);
}

// Reads everything behind the open; the caller closes the file whatever happens here.
void ReadLabelFile(std::int16_t handle, std::int16_t& loadResult) {
  LabelLayout& l = labelLayout;
  // One buffer for every record, sized before each read so that a read asks for exactly
  // one record and a short one is a failure.
  std::string record(headerBytes, '\0');
  FileRead(handle, record);
  if (ErrorPending()) {
    loadResult = 2;
    return;
  }
  // The header fields are stored as read, before any check.
  l.labelCount = WordAt(record, 0);
  l.labelWidth = WordAt(record, 2);
  l.lineCount = WordAt(record, 4);
  l.headerWord4 = WordAt(record, 6);
  l.headerWord5 = WordAt(record, 8);
  l.headerWord6 = WordAt(record, 10);
  const std::int16_t settingsMarker = WordAt(record, 12);
  l.headerWord8 = WordAt(record, 14);

  if (l.labelWidth < 30 || l.labelWidth > 74) {
    loadResult = 1;
  }
  if (l.lineCount < 2 || l.lineCount > maxLineCount) {
    loadResult = 1;
  }
  // No store can be dimensioned for a negative count: it is as invalid as one above 600.
  if (l.labelCount < 0 || l.labelCount > maxLabelCount) {
    loadResult = 1;
  }
  if (loadResult != 0) {
    return;
  }

  std::int16_t sizeFailed = 0;
  SizeLabelStore(sizeFailed);
  if (sizeFailed != 0) {
    loadResult = 2;
    return;
  }

  const std::size_t width = static_cast<std::size_t>(l.labelWidth);
  const std::int16_t lineCount = l.lineCount;
  record.resize(width + 2);
  for (std::int16_t k = 1; k <= lineCount; ++k) {
    FileRead(handle, record);
    if (ErrorPending()) {
      loadResult = 2;
      return;
    }
    l.lineAttribute[k] = WordAt(record, 0);
    l.lineText[k].assign(record, 2, width);
  }

  if (settingsMarker == settingsPresent) {
    record.resize(settingsRecordBytes);
    FileRead(handle, record);
    if (ErrorPending()) {
      loadResult = 2;
      return;
    }
    std::int16_t* const settings[] = {
        &l.setting01, &l.setting02, &l.setting03, &l.setting04, &l.setting05,
        &l.setting06, &l.setting07, &l.setting08, &l.setting09, &l.setting10,
        &l.setting11, &l.setting12, &l.setting13, &l.setting14,
    };
    for (std::size_t s = 0; s < std::size(settings); ++s) {
      *settings[s] = WordAt(record, 2 * s);
    }
    l.settingsTextA = WithoutTrailingBlanks(record, 28);
    l.settingsTextB = WithoutTrailingBlanks(record, 28 + settingsTextBytes);

    record.resize(entryRecordBytes);
    for (int i = 1; i <= 5; ++i) {
      FileRead(handle, record);
      if (ErrorPending()) {
        loadResult = 2;
        return;
      }
      l.entryText[i].assign(record, 0, 30);
      l.entryCode[i] = WordAt(record, 30);
      l.tripleA[i] = WordAt(record, 32);
    }
  }

  const std::int16_t labelCount = l.labelCount;
  record.resize(width);
  for (std::int16_t n = 1; n <= labelCount; ++n) {
    const std::int16_t labelLineCount = l.lineCount;
    for (std::int16_t j = 1; j <= labelLineCount; ++j) {
      FileRead(handle, record);
      if (ErrorPending()) {
        loadResult = 2;
        return;
      }
      labelLines[j] = record;
    }
    PackLabel(n);
  }
}

}  // namespace

void LoadVersion2(const std::string& path, std::int16_t& loadResult) {
  std::int16_t handle = -1;
  FileOpen(path, 2, 0, handle);
  if (ErrorPending()) {
    loadResult = 2;
  } else {
    ReadLabelFile(handle, loadResult);
  }
  // Also after a failed open: closing the handle -1 fails harmlessly, and nothing looks
  // at that failure before the next file operation clears it.
  FileClose(handle);
}
