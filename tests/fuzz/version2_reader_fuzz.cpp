// Fuzz target: arbitrary bytes as a version 2 file, loaded as the driver loads it and,
// when it loads, saved as a version 3 file. Whatever the bytes, the reader's result is
// the one the format gives, the file read is never changed, and a saved file carries the
// labels unchanged at the length its header announces.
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
#include "platform/dos_files_posix.h"
#include "support/version2_expectation.h"
#include "support/version3_parse.h"
#include "version2/version2_reader.h"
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

  Scratch() {
    char pattern[] = "/tmp/lcfuzzXXXXXX";
    if (mkdtemp(pattern) == nullptr) Fail("cannot make a scratch directory");
    dir = pattern;
    input = dir + "/IN.LAB";
    output = dir + "/OUT.LAB";
  }
  ~Scratch() {
    unlink(input.c_str());
    unlink(output.c_str());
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
  }
  return 0;
}
