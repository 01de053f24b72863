// The host's DOS file functions for tests that work on real directories: one for the
// whole test program, as main makes one for the whole run.
#pragma once

#include <string>

#include "platform/dos_files.h"

namespace test {

/// The host's functions, made at the first call and kept until the test program ends.
platform::DosFiles& HostFiles();

/// The first 64 bytes of the file a DOS name opens through `dos`, or "error N".
std::string Contents(platform::DosFiles& dos, const std::string& name);

}  // namespace test
