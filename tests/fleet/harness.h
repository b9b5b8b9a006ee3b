// The operations of the fleet area as the area's tests call them.
#pragma once

#include <string_view>
#include <vector>

#include "pkg/api/generated/fleet.gen.h"
#include "support/api_client.h"

namespace trelm::generated::fleetapi {

using apitest::Bounded;
using apitest::Describe;
using apitest::OperationCase;
using apitest::RoundTrip;
using apitest::SettableReply;
using apitest::StubClient;

// Every secret of the requests below (the token, the machine PINs) holds it.
inline constexpr char kSecretMark[] = "S3CRET";

// All 8 operations of the area, in the order of the client's methods, each
// request with some of its options set.
const std::vector<OperationCase>& Operations();
const OperationCase& OperationNamed(std::string_view name);

}  // namespace trelm::generated::fleetapi
