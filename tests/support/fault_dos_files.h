// A stand-in for the DOS file functions that passes every call on to another
// implementation (normally the host's, through inner()) and fails chosen calls on demand: with a DOS
// error, with a critical error that goes through the installed handler, or with a short
// transfer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/forwarding_dos_files.h"

namespace test {

enum class DosFunction {
  create,
  open,
  close,
  read,
  write,
  getAttributes,
  findFirst,
  findNext,
  rename,
  directoryIdentity,
  createNew,
  commit,
  discard,
  substituteDrive,
};

/// One failure to inject into a later call of one function. Made by Failing, Critical
/// or Short below.
struct Fault {
  DosFunction function;
  /// Calls of that function let through before this one fails.
  int skip = 0;
  /// The DOS error the call returns (without a critical error).
  platform::DosError error = 0;
  /// A critical error raised through the installed handler; the call then returns 83.
  std::optional<std::uint16_t> critical;
  /// What function 59h reports after the failure (the DOS error itself when 0).
  std::uint16_t extendedError = 0;
  /// For read and write: the bytes passed on to the real function before the call
  /// ends (short without an error, or before the critical error).
  std::optional<std::size_t> transferred;

  /// The same fault, for the call after `calls` more calls of its function.
  Fault After(int calls) const;
  /// The same fault, after the real function has moved `bytes` bytes.
  Fault AfterTransferring(std::size_t bytes) const;
};

/// The call fails with DOS error `error`.
Fault Failing(DosFunction function, platform::DosError error,
              std::uint16_t extendedError = 0);
/// The call raises critical error `code` through the installed handler.
Fault Critical(DosFunction function, std::uint16_t code, std::uint16_t extendedError = 0);
/// A read or write moves only `transferred` bytes and succeeds.
Fault Short(DosFunction function, std::size_t transferred);

class FaultDosFiles final : public platform::ForwardingDosFiles {
 public:
  explicit FaultDosFiles(platform::DosFiles& real);
  ~FaultDosFiles() override;

  /// Queues a fault; faults for one function are used in the order given.
  void Inject(const Fault& fault);
  /// Runs action once, just before the call of `function` that follows `skip` calls of
  /// it, whether or not a fault is due then: for changing the files on disk between two
  /// calls, as another program might.
  void RunBefore(DosFunction function, int skip, std::function<void()> action);
  /// The major version function 30h reports (5 unless set).
  void SetVersion(std::uint8_t major) { version_ = major; }
  /// Every function called so far, in order (vector, version and extended-error
  /// queries not included).
  const std::vector<DosFunction>& calls() const { return calls_; }
  /// Faults queued but not used.
  std::size_t pendingFaults() const { return faults_.size(); }

  platform::CriticalHandler GetCriticalVector() override;
  void SetCriticalVector(platform::CriticalHandler handler) override;
  std::uint8_t Version() override { return version_; }
  std::uint16_t ExtendedError() override;

  platform::DosError Create(const char* name, std::uint16_t attributes,
                            std::int16_t& handle) override;
  platform::DosError Open(const char* name, std::uint8_t mode, std::int16_t& handle) override;
  platform::DosError Close(std::int16_t handle) override;
  platform::DosError Read(std::int16_t handle, void* buffer, std::size_t count,
                          std::size_t& transferred) override;
  platform::DosError Write(std::int16_t handle, const void* buffer, std::size_t count,
                           std::size_t& transferred) override;
  /// Counts as a write: a write fault applies to it alike, to the bytes of the pieces
  /// taken in turn.
  platform::DosError WriteGathered(std::int16_t handle, std::span<const platform::WritePiece> pieces,
                                   std::size_t& transferred) override;
  platform::DosError GetAttributes(const char* name, std::uint16_t& attributes) override;
  platform::DosError FindFirst(const char* pattern, std::uint16_t attributes) override;
  platform::DosError FindNext() override;
  platform::DosError Rename(const char* oldName, const char* newName) override;
  platform::DosError DirectoryIdentity(const char* directory, std::uint64_t& device,
                                       std::uint64_t& inode, std::string* listedPath) override;
  platform::DosError CreateNew(const char* name, std::int16_t& handle) override;
  /// Faults as CreateNew does.
  platform::DosError CreateNewLike(const char* name, const char* model, bool takesItsPlace,
                                   std::int16_t& handle) override;
  platform::DosError Commit(std::int16_t handle) override;
  platform::DosError Discard(std::int16_t handle) override;
  platform::DosError SubstituteDrive(char letter, const char* hostDirectory) override;

 private:
  // The fault for this call of the function, if one is due.
  std::optional<Fault> Take(DosFunction function);
  // Reports a fault: raises its critical error or returns its DOS error.
  platform::DosError Raise(const Fault& fault);

  platform::CriticalHandler vector_;
  std::uint8_t version_ = 5;
  std::optional<std::uint16_t> extendedError_;
  std::deque<Fault> faults_;
  struct Action {
    DosFunction function;
    int skip;
    std::function<void()> run;
  };
  std::vector<Action> actions_;
  std::vector<DosFunction> calls_;
};

}  // namespace test
