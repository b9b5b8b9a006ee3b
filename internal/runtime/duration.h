// Duration texts as Go's time.ParseDuration reads them.
#pragma once

#include <chrono>
#include <string_view>

#include "internal/runtime/result.h"

namespace trelm::rt {

// A signed sequence of decimal numbers, each with an optional fraction and a
// unit suffix ("300ms", "-1.5h", "2h45m"); units ns, us (or µs), ms, s, m, h.
// "0" alone is zero. Errors read like Go's: time: invalid duration "x".
Result<std::chrono::nanoseconds> ParseDuration(std::string_view s);

}  // namespace trelm::rt
