// Redirected standard output, gathered and written as bytes, and redirected standard
// input, read a byte at a time.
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

}  // namespace console_layer
