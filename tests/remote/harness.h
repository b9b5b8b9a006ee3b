// The operations of the remote machines and local mounts area as the area's
// tests call them.
#pragma once

#include <vector>

#include "pkg/api/generated/remote.gen.h"
#include "support/api_client.h"

namespace trelm::generated::remoteapi {

using apitest::AddStatusTable;
using apitest::ResultRow;
using apitest::Bounded;
using apitest::Describe;
using apitest::kJSON;
using apitest::kProblemJSON;
using apitest::OperationCase;
using apitest::RoundTrip;
using apitest::StubClient;

// All 8 operations of the area, in the order of the client's methods.
const std::vector<OperationCase>& Operations();

}  // namespace trelm::generated::remoteapi
