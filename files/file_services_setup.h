// Choosing the DOS file functions the file services go through.
#pragma once

#include "platform/dos_files.h"

/// Makes every later file operation go through dosFiles (the host's functions until
/// this is called). dosFiles must outlive its use; tests put a stand-in in place.
void UseDosFiles(platform::DosFiles& dosFiles);
