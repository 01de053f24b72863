#include "version3/version3_writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/file_services.h"
#include "layout/file_words.h"
#include "layout/label_layout.h"

namespace {

// Appends text cut or blank-padded to width bytes.
void AppendField(std::string& out, const std::string& text, std::size_t width) {
  const std::size_t length = std::min(text.size(), width);
  out.append(text, 0, length);
  out.append(width - length, ' ');
}

// Everything in front of the label bodies, in the order it lies on disk.
void BuildHead(std::string& out) {
  const LabelLayout& l = labelLayout;
  const int headerWordCount = headerWordsBeforeLines + l.lineCount;
  out.clear();
  out += fileSignature;
  out += signatureEnd;
  out += static_cast<char>(headerWordCount);
  for (int i = 0; i < headerWordCount; ++i) {
    const std::int16_t* field = HeaderWordField(l, i);
    AppendWord(out, field == nullptr ? 0 : *field);
  }
  for (int e = 1; e <= 5; ++e) {
    AppendField(out, l.entryText[e], entryTextBytes);
  }
  AppendField(out, l.settingsTextA, settingsTextBytes);
  AppendField(out, l.settingsTextB, settingsTextBytes);
  for (int j = 1; j <= l.lineCount; ++j) {
    out += l.lineText[j];
  }
}

}  // namespace

void SaveVersion3(const std::string& path, std::int16_t& saveFailed, const std::string& model,
                  bool takesItsPlace) {
  saveFailed = 0;
  // Kept from file to file, for their capacity.
  static std::string head;
  static std::vector<platform::WritePiece> file;
  BuildHead(head);
  // The label bodies lie apart in the store (each block has a word more than its body):
  // joined behind the head in a buffer that starts on a page, so that the kernel copies
  // whole pages, or, should no memory be had for it, written from where they lie.
  const std::size_t bodyBytes = 2 * static_cast<std::size_t>(bodyWords);
  const std::size_t labels = labelLayout.labelCount > 0 ? labelLayout.labelCount : 0;
  if (char* joined = FileTransferBuffer(head.size() + labels * bodyBytes)) {
    std::memcpy(joined, head.data(), head.size());
    char* at = joined + head.size();
    for (std::int16_t n = 1; n <= labelLayout.labelCount; ++n, at += bodyBytes) {
      std::memcpy(at, LabelBody(n), bodyBytes);
    }
    file.assign(1, {joined, static_cast<std::size_t>(at - joined)});
  } else {
    file.assign(1, {head.data(), head.size()});
    for (std::int16_t n = 1; n <= labelLayout.labelCount; ++n) {
      file.push_back({LabelBody(n), bodyBytes});
    }
  }

  // Nothing of a new file shows under path until the commit: a full disk must not
  // destroy a file that stands there, which may be the only copy of the version 2 file
  // being converted.
  std::int16_t handle = -1;
  FileCreateNew(path, handle, model, takesItsPlace);
  if (ErrorPending()) {
    saveFailed = 1;
    return;
  }
  // One write for the whole file: the kernel takes it faster than many small ones.
  FileWriteLarge(handle, file);
  if (!ErrorPending()) {
    // A commit that fails leaves nothing of the new file behind either.
    FileCommit(handle);
    if (!ErrorPending()) return;
  } else {
    // After a failed write the discard's own outcome does not matter.
    FileDiscard(handle);
  }
  saveFailed = 1;
}
