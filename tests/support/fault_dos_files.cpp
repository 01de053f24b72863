/*
 * Puts scripted failures between a caller and a real set of DOS file functions. A file call first
 * goes through Take, which logs it, runs actions that are due and hands out a fault if one has
 * come up. Without a fault the call goes on to inner(); with one, Raise sets the extended error
 * and either runs the critical handler or returns the DOS error. Reads and writes can move some
 * real bytes before that. Faults and actions must be queued before the call they are meant for,
 * and a fault is used up once.
 */
#include "support/fault_dos_files.h"

#include <algorithm>
#include <vector>

namespace test {

using platform::DosError;

Fault Fault::After(int calls) const {
  // Works on a copy, so one fault can serve as a template. The count replaces an earlier one:
  // After(2).After(1) lets one call through, not three.
  Fault later = *this;
  later.skip = calls;
  return later;
}

Fault Fault::AfterTransferring(std::size_t bytes) const {
  Fault partial = *this;
  partial.transferred = bytes;
  return partial;
}

Fault Failing(DosFunction function, DosError error, std::uint16_t extendedError) {
  Fault fault{};
  fault.function = function;
  fault.error = error;
  fault.extendedError = extendedError;
  return fault;
}

Fault Critical(DosFunction function, std::uint16_t code, std::uint16_t extendedError) {
  Fault fault{};
  fault.function = function;
  fault.critical = code;
  fault.extendedError = extendedError;
  return fault;
}

Fault Short(DosFunction function, std::size_t transferred) {
  Fault fault{};
  fault.function = function;
  // With error left at 0 and no critical code, the read and write functions take this as a success
  // that moved fewer bytes.
  fault.transferred = transferred;
  return fault;
}

// Starting from the handler already installed in the real functions lets an injected critical
// error reach it even if SetCriticalVector is never called here.
FaultDosFiles::FaultDosFiles(platform::DosFiles& real)
    : ForwardingDosFiles(real), vector_(real.GetCriticalVector()) {}

FaultDosFiles::~FaultDosFiles() = default;

void FaultDosFiles::Inject(const Fault& fault) { faults_.push_back(fault); }

void FaultDosFiles::RunBefore(DosFunction function, int skip, std::function<void()> action) {
  actions_.push_back({function, skip, std::move(action)});
}

platform::CriticalHandler FaultDosFiles::GetCriticalVector() { return vector_; }

void FaultDosFiles::SetCriticalVector(platform::CriticalHandler handler) {
  vector_ = handler;
  // Critical errors of the real functions go to the same handler.
  inner().SetCriticalVector(handler);
}

std::uint16_t FaultDosFiles::ExtendedError() {
  // A value is held only while the latest logged call ended in Raise; otherwise the real functions
  // answer.
  return extendedError_ ? *extendedError_ : inner().ExtendedError();
}

// Only the first queued fault for a function counts its calls down; later ones wait until it is
// used. With Failing(read, 5).After(2) and then Failing(read, 6) queued, reads 1 and 2 pass, read
// 3 returns 5 and read 4 returns 6.
std::optional<Fault> FaultDosFiles::Take(DosFunction function) {
  calls_.push_back(function);
  extendedError_.reset();
  std::vector<std::function<void()>> due;
  for (auto it = actions_.begin(); it != actions_.end();) {
    // The function is compared first, so calls of other functions leave the count alone. With skip
    // 2, two matching calls bring it to 0 and the third runs the action. Unlike faults, all
    // waiting actions for a function count down together.
    if (it->function == function && it->skip-- == 0) {
      due.push_back(std::move(it->run));
      it = actions_.erase(it);
    } else {
      ++it;
    }
  }
  // Run only after the loop, because an action may itself call RunBefore and so change actions_
  // under the iterator. Coming before the fault search, an action can also inject a fault that
  // strikes this very call.
  for (const auto& run : due) run();
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->function != function) continue;
    if (it->skip > 0) {
      --it->skip;
      return std::nullopt;
    }
    Fault fault = *it;
    faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

DosError FaultDosFiles::Raise(const Fault& fault) {
  // Set before the handler runs, so that a handler asking for the extended error already gets this
  // fault's value.
  extendedError_ = fault.extendedError != 0 ? fault.extendedError : fault.error;
  if (fault.critical) {
    if (vector_ != nullptr) vector_(*fault.critical);
    return platform::dos_error::failOnCritical;
  }
  return fault.error;
}

DosError FaultDosFiles::Create(const char* name, std::uint16_t attributes,
                               std::int16_t& handle) {
  if (auto fault = Take(DosFunction::create)) return Raise(*fault);
  return inner().Create(name, attributes, handle);
}

DosError FaultDosFiles::Open(const char* name, std::uint8_t mode, std::int16_t& handle) {
  if (auto fault = Take(DosFunction::open)) {
    // DOS leaves the handle register alone on a failure; a wrong value here must not
    // reach the caller.
    handle = 99;
    return Raise(*fault);
  }
  return inner().Open(name, mode, handle);
}

DosError FaultDosFiles::Close(std::int16_t handle) {
  // A fault here keeps the call from the real function, so the real handle is not closed by it.
  if (auto fault = Take(DosFunction::close)) return Raise(*fault);
  return inner().Close(handle);
}

DosError FaultDosFiles::Read(std::int16_t handle, void* buffer, std::size_t count,
                             std::size_t& transferred) {
  transferred = 0;
  if (auto fault = Take(DosFunction::read)) {
    if (fault->transferred) {
      const DosError error = inner().Read(handle, buffer, *fault->transferred, transferred);
      // An error from the real read wins over the injected one. A fault with neither an error nor
      // a critical code ends here as a short read; any other goes on to Raise, with transferred
      // still holding the bytes that were moved.
      if (error != 0 || (!fault->critical && fault->error == 0)) return error;
    }
    return Raise(*fault);
  }
  return inner().Read(handle, buffer, count, transferred);
}

DosError FaultDosFiles::Write(std::int16_t handle, const void* buffer, std::size_t count,
                              std::size_t& transferred) {
  transferred = 0;
  if (auto fault = Take(DosFunction::write)) {
    if (fault->transferred) {
      const DosError error = inner().Write(handle, buffer, *fault->transferred, transferred);
      if (error != 0 || (!fault->critical && fault->error == 0)) return error;
    }
    return Raise(*fault);
  }
  return inner().Write(handle, buffer, count, transferred);
}

DosError FaultDosFiles::WriteGathered(std::int16_t handle,
                                      std::span<const platform::WritePiece> pieces,
                                      std::size_t& transferred) {
  transferred = 0;
  if (auto fault = Take(DosFunction::write)) {
    if (fault->transferred) {
      // The pieces cut behind the byte the fault lets through.
      std::vector<platform::WritePiece> through;
      // For pieces of 10 and 20 bytes and a fault that lets 15 through, this passes on 10 and then
      // 5, and leaves the loop when nothing is left.
      for (std::size_t left = *fault->transferred; const platform::WritePiece& piece : pieces) {
        if (left == 0) break;
        through.push_back({piece.bytes, std::min(piece.count, left)});
        left -= through.back().count;
      }
      const DosError error =
          through.empty() ? 0 : inner().WriteGathered(handle, through, transferred);
      if (error != 0 || (!fault->critical && fault->error == 0)) return error;
    }
    return Raise(*fault);
  }
  return inner().WriteGathered(handle, pieces, transferred);
}

DosError FaultDosFiles::GetAttributes(const char* name, std::uint16_t& attributes) {
  if (auto fault = Take(DosFunction::getAttributes)) return Raise(*fault);
  return inner().GetAttributes(name, attributes);
}

DosError FaultDosFiles::FindFirst(const char* pattern, std::uint16_t attributes) {
  if (auto fault = Take(DosFunction::findFirst)) return Raise(*fault);
  return inner().FindFirst(pattern, attributes);
}

DosError FaultDosFiles::FindNext() {
  if (auto fault = Take(DosFunction::findNext)) return Raise(*fault);
  return inner().FindNext();
}

DosError FaultDosFiles::Rename(const char* oldName, const char* newName) {
  // The fault comes instead of the rename, not after it, so the names on disk are as they were.
  if (auto fault = Take(DosFunction::rename)) return Raise(*fault);
  return inner().Rename(oldName, newName);
}

DosError FaultDosFiles::DirectoryIdentity(const char* directory, std::uint64_t& device,
                                          std::uint64_t& inode, std::string* listedPath) {
  if (auto fault = Take(DosFunction::directoryIdentity)) return Raise(*fault);
  return inner().DirectoryIdentity(directory, device, inode, listedPath);
}

DosError FaultDosFiles::CreateNew(const char* name, std::int16_t& handle) {
  if (auto fault = Take(DosFunction::createNew)) return Raise(*fault);
  return inner().CreateNew(name, handle);
}

DosError FaultDosFiles::CreateNewLike(const char* name, const char* model, bool takesItsPlace,
                                      std::int16_t& handle) {
  if (auto fault = Take(DosFunction::createNew)) return Raise(*fault);
  return inner().CreateNewLike(name, model, takesItsPlace, handle);
}

DosError FaultDosFiles::Commit(std::int16_t handle) {
  if (auto fault = Take(DosFunction::commit)) {
    // A commit that fails leaves nothing of the new file, as the real one promises.
    inner().Discard(handle);
    return Raise(*fault);
  }
  return inner().Commit(handle);
}

DosError FaultDosFiles::Discard(std::int16_t handle) {
  if (auto fault = Take(DosFunction::discard)) return Raise(*fault);
  return inner().Discard(handle);
}

DosError FaultDosFiles::SubstituteDrive(char letter, const char* hostDirectory) {
  if (auto fault = Take(DosFunction::substituteDrive)) return Raise(*fault);
  return inner().SubstituteDrive(letter, hostDirectory);
}

}  // namespace test
