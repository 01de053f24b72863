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
