#include "support/host_files.h"

#include <gtest/gtest.h>

#include <memory>

#include "files/file_services_setup.h"
#include "platform/posix/files/dos_files_posix.h"

namespace test {

platform::DosFiles& HostFiles() {
  static const std::unique_ptr<platform::DosFiles> host = platform::MakeHostDosFiles();
  return *host;
}

std::string Contents(platform::DosFiles& dos, const std::string& name) {
  std::int16_t handle = -1;
  if (const platform::DosError error = dos.Open(name.c_str(), 0, handle); error != 0) {
    return "error " + std::to_string(error);
  }
  char buffer[64];
  std::size_t got = 0;
  dos.Read(handle, buffer, sizeof buffer, got);
  dos.Close(handle);
  return std::string(buffer, got);
}

namespace {

// Every test program that links this file starts with the file services on the host,
// as main starts the program; a test that puts a stand-in in place puts this one back.
class HostFilesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { UseDosFiles(HostFiles()); }
};

[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new HostFilesEnvironment);

}  // namespace
}  // namespace test
