/*
 * Feeds input from a string and collects output in memory, recording the output size before each
 * read, even one that fails or ends.
 */
#include "support/fake_dos_console.h"

namespace test {

platform::ReadResult FakeDosConsole::ReadInput(unsigned char& byte) {
  outputAtRead.push_back(output.size());
  if (failReads) return platform::ReadResult::kFailed;
  if (next_ >= input_.size()) return platform::ReadResult::kEnd;
  byte = static_cast<unsigned char>(input_[next_++]);
  return platform::ReadResult::kByte;
}

bool FakeDosConsole::WriteOutput(int handle, std::string_view bytes) {
  // Errors are collected even while failWrites is set.
  if (handle == 2) {
    errors += bytes;
    return true;
  }
  if (failWrites) return false;
  output += bytes;
  return true;
}

}  // namespace test
