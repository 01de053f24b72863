// FatalError: the report of an error number, and the end it leads to.
#include <string>

#include "console/console.h"
#include "console/console_platform.h"
#include "console/console_run.h"

namespace {

constexpr const char* kCodeLocation = "0000:0000";

struct NumberRange {
  std::uint16_t first, last;
};

// The error numbers that have a report of their own, "Error nn occurred".
constexpr NumberRange kReportedNumbers[] = {
    {2, 7}, {9, 11}, {13, 14}, {16, 16}, {19, 20}, {24, 25},
    {27, 27}, {39, 40}, {50, 59}, {61, 64}, {67, 76},
};

std::string FatalReport(std::uint16_t number) {
  std::string message = "Unprintable error";
  if (number == kOutputFailed || number == kInputFailed) {
    message = "Internal error";
  } else {
    for (const auto& range : kReportedNumbers) {
      if (number >= range.first && number <= range.last) {
        message = "Error 00 occurred";
        message[6] = static_cast<char>('0' + number / 10);
        message[7] = static_cast<char>('0' + number % 10);
      }
    }
  }
  return message + " in " + "module " + kModuleName + " at address " + kCodeLocation;
}

}  // namespace

using namespace console_layer;

void FatalError(std::uint16_t number) {
  EnsureOpen();
  if (run.closing) {
    // A failure while closing: the report goes where it still can, and the run ends.
    if (run.outputFailed) run.io.system->WriteOutput(2, FatalReport(number) + "\n");
    ExitProcess();
  }
  run.state.endStatus = number;
  const std::string report = FatalReport(number);
  if (run.outputFailed) {
    // Standard output takes nothing more: the report goes to standard error.
    run.io.system->WriteOutput(2, report + "\n");
  } else {
    TakeChange();
    TouchScreen();
    LineEnd();
    WriteCharacters(report);
    LineEnd();
    PlaceCursor();
  }
  CloseConsole();
}
