// The operations of the server administration area as the area's tests call
// them.
#pragma once

#include <string_view>
#include <vector>

#include "pkg/api/generated/servers.gen.h"
#include "support/api_client.h"

namespace trelm::generated::servers {

using apitest::Bounded;
using apitest::Describe;
using apitest::OperationCase;
using apitest::RoundTrip;
using apitest::SettableReply;
using apitest::StubClient;
using apitest::TokenSource;

// All 13 operations of the area, in the order of the client's methods. Every
// secret in their requests holds "S3CRET".
const std::vector<OperationCase>& Operations();
const OperationCase& OperationNamed(std::string_view name);

}  // namespace trelm::generated::servers
