// Choosing the DOS file functions the file services go through.
#pragma once

#include "platform/dos_files.h"

/// Makes every later file operation go through dosFiles: main passes the host's
/// functions, tests a stand-in. Called before the first operation; dosFiles must outlive
/// its use.
void UseDosFiles(platform::DosFiles& dosFiles);
