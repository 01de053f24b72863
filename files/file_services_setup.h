// Choosing the DOS file functions the file services go through.
#pragma once

#include <cstddef>

#include "platform/dos_files.h"

/// Makes every file operation go through dosFiles for as long as it lives, and puts back
/// the functions used before (none before the first) however the scope ends: main hands
/// in the host's functions, a command the wrapper it runs through. dosFiles must outlive
/// it, and helpers end in the reverse order of their start.
class UseDosFilesDuring {
 public:
  explicit UseDosFilesDuring(platform::DosFiles& dosFiles);
  ~UseDosFilesDuring();
  UseDosFilesDuring(const UseDosFilesDuring&) = delete;
  UseDosFilesDuring& operator=(const UseDosFilesDuring&) = delete;

 private:
  platform::DosFiles* previous_;
};

/// Makes every later file operation go through dosFiles, for good: for tests, which put
/// a stand-in in place around a case. dosFiles must outlive its use.
void UseDosFiles(platform::DosFiles& dosFiles);

/// The longest name (or pattern) an operation takes, as passed, trailing blanks
/// included: 64 characters unless UseNameLimit changes it, and never more than
/// kLongestNameLimit. A longer or empty name is error 64.
inline constexpr std::size_t kDosNameLimit = 64;
inline constexpr std::size_t kLongestNameLimit = 4096;
void UseNameLimit(std::size_t limit);
