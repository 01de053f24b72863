// Cancelling a run of conversions from a signal handler: the request is a flag, and the
// DOS file functions a front end hands to the file services can be wrapped so that a
// save in progress when it comes is abandoned before its new file takes its name.
#pragma once

#include "platform/dos_files.h"

/// Asks every later conversion to stop. Async-signal-safe.
void RequestCancel();
/// True once RequestCancel was called.
bool CancelRequested();
/// Forgets a request (for tests that run several cancelled conversions).
void ClearCancel();

/// The DOS file functions of another implementation, passed through unchanged until a
/// cancel is requested. From then on a write moves no byte (the writer sees a short
/// write and gives up), and Commit, the step that gives a new file its name, refuses and
/// removes the new file, as a failed commit does. Nothing else changes: reads, renames
/// and discards go on working, so a conversion can put things back.
class CancellingDosFiles final : public platform::DosFiles {
 public:
  explicit CancellingDosFiles(platform::DosFiles& inner) : inner_(inner) {}

  platform::CriticalHandler GetCriticalVector() override { return inner_.GetCriticalVector(); }
  void SetCriticalVector(platform::CriticalHandler handler) override {
    inner_.SetCriticalVector(handler);
  }
  std::uint8_t Version() override { return inner_.Version(); }
  std::uint16_t ExtendedError() override { return inner_.ExtendedError(); }

  platform::DosError Create(const char* name, std::uint16_t attributes,
                            std::int16_t& handle) override {
    return inner_.Create(name, attributes, handle);
  }
  platform::DosError Open(const char* name, std::uint8_t mode, std::int16_t& handle) override {
    return inner_.Open(name, mode, handle);
  }
  platform::DosError Close(std::int16_t handle) override { return inner_.Close(handle); }
  platform::DosError Read(std::int16_t handle, void* buffer, std::size_t count,
                          std::size_t& transferred) override {
    return inner_.Read(handle, buffer, count, transferred);
  }
  platform::DosError Write(std::int16_t handle, const void* buffer, std::size_t count,
                           std::size_t& transferred) override;
  platform::DosError WriteGathered(std::int16_t handle,
                                   std::span<const platform::WritePiece> pieces,
                                   std::size_t& transferred) override;
  platform::DosError GetAttributes(const char* name, std::uint16_t& attributes) override {
    return inner_.GetAttributes(name, attributes);
  }
  void SetTransferArea(unsigned char* area) override { inner_.SetTransferArea(area); }
  platform::DosError FindFirst(const char* pattern, std::uint16_t attributes) override {
    return inner_.FindFirst(pattern, attributes);
  }
  platform::DosError FindNext() override { return inner_.FindNext(); }
  platform::DosError Rename(const char* oldName, const char* newName) override {
    return inner_.Rename(oldName, newName);
  }
  platform::DosError CreateNew(const char* name, std::int16_t& handle) override {
    return inner_.CreateNew(name, handle);
  }
  platform::DosError CreateNewLike(const char* name, const char* model, bool takesItsPlace,
                                   std::int16_t& handle) override {
    return inner_.CreateNewLike(name, model, takesItsPlace, handle);
  }
  platform::DosError Commit(std::int16_t handle) override;
  platform::DosError DiskReset() override { return inner_.DiskReset(); }
  platform::DosError Discard(std::int16_t handle) override { return inner_.Discard(handle); }
  platform::DosError SubstituteDrive(char letter, const char* hostDirectory) override {
    return inner_.SubstituteDrive(letter, hostDirectory);
  }
  platform::DosError DirectoryIdentity(const char* directory, std::uint64_t& device,
                                       std::uint64_t& inode, std::string* listedPath) override {
    return inner_.DirectoryIdentity(directory, device, inode, listedPath);
  }

 private:
  platform::DosFiles& inner_;
};
