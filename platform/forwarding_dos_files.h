// The DOS file functions of another implementation, passed through: the base of a
// wrapper that changes a few of them and leaves the rest as they are.
#pragma once

#include "platform/dos_files.h"

namespace platform {

/// Forwards every member to the DosFiles beneath it, which must outlive it. A wrapper
/// derives from it and overrides only the calls it changes, reaching the functions
/// beneath through inner().
class ForwardingDosFiles : public DosFiles {
 public:
  // The inner object may itself be a wrapper. Calls then pass down the chain from the outermost
  // layer.
  explicit ForwardingDosFiles(DosFiles& inner) : inner_(inner) {}

  CriticalHandler GetCriticalVector() override { return inner_.GetCriticalVector(); }
  // No copy of the handler is kept here, so a wrapper that installs one of its own must override
  // GetCriticalVector too, or callers get the wrapper's handler back.
  void SetCriticalVector(CriticalHandler handler) override { inner_.SetCriticalVector(handler); }
  std::uint8_t Version() override { return inner_.Version(); }
  // Answers only for the implementation beneath. A wrapper that returns an error of its own making
  // must override this as well, or the code may describe some earlier call.
  std::uint16_t ExtendedError() override { return inner_.ExtendedError(); }

  DosError Create(const char* name, std::uint16_t attributes, std::int16_t& handle) override {
    return inner_.Create(name, attributes, handle);
  }
  DosError Open(const char* name, std::uint8_t mode, std::int16_t& handle) override {
    return inner_.Open(name, mode, handle);
  }
  DosError Close(std::int16_t handle) override { return inner_.Close(handle); }
  DosError Read(std::int16_t handle, void* buffer, std::size_t count,
                std::size_t& transferred) override {
    return inner_.Read(handle, buffer, count, transferred);
  }
  DosError Write(std::int16_t handle, const void* buffer, std::size_t count,
                 std::size_t& transferred) override {
    return inner_.Write(handle, buffer, count, transferred);
  }
  // Goes down as one call, not as a series of calls to this object's Write, so an override of
  // Write alone does not see gathered data.
  DosError WriteGathered(std::int16_t handle, std::span<const WritePiece> pieces,
                         std::size_t& transferred) override {
    return inner_.WriteGathered(handle, pieces, transferred);
  }
  DosError GetAttributes(const char* name, std::uint16_t& attributes) override {
    return inner_.GetAttributes(name, attributes);
  }
  void SetTransferArea(unsigned char* area) override { inner_.SetTransferArea(area); }
  // The search is not tracked here. A wrapper that answers FindFirst itself must also answer
  // FindNext, which otherwise continues whatever search the implementation beneath has.
  DosError FindFirst(const char* pattern, std::uint16_t attributes) override {
    return inner_.FindFirst(pattern, attributes);
  }
  DosError FindNext() override { return inner_.FindNext(); }
  DosError Rename(const char* oldName, const char* newName) override {
    return inner_.Rename(oldName, newName);
  }
  DosError CreateNew(const char* name, std::int16_t& handle) override {
    return inner_.CreateNew(name, handle);
  }
  // Does not pass through this object's CreateNew, so a wrapper that tracks new handles must
  // override both, along with Create and Open.
  DosError CreateNewLike(const char* name, const char* model, bool takesItsPlace,
                         std::int16_t& handle) override {
    return inner_.CreateNewLike(name, model, takesItsPlace, handle);
  }
  // A wrapper that holds back written data must override this and Close, because the forwarded
  // call can cover only what has already gone down.
  DosError Commit(std::int16_t handle) override { return inner_.Commit(handle); }
  DosError DiskReset() override { return inner_.DiskReset(); }
  void WriteEachFileAtCommit(bool each) override { inner_.WriteEachFileAtCommit(each); }
  bool ShareDirectoriesWithForks() override { return inner_.ShareDirectoriesWithForks(); }
  DosError Discard(std::int16_t handle) override { return inner_.Discard(handle); }
  DosError SubstituteDrive(char letter, const char* hostDirectory) override {
    return inner_.SubstituteDrive(letter, hostDirectory);
  }
  DosError SubstituteDriveByName(char letter, const char* directory) override {
    return inner_.SubstituteDriveByName(letter, directory);
  }
  DosError DirectoryIdentity(const char* directory, std::uint64_t& device, std::uint64_t& inode,
                             std::string* listedPath) override {
    return inner_.DirectoryIdentity(directory, device, inode, listedPath);
  }

 protected:
  /// The functions beneath.
  DosFiles& inner() { return inner_; }

 private:
  // A reference cannot be reseated, so a wrapper keeps the same implementation for life and cannot
  // be copy-assigned.
  DosFiles& inner_;
};

}  // namespace platform
