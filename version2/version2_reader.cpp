#include "version2/version2_reader.h"

#include <new>
#include <string_view>
#include <vector>

#include "files/file_services.h"
#include "layout/label_layout.h"
#include "platform/dos_names.h"

namespace {

// The bounds the header's values must keep (the line and label counts' upper bounds are
// the layout's own).
constexpr std::int16_t minLabelWidth = 30;
constexpr std::int16_t maxLabelWidth = 74;
constexpr std::int16_t minLineCount = 2;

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

std::int16_t WordAt(const std::string& record, std::size_t offset) {
  const auto low = static_cast<unsigned char>(record[offset]);
  const auto high = static_cast<unsigned char>(record[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
}

// Only blanks are dropped: a final byte 0 or 9 keeps the blanks in front of it.
std::string SettingsText(const std::string& record, std::size_t offset) {
  return std::string(
      platform::TrimTrailingBlanks(std::string_view(record).substr(offset, settingsTextBytes)));
}

// What the file holds behind its header, read in one go and then taken one record at a
// time in the file's order. A record the bytes end inside fails as a short read of it
// would have: what came before it is in place, nothing after it is taken.
class Records {
 public:
  Records(const std::vector<char>& bytes, std::size_t available)
      : bytes_(bytes), available_(available) {}

  // Fills the record (sized by the caller) with the next bytes; false when fewer are left.
  bool Take(std::string& record) {
    if (available_ - next_ < record.size()) return false;
    record.assign(bytes_.data() + next_, record.size());
    next_ += record.size();
    return true;
  }

 private:
  const std::vector<char>& bytes_;
  std::size_t available_;
  std::size_t next_ = 0;
};

// Kept from file to file: one allocation for a run, of the largest file's size.
std::vector<char> body;

// Reads everything behind the open; the caller closes the file whatever happens here.
void ReadLabelFile(std::int16_t handle, std::int16_t& loadResult) {
  LabelLayout& l = labelLayout;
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
  try {
    body.resize(bodyBytes);
  } catch (const std::bad_alloc&) {
    loadResult = 2;
    return;
  }
  // The header tells the size; whatever the file holds behind that is never read. A
  // read that fails or comes up short leaves fewer bytes, and the first record they end
  // inside fails the load below.
  std::size_t available = 0;
  FileReadBlock(handle, body.data(), bodyBytes, available);
  Records records(body, available);

  record.resize(width + 2);
  for (std::int16_t k = 1; k <= lineCount; ++k) {
    if (!records.Take(record)) {
      loadResult = 2;
      return;
    }
    l.lineAttribute[k] = WordAt(record, 0);
    l.lineText[k].assign(record, 2, width);
  }

  if (settingsMarker == settingsPresent) {
    record.resize(settingsRecordBytes);
    if (!records.Take(record)) {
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

    record.resize(entryRecordBytes);
    for (int i = 1; i <= entryRecordCount; ++i) {
      if (!records.Take(record)) {
        loadResult = 2;
        return;
      }
      l.entryText[i].assign(record, 0, entryTextBytes);
      l.entryCode[i] = WordAt(record, entryTextBytes);
      l.tripleA[i] = WordAt(record, entryTextBytes + 2);
    }
  }

  record.resize(width);
  for (std::int16_t n = 1; n <= labelCount; ++n) {
    const std::int16_t labelLineCount = l.lineCount;
    for (std::int16_t j = 1; j <= labelLineCount; ++j) {
      if (!records.Take(record)) {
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
