// Fuzz target: arbitrary bytes as a version 2 file, loaded as the driver loads it and,
// when it loads, saved as a version 3 file and read back by the version 3 reader; and the
// same bytes behind a version 3 signature, read by the version 3 reader. Whatever the
// bytes, each reader's result is the one the format gives, the file read is never
// changed, a saved file carries the labels unchanged at the length its header announces,
// and reading it back gives every label and line as the version 2 file held them.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "files/file_services_setup.h"
#include "layout/label_layout.h"
#include "platform/posix/files/dos_files_posix.h"
#include "support/version2_expectation.h"
#include "support/version3_parse.h"
#include "version2/version2_reader.h"
#include "version3/version3_reader.h"
#include "version3/version3_writer.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "version2_reader_fuzz: %s\n", what.c_str());
  std::abort();
}

// A directory of its own under /tmp, short enough that its names stay within the file
// services' 64-character limit; removed when the fuzzer ends normally.
struct Scratch {
  std::string dir;
  std::string input;   // the version 2 file
  std::string output;  // the version 3 file
  std::string other;   // a version 3 file made of the bytes, or of the output cut short

  Scratch() {
    char pattern[] = "/tmp/lcfuzzXXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("cannot make a scratch directory");
    dir = pattern;
    input = dir + "/IN.LAB";
    output = dir + "/OUT.LAB";
    other = dir + "/V3.LAB";
  }
  ~Scratch() {
    unlink(input.c_str());
    unlink(output.c_str());
    unlink(other.c_str());
    rmdir(dir.c_str());
  }
};

// The scratch directory, with the file services on the host's functions (made once, as
// main makes them for a run).
const Scratch& TheScratch() {
  static const std::unique_ptr<platform::DosFiles> host = platform::MakeHostDosFiles();
  static const Scratch scratch = (UseDosFiles(*host), Scratch());
  return scratch;
}

void WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot write " + path);
  for (std::size_t done = 0; done < size;) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put <= 0) Fail("cannot write " + path);
    done += static_cast<std::size_t>(put);
  }
  close(fd);
}

std::set<std::string> DirectoryNames(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) Fail("cannot list " + dir);
  while (const dirent* entry = readdir(d)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.insert(entry->d_name);
    }
  }
  closedir(d);
  return names;
}

std::string Bytes(const std::uint8_t* data, std::size_t offset, std::size_t count) {
  return std::string(reinterpret_cast<const char*>(data) + offset, count);
}

// The saved file against the bytes it came from.
void CheckSaved(const std::uint8_t* data, const test::Version2Expectation& e) {
  const std::string saved = test::ReadWholeFile(TheScratch().output);
  const int w = e.labelWidth, l = e.lineCount, n = e.labelCount;
  const int bodyWords = (w + 2) * l / 2 + 1;
  if (saved.size() != test::Version3Length(w, l, n)) {
    Fail("saved file of " + std::to_string(saved.size()) + " bytes for W " + std::to_string(w) +
         ", L " + std::to_string(l) + ", N " + std::to_string(n));
  }
  test::Version3Contents c;
  const std::string problem = test::ParseVersion3(saved, c);
  if (!problem.empty()) Fail("saved file does not parse: " + problem);
  if (c.signature != fileSignature || c.signatureEnd != 26) Fail("signature");
  if (c.headerWords[1] != n || c.headerWords[2] != w || c.headerWords[3] != l ||
      c.headerWords[4] != l) {
    Fail("counts in the header words");
  }
  for (int k = 0; k < l; ++k) {
    if (c.lineTexts[k] != Bytes(data, 18 + static_cast<std::size_t>(k * (w + 2) + 2), w)) {
      Fail("line text " + std::to_string(k + 1));
    }
  }
  if (e.settings) {
    const std::size_t at = 18 + static_cast<std::size_t>(l * (w + 2));
    if (c.settingsTextBlock != Bytes(data, at + 28, 108)) Fail("settings texts");
    for (int i = 0; i < 5; ++i) {
      if (c.entryTextBlock.substr(30 * i, 30) != Bytes(data, at + 136 + 34 * i, 30)) {
        Fail("entry text " + std::to_string(i + 1));
      }
    }
  }
  for (int b = 0; b < n; ++b) {
    std::string body;
    for (int j = 0; j < l; ++j) {
      body += Bytes(data, e.labelsAt + static_cast<std::size_t>((b * l + j) * w), w) + "\r\n";
    }
    body.resize(2 * static_cast<std::size_t>(bodyWords), '\0');
    if (c.bodies[b] != body) Fail("body of label " + std::to_string(b + 1));
  }
}

// The saved file read back: the layout the version 2 file gave and every label line.
void CheckReadBack(const std::uint8_t* data, const test::Version2Expectation& e) {
  LabelLayout expected = labelLayout;
  // Entry texts come back at the 30 bytes of their fields.
  for (int i = 1; i <= 5; ++i) expected.entryText[i].resize(30, ' ');
  if (HasVersion3Signature(TheScratch().output) != -1) Fail("the saved file has no signature");
  ResetLayout();
  std::int16_t loadResult = 0;
  std::string problem;
  LoadVersion3(TheScratch().output, loadResult, problem);
  if (loadResult != 0) Fail("the saved file does not read back: " + problem);
  if (!(labelLayout == expected)) Fail("the layout read back differs");
  const int w = e.labelWidth, l = e.lineCount;
  for (int n = 1; n <= e.labelCount; ++n) {
    for (int j = 1; j <= l; ++j) {
      const std::string line = Bytes(data, e.labelsAt + static_cast<std::size_t>(((n - 1) * l + j - 1) * w), w);
      if (LabelLine(static_cast<std::int16_t>(n), static_cast<std::int16_t>(j)) != line) {
        Fail("label " + std::to_string(n) + " line " + std::to_string(j) + " read back differs");
      }
    }
  }
}

// Whether the format allows the bytes as a version 3 file, worked out apart from the
// reader with the test's own decoder.
bool Version3Valid(const std::string& bytes, test::Version3Contents& c) {
  if (!test::ParseVersion3(bytes, c).empty()) return false;
  if (c.signature != fileSignature || c.signatureEnd != 26) return false;
  if (c.headerWordCount < 64 || c.headerWordCount > 77) return false;
  const int n = c.headerWords[1], w = c.headerWords[2], l = c.headerWords[3];
  if (c.headerWords[4] != l || w < 30 || w > 74 || l < 2 || l > 15 || n > 600) return false;
  for (const std::string& body : c.bodies) {
    for (int j = 0; j < l; ++j) {
      if (body.compare(static_cast<std::size_t>(j * (w + 2) + w), 2, "\r\n") != 0) return false;
    }
    for (std::size_t at = static_cast<std::size_t>(l * (w + 2)); at < body.size(); ++at) {
      if (body[at] != '\0') return false;
    }
  }
  return true;
}

// Any bytes as a version 3 file: the reader's verdict is the format's, and a file it
// loads gives the labels the decoder finds.
void CheckVersion3(const std::string& bytes) {
  WriteWhole(TheScratch().other, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  test::Version3Contents c;
  const bool valid = Version3Valid(bytes, c);
  ResetLayout();
  std::int16_t loadResult = 0;
  std::string problem;
  LoadVersion3(TheScratch().other, loadResult, problem);
  unlink(TheScratch().other.c_str());
  if (loadResult < 0 || loadResult > 2 || (loadResult == 0) != problem.empty()) {
    Fail("version 3 load result " + std::to_string(loadResult) + " with \"" + problem + "\"");
  }
  if (valid != (loadResult == 0)) {
    Fail("version 3 load result " + std::to_string(loadResult) + " (" + problem +
         ") for a file the format " + (valid ? "allows" : "refuses"));
  }
  if (!valid) return;
  const int w = c.headerWords[2], l = c.headerWords[3];
  for (std::size_t n = 0; n < c.bodies.size(); ++n) {
    for (int j = 0; j < l; ++j) {
      if (LabelLine(static_cast<std::int16_t>(n + 1), static_cast<std::int16_t>(j + 1)) !=
          c.bodies[n].substr(static_cast<std::size_t>(j * (w + 2)), static_cast<std::size_t>(w))) {
        Fail("version 3 label " + std::to_string(n + 1) + " line " + std::to_string(j + 1));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& scratch = TheScratch();
  unlink(scratch.output.c_str());
  WriteWhole(scratch.input, data, size);

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const test::Version2Expectation expected = test::ExpectVersion2(bytes);
  ResetLayout();
  std::int16_t loadResult = 0;
  LoadVersion2(scratch.input, loadResult);
  if (loadResult != expected.loadResult) {
    Fail("load result " + std::to_string(loadResult) + ", the format gives " +
         std::to_string(expected.loadResult));
  }
  if (test::ReadWholeFile(scratch.input) != bytes) {
    Fail("the version 2 file changed");
  }
  if (DirectoryNames(scratch.dir) != std::set<std::string>{"IN.LAB"}) {
    Fail("a file appeared beside the version 2 file");
  }

  if (loadResult == 0) {
    std::int16_t saveFailed = 0;
    SaveVersion3(scratch.output, saveFailed);
    if (saveFailed != 0) Fail("the save failed");
    if (DirectoryNames(scratch.dir) != std::set<std::string>{"IN.LAB", "OUT.LAB"}) {
      Fail("the save left a file behind");
    }
    CheckSaved(data, expected);
    CheckReadBack(data, expected);
    // The saved file cut short somewhere never loads.
    const std::string saved = test::ReadWholeFile(scratch.output);
    if (size > 0) CheckVersion3(saved.substr(0, saved.size() * data[0] / 256));
    // The saved file changed where the bytes behind the last version 2 label say, three
    // bytes a change (offset, offset, value): the version 2 reader never looks at them,
    // so the fuzzer damages a good version 3 file at will.
    const std::size_t end = expected.labelsAt + static_cast<std::size_t>(expected.labelCount) *
                                                    expected.lineCount * expected.labelWidth;
    if (size >= end + 3) {
      std::string damaged = saved;
      for (std::size_t at = end; at + 3 <= size; at += 3) {
        damaged[(data[at] | data[at + 1] << 8) % damaged.size()] = static_cast<char>(data[at + 2]);
      }
      CheckVersion3(damaged);
    }
  }
  CheckVersion3(std::string(fileSignature) + '\x1a' + std::string(bytes));
  return 0;
}
