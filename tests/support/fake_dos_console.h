// Standard input and output in memory, and an end of the process that a test can catch.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/dos_console.h"

namespace test {

/// Thrown by FakeDosConsole::Exit in place of ending the process.
struct ProgramExit {
  int code;
};

class FakeDosConsole final : public platform::DosConsole {
 public:
  explicit FakeDosConsole(std::string input = "") : input_(std::move(input)) {}

  platform::ReadResult ReadInput(unsigned char& byte) override;
  bool WriteOutput(int handle, std::string_view bytes) override;
  [[noreturn]] void Exit(int code) override { throw ProgramExit{code}; }

  std::string output;  ///< what went to standard output
  std::string errors;  ///< what went to standard error
  /// output.size() at each read of input: what had been written out by then.
  std::vector<std::size_t> outputAtRead;
  bool failWrites = false;  ///< writes to standard output fail
  bool failReads = false;   ///< reads of input fail

 private:
  std::string input_;
  std::size_t next_ = 0;
};

}  // namespace test
