/*
 * Checks and loads a label file front to back, each part read into one buffer and taken apart
 * there. LoadVersion3 opens the file and hands it to Run, which fills labelLayout from the header
 * words, sizes the label store, then takes the texts and the label bodies; each body passes
 * through labelLines on its way into the store. The sequence is fixed, as the header words give
 * the sizes of what follows. The first problem sets the result and its sentence and ends the run.
 */
#include "version3/version3_reader.h"

#include <algorithm>
#include <iterator>

#include "files/file_services.h"
#include "layout/file_words.h"
#include "layout/label_layout.h"
#include "platform/dos_names.h"
#include "version3/version3_format.h"

namespace {

// Only blanks are dropped, as the version 2 reader drops them from the same texts.
std::string SettingsText(const std::string& record, std::size_t offset) {
  return std::string(
      platform::TrimTrailingBlanks(std::string_view(record).substr(offset, settingsTextBytes)));
}

// " (low to high are valid)." behind a value out of its bounds.
std::string ValidRange(int low, int high) {
  return " (" + std::to_string(low) + " to " + std::to_string(high) + " are valid).";
}

// prefix must hold at least 23 characters. Both callers size it before reading, so index 22 exists
// even when the read came up short.
bool HasSignature(const std::string& prefix) {
  return prefix.compare(0, fileSignatureBytes, fileSignature) == 0 &&
         prefix[fileSignatureBytes] == signatureEnd;
}

// The earlier header word that carries the same field as word i, or -1.
int EarlierWordOfField(int i) {
  // Empty table entries are left out first, or word 29 would be taken for a repeat of word 0. Word
  // 4 yields 3, as both carry lineCount.
  if (i >= static_cast<int>(std::size(fixedHeaderWords)) || fixedHeaderWords[i] == nullptr) {
    return -1;
  }
  for (int j = 0; j < i; ++j) {
    if (fixedHeaderWords[j] == fixedHeaderWords[i]) return j;
  }
  return -1;
}

// One load of a file that is already open. The size of record_ is the request: it is set before
// each FileRead and decides how many bytes are asked for.
class Load {
 public:
  Load(std::int16_t handle, std::int16_t& loadResult, std::string& problem)
      : handle_(handle), loadResult_(loadResult), problem_(problem) {}

  // Everything behind the open; the caller closes the file whatever happens here.
  void Run() {
    LabelLayout& l = labelLayout;
    // Zeros first: the signature holds none, so a file too short for it never matches.
    record_.assign(filePrefixBytes, '\0');
    FileRead(handle_, record_);
    // Running out of file is not judged until the signature has been looked at: a short file of
    // another kind is invalid, while one of exactly 23 matching bytes is cut short in the header.
    const bool prefixWhole = !ErrorPending();
    if (!prefixWhole && FileStatus != file_error::endOfFile) {
      Failed();
      return;
    }
    if (!HasSignature(record_)) {
      Invalid("it does not begin with the Version III signature.");
      return;
    }
    if (!prefixWhole) {
      CutShort("header");
      return;
    }
    // Unsigned, so that a byte of 200 is reported as 200 and not as -56. The upper bound below
    // also keeps the word loop inside the layout's tables: word 76 is lineAttribute[15].
    const int headerWordCount = static_cast<unsigned char>(record_[filePrefixBytes - 1]);
    if (headerWordCount < minHeaderWords || headerWordCount > maxHeaderWords) {
      Invalid("the number of header words is " + std::to_string(headerWordCount) +
              ValidRange(minHeaderWords, maxHeaderWords));
      return;
    }

    record_.assign(2 * static_cast<std::size_t>(headerWordCount), '\0');
    if (!Read("header words")) return;
    // The fields are stored as read, before any check.
    for (int i = 0; i < headerWordCount; ++i) {
      std::int16_t* field = HeaderWordField(l, i);
      if (field == nullptr) continue;
      const std::int16_t word = WordAt(record_.data(), 2 * static_cast<std::size_t>(i));
      // By word 4, lineCount already holds word 3, so comparing with the field compares the two
      // words. With 10 and 12 the load stops and lineCount stays 10.
      if (const int earlier = EarlierWordOfField(i); earlier >= 0 && *field != word) {
        Invalid("header words " + std::to_string(earlier) + " and " + std::to_string(i) +
                " differ (" + std::to_string(*field) + " and " + std::to_string(word) + ").");
        return;
      }
      *field = word;
    }
    if (l.labelWidth < minLabelWidth || l.labelWidth > maxLabelWidth) {
      Invalid("the label width is " + std::to_string(l.labelWidth) +
              ValidRange(minLabelWidth, maxLabelWidth));
      return;
    }
    if (l.lineCount < minLineCount || l.lineCount > maxLineCount) {
      Invalid("the number of lines per label is " + std::to_string(l.lineCount) +
              ValidRange(minLineCount, maxLineCount));
      return;
    }
    if (l.labelCount < 0 || l.labelCount > maxLabelCount) {
      Invalid("the number of labels is " + std::to_string(l.labelCount) +
              ValidRange(0, maxLabelCount));
      return;
    }
    // This has to wait until lineCount is known and in range: 10 lines need exactly 72 header
    // words.
    if (headerWordCount != headerWordsBeforeLines + l.lineCount) {
      Invalid("its " + std::to_string(headerWordCount) + " header words do not fit " +
              std::to_string(l.lineCount) + " lines per label.");
      return;
    }

    std::int16_t sizeFailed = 0;
    SizeLabelStore(sizeFailed);
    if (sizeFailed != 0) {
      loadResult_ = 2;
      problem_ = "Error loading Version III label file.";
      return;
    }

    record_.assign(entryTextBlockBytes, '\0');
    if (!Read("entry texts")) return;
    for (int e = 1; e <= 5; ++e) {
      l.entryText[e].assign(record_, entryTextBytes * (e - 1), entryTextBytes);
    }
    record_.assign(settingsTextBlockBytes, '\0');
    if (!Read("settings texts")) return;
    l.settingsTextA = SettingsText(record_, 0);
    l.settingsTextB = SettingsText(record_, settingsTextBytes);

    const auto width = static_cast<std::size_t>(l.labelWidth);
    record_.assign(width * static_cast<std::size_t>(l.lineCount), '\0');
    if (!Read("line texts")) return;
    for (int j = 1; j <= l.lineCount; ++j) {
      l.lineText[j].assign(record_, width * static_cast<std::size_t>(j - 1), width);
    }

    if (!ReadBodies()) return;

    // A file the format describes ends with its last label body.
    record_.assign(1, '\0');
    // Here the read is expected to fail: end of file is the outcome that leaves loadResult_
    // untouched. By now every label is already packed.
    FileRead(handle_, record_);
    if (!ErrorPending()) {
      Invalid("it goes on behind its last label.");
    } else if (FileStatus != file_error::endOfFile) {
      Failed();
    }
  }

 private:
  bool ReadBodies() {
    const LabelLayout& l = labelLayout;
    const auto width = static_cast<std::size_t>(l.labelWidth);
    const std::size_t lineBytes = width + 2;
    const std::size_t bodyBytes = 2 * static_cast<std::size_t>(bodyWords);
    // Whole bodies only, so that no label straddles two reads; at least one has to fit, or first
    // would never advance. If 50 fit, 120 labels come in reads of 50, 50 and 20.
    const std::size_t bodiesPerRead = largestFileTransfer / bodyBytes;
    for (int first = 1; first <= l.labelCount;) {
      const int count = static_cast<int>(std::min<std::size_t>(bodiesPerRead, l.labelCount - first + 1));
      record_.assign(bodyBytes * static_cast<std::size_t>(count), '\0');
      if (!Read("label bodies")) return false;
      for (int b = 0; b < count; ++b) {
        const auto n = static_cast<std::int16_t>(first + b);
        const char* body = record_.data() + bodyBytes * static_cast<std::size_t>(b);
        for (int j = 1; j <= l.lineCount; ++j) {
          const char* line = body + lineBytes * static_cast<std::size_t>(j - 1);
          if (line[width] != '\r' || line[width + 1] != '\n') {
            Invalid("line " + std::to_string(j) + " of label " + std::to_string(n) +
                    " does not end in CR LF.");
            return false;
          }
          labelLines[j].assign(line, width);
        }
        const char* rest = body + lineBytes * static_cast<std::size_t>(l.lineCount);
        if (std::any_of(rest, body + bodyBytes, [](char c) { return c != '\0'; })) {
          Invalid("label " + std::to_string(n) + " does not end in zero bytes.");
          return false;
        }
        // Packed once the whole body has passed, so a bad label is not packed while the labels
        // before it stay in the store.
        PackLabel(n);
      }
      first += count;
    }
    return true;
  }

  // Reads record_.size() bytes; false, with the reason, when they do not all come.
  bool Read(const char* part) {
    FileRead(handle_, record_);
    if (!ErrorPending()) return true;
    if (FileStatus == file_error::endOfFile) {
      CutShort(part);
    } else {
      Failed();
    }
    return false;
  }

  void CutShort(const char* part) {
    loadResult_ = 2;
    problem_ = std::string("Version III label file cut short in the ") + part + ".";
  }

  void Failed() {
    loadResult_ = 2;
    problem_ = "Error loading Version III label file.";
  }

  void Invalid(const std::string& what) {
    loadResult_ = 1;
    problem_ = "Invalid Version III label file: " + what;
  }

  std::int16_t handle_;
  std::int16_t& loadResult_;
  std::string& problem_;
  std::string record_;
};

}  // namespace

std::int16_t HasVersion3Signature(const std::string& path) {
  std::int16_t handle = -1;
  FileOpen(path, 0, 0, handle);
  if (ErrorPending()) return 0;
  std::string prefix(fileSignatureBytes + 1, '\0');
  FileRead(handle, prefix);
  // Taken before the close, so that the outcome of the close cannot replace that of the read.
  const bool whole = !ErrorPending();
  FileClose(handle);
  return whole && HasSignature(prefix) ? -1 : 0;
}

void LoadVersion3(const std::string& path, std::int16_t& loadResult, std::string& problem) {
  problem.clear();
  std::int16_t handle = -1;
  FileOpen(path, 0, 0, handle);
  if (ErrorPending()) {
    loadResult = 2;
    problem = "Error loading Version III label file.";
    return;
  }
  Load(handle, loadResult, problem).Run();
  FileClose(handle);
}
