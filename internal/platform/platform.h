// The platform layer: every call that one operating system has and another
// lacks lives here, each beside its POSIX fallback. The rest of the code uses
// only C++20, POSIX and these functions.
//
// Linux's own calls are used on Linux unless the build selects the POSIX
// fallbacks (TRELM_POSIX, so that the fallbacks are built and tested on
// Linux too); macOS's own calls stand beside Linux's where POSIX has nothing.
#pragma once

#include <optional>
#include <string>

#if defined(__linux__) && !defined(TRELM_POSIX)
#define TRELM_PLATFORM_LINUX 1
#endif

namespace trelm::platform {

// The absolute path of the running executable, or nothing when the system
// cannot tell it.
std::optional<std::string> ExecutablePath();

}  // namespace trelm::platform
