#include "convert/cancel.h"

#include <csignal>

namespace {

// Set from signal handlers, read between steps.
volatile std::sig_atomic_t cancelRequested = 0;
// Set between steps, read by signal handlers.
volatile std::sig_atomic_t underway = 0;

// What a refused step returns; the writer only asks whether it failed.
constexpr platform::DosError kRefused = platform::dos_error::invalidFunction;

}  // namespace

void RequestCancel() { cancelRequested = 1; }

bool CancelRequested() { return cancelRequested != 0; }

void ClearCancel() { cancelRequested = 0; }

ConversionUnderway::ConversionUnderway() { underway = 1; }

ConversionUnderway::~ConversionUnderway() { underway = 0; }

bool ConversionIsUnderway() { return underway != 0; }

platform::DosError CancellingDosFiles::Write(std::int16_t handle, const void* buffer,
                                             std::size_t count,
                                             std::size_t& transferred) {
  if (CancelRequested()) {
    // A short write: the writer stops at once instead of writing out a large file that
    // is to be thrown away.
    transferred = 0;
    return 0;
  }
  return inner().Write(handle, buffer, count, transferred);
}

platform::DosError CancellingDosFiles::WriteGathered(std::int16_t handle,
                                                     std::span<const platform::WritePiece> pieces,
                                                     std::size_t& transferred) {
  if (CancelRequested()) {
    transferred = 0;
    return 0;
  }
  return inner().WriteGathered(handle, pieces, transferred);
}

platform::DosError CancellingDosFiles::Commit(std::int16_t handle) {
  if (CancelRequested()) {
    inner().Discard(handle);
    return kRefused;
  }
  return inner().Commit(handle);
}
