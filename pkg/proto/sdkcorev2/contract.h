// The generated contract classes under their short namespace. The build
// generates them from trelm/core/v2/contract.proto into the top of its
// proto output directory.
#pragma once

#include "contract.pb.h"

namespace corev2 = trelm::core::v2;
