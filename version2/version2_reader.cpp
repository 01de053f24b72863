#include "version2/version2_reader.h"

#include <algorithm>
#include <string_view>

#include "files/file_services.h"
#include "layout/file_words.h"
#include "layout/label_layout.h"
#include "platform/dos_names.h"

namespace {

constexpr std::size_t headerBytes = 18;
constexpr std::size_t settingsRecordBytes = 136;
constexpr std::size_t entryRecordBytes = 34;
constexpr std::size_t entryTextBytes = 30;
constexpr int entryRecordCount = 5;
constexpr std::size_t settingsBlockBytes =
    settingsRecordBytes + entryRecordCount * entryRecordBytes;
constexpr std::size_t settingsTextBytes = 54;
constexpr std::size_t settingsTextAAt = 28;
constexpr std::size_t settingsTextBAt = settingsTextAAt + settingsTextBytes;
constexpr std::int16_t settingsPresent = 22;
// Everything a valid header can announce behind itself.
constexpr std::size_t largestBody =
    maxLineCount * (maxLabelWidth + 2) + settingsBlockBytes +
    static_cast<std::size_t>(maxLabelCount) * maxLineCount * maxLabelWidth;

// Only blanks are dropped: a final byte 0 or 9 keeps the blanks in front of it.
std::string SettingsText(const char* record, std::size_t offset) {
  return std::string(
      platform::TrimTrailingBlanks(std::string_view(record + offset, settingsTextBytes)));
}

// What the file holds behind its header, taken one record at a time in the file's
// order, where it lies. A record the bytes end inside fails as a short read of it would
// have: what came before it is in place, nothing after it is taken.
class Records {
 public:
  Records(const char* bytes, std::size_t available) : bytes_(bytes), available_(available) {}

  // The next `size` bytes, valid while the buffer is; null when fewer are left.
  const char* Take(std::size_t size) {
    if (available_ - next_ < size) return nullptr;
    const char* record = bytes_ + next_;
    next_ += size;
    return record;
  }

 private:
  const char* bytes_;
  std::size_t available_;
  std::size_t next_ = 0;
};

// The most a valid file can hold that the reader takes: the header and the largest body.
constexpr std::size_t largestFile = headerBytes + largestBody;
// Reads everything behind the open; the caller closes the file whatever happens here.
void ReadLabelFile(std::int16_t handle, std::int16_t& loadResult) {
  LabelLayout& l = labelLayout;
  // The whole file in one read from its first byte into a buffer that starts on a page,
  // header and all: whatever the file holds behind the largest valid body is never read.
  // A read that fails or comes up short leaves fewer bytes; a header they end inside
  // fails the load as a short read of it would, and the first record behind it that they
  // end inside fails it below. Pages a file does not reach are never touched.
  char* const bytes = FileTransferBuffer(largestFile);
  if (bytes == nullptr) {
    loadResult = 2;
    return;
  }
  std::size_t available = 0;
  FileReadLarge(handle, bytes, largestFile, available);
  if (available < headerBytes) {
    loadResult = 2;
    return;
  }
  const char* const header = bytes;
  // The header fields are stored as read, before any check.
  l.labelCount = WordAt(header, 0);
  l.labelWidth = WordAt(header, 2);
  l.lineCount = WordAt(header, 4);
  l.headerWord4 = WordAt(header, 6);
  l.headerWord5 = WordAt(header, 8);
  l.headerWord6 = WordAt(header, 10);
  const std::int16_t settingsMarker = WordAt(header, 12);
  l.headerWord8 = WordAt(header, 14);

  if (l.labelWidth < minLabelWidth || l.labelWidth > maxLabelWidth) {
    loadResult = 1;
  }
  if (l.lineCount < minLineCount || l.lineCount > maxLineCount) {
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
  const std::int16_t labelCount = l.labelCount;
  const std::size_t bodyBytes = lineCount * (width + 2) +
                                (settingsMarker == settingsPresent ? settingsBlockBytes : 0) +
                                static_cast<std::size_t>(labelCount) * lineCount * width;
  static_assert(largestBody == 667446);
  // The header tells the size; whatever the file holds behind that is not looked at.
  Records records(bytes + headerBytes, std::min(available - headerBytes, bodyBytes));

  for (std::int16_t k = 1; k <= lineCount; ++k) {
    const char* record = records.Take(width + 2);
    if (record == nullptr) {
      loadResult = 2;
      return;
    }
    l.lineAttribute[k] = WordAt(record, 0);
    l.lineText[k].assign(record + 2, width);
  }

  if (settingsMarker == settingsPresent) {
    const char* record = records.Take(settingsRecordBytes);
    if (record == nullptr) {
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
    l.settingsTextA = SettingsText(record, settingsTextAAt);
    l.settingsTextB = SettingsText(record, settingsTextBAt);

    for (int i = 1; i <= entryRecordCount; ++i) {
      const char* entry = records.Take(entryRecordBytes);
      if (entry == nullptr) {
        loadResult = 2;
        return;
      }
      l.entryText[i].assign(entry, entryTextBytes);
      l.entryCode[i] = WordAt(entry, entryTextBytes);
      l.tripleA[i] = WordAt(entry, entryTextBytes + 2);
    }
  }

  // A label packs only once all its lines are there, so a label the bytes end inside is
  // taken as a whole or not at all.
  const std::size_t labelBytes = static_cast<std::size_t>(lineCount) * width;
  for (std::int16_t n = 1; n <= labelCount; ++n) {
    const char* lines = records.Take(labelBytes);
    if (lines == nullptr) {
      loadResult = 2;
      return;
    }
    PackLabelText(n, lines);
  }
}

}  // namespace

void LoadVersion2(const std::string& path, std::int16_t& loadResult, std::int16_t access) {
  std::int16_t handle = -1;
  FileOpen(path, access, 0, handle);
  if (ErrorPending()) {
    loadResult = 2;
  } else {
    ReadLabelFile(handle, loadResult);
  }
  // Also after a failed open: closing the handle -1 fails harmlessly, and nothing looks
  // at that failure before the next file operation clears it.
  FileClose(handle);
}
