// The generated contract classes under their short namespace.
#pragma once

#include "trelm/core/v2/contract.pb.h"

namespace corev2 = trelm::core::v2;
