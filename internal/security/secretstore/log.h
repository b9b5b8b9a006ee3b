// The secret store's component logger "secretstore".
#pragma once

#include "internal/foundation/logging/logger.h"

namespace trelm::secretstore {

const foundation::logging::Logger& storeLog();

}  // namespace trelm::secretstore
