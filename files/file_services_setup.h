// Choosing the DOS file functions the file services go through.
#pragma once

#include <cstddef>

#include "platform/dos_files.h"

/// Makes every later file operation go through dosFiles: main passes the host's
/// functions, tests a stand-in. Called before the first operation; dosFiles must outlive
/// its use.
void UseDosFiles(platform::DosFiles& dosFiles);

/// The longest name (or pattern) an operation takes, as passed, trailing blanks
/// included: 64 characters unless UseNameLimit changes it, and never more than
/// kLongestNameLimit. A longer or empty name is error 64.
inline constexpr std::size_t kDosNameLimit = 64;
inline constexpr std::size_t kLongestNameLimit = 4096;
void UseNameLimit(std::size_t limit);
