/*
 * Hands callers the version text that the build supplies as LABELCONV_VERSION.
 */
#include "platform/program_version.h"

namespace platform {

std::string_view ProgramVersion() { return LABELCONV_VERSION; }

}  // namespace platform
