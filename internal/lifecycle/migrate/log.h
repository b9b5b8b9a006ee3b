// The clean-up's component logger "legacy-wipe".
#pragma once

#include "internal/foundation/logging/logger.h"

namespace trelm::migrate {

const foundation::logging::Logger& wipeLog();

}  // namespace trelm::migrate
