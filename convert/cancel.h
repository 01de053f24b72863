// Cancelling a run of conversions from a signal handler: the request is a flag, and the
// DOS file functions a front end hands to the file services can be wrapped so that a
// save in progress when it comes is abandoned before its new file takes its name.
#pragma once

#include "platform/forwarding_dos_files.h"

/// Asks every later conversion to stop. Async-signal-safe.
void RequestCancel();
/// True once RequestCancel was called.
bool CancelRequested();
/// Forgets a request (for tests that run several cancelled conversions).
void ClearCancel();

/// Marks one file's conversion as under way for as long as it lives. A front end that
/// waits for its user between files (the dialogue) has a cancelling signal taken as a
/// request only while one is under way: between files nothing is half done, and the
/// signal ends the program at once.
class ConversionUnderway {
 public:
  ConversionUnderway();
  ~ConversionUnderway();
  ConversionUnderway(const ConversionUnderway&) = delete;
  ConversionUnderway& operator=(const ConversionUnderway&) = delete;
};
/// True while a ConversionUnderway lives. Async-signal-safe.
bool ConversionIsUnderway();

/// The DOS file functions of another implementation, passed through unchanged until a
/// cancel is requested. From then on a write moves no byte (the writer sees a short
/// write and gives up), and Commit, the step that gives a new file its name, refuses and
/// removes the new file, as a failed commit does. Nothing else changes: reads, renames
/// and discards go on working, so a conversion can put things back.
class CancellingDosFiles final : public platform::ForwardingDosFiles {
 public:
  using ForwardingDosFiles::ForwardingDosFiles;

  platform::DosError Write(std::int16_t handle, const void* buffer, std::size_t count,
                           std::size_t& transferred) override;
  platform::DosError WriteGathered(std::int16_t handle,
                                   std::span<const platform::WritePiece> pieces,
                                   std::size_t& transferred) override;
  platform::DosError Commit(std::int16_t handle) override;
};
