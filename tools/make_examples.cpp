// make_examples DIR: writes the example version 2 files into DIR.
#include <cstdio>
#include <fstream>

#include "tools/examples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_examples DIR\n", stderr);
    return 2;
  }
  for (const auto& [name, bytes] : ExampleFiles()) {
    const std::string path = std::string(argv[1]) + "/" + name;
    // Binary mode keeps the host from translating bytes that look like line ends.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open, since writing to an unopened stream fails. Files written before
    // it stay in place.
    if (!file) {
      std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
