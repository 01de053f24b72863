// Redirected standard output, gathered and written as bytes, and redirected standard
// input, read a byte at a time, and the keys its bytes stand for.
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/console_platform.h"
#include "console/console_run.h"

namespace console_layer {
namespace {

constexpr std::size_t kGatherLimit = 4096;

}  // namespace

void SendGathered() {
  if (run.gathered.empty()) return;
  if (run.outputFailed) {
    run.gathered.clear();
    return;
  }
  const bool written = run.io.system->WriteOutput(1, run.gathered);
  run.gathered.clear();
  if (!written) {
    run.outputFailed = true;
    FatalError(kOutputFailed);
  }
}

void Gather(std::string_view bytes) {
  run.gathered += bytes;
  if (run.gathered.size() >= kGatherLimit) SendGathered();
}

platform::ReadResult ReadInputByte(unsigned char& byte) {
  SendGathered();
  const platform::ReadResult result = run.io.system->ReadInput(byte);
  if (result == platform::ReadResult::kFailed) FatalError(kInputFailed);
  return result;
}

bool LineInputKey(unsigned char byte, platform::Key& key) {
  // Files written on Linux end lines with LF, on DOS with CR LF: either accepts the
  // line, and the LF of a CR LF is not taken for an empty line of its own.
  const bool skip = run.skipLineFeed && byte == '\n';
  run.skipLineFeed = false;
  if (skip) return false;
  if (byte == '\r') run.skipLineFeed = true;
  key = platform::CharacterKey(byte == '\n' ? '\r' : byte);
  return true;
}

std::string PollInputByte() {
  unsigned char byte = 0;
  if (ReadInputByte(byte) == platform::ReadResult::kEnd) EndProgram();
  run.skipLineFeed = false;
  return std::string(1, static_cast<char>(byte));
}

}  // namespace console_layer
