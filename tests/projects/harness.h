// The operations of the projects area as the area's tests call them.
#pragma once

#include <vector>

#include "pkg/api/generated/projects.gen.h"
#include "support/api_client.h"

namespace trelm::generated::projectsapi {

using apitest::AddStatusTable;
using apitest::ResultRow;
using apitest::Bounded;
using apitest::Describe;
using apitest::kJSON;
using apitest::kProblemJSON;
using apitest::OperationCase;
using apitest::RoundTrip;
using apitest::StubClient;

// The machine PIN every operation below sends: a secret, so it holds "S3CRET".
inline constexpr char kPin[] = "pin-S3CRET";

// All 8 operations of the area, in the order of the client's methods.
const std::vector<OperationCase>& Operations();

}  // namespace trelm::generated::projectsapi
