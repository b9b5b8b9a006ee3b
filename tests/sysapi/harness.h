// The operations of the system, authentication and onboarding area as the
// area's tests call them.
#pragma once

#include <string_view>
#include <vector>

#include "pkg/api/generated/auth.gen.h"
#include "pkg/api/generated/system.gen.h"
#include "support/api_client.h"

namespace trelm::generated::sysapi {

using apitest::Bounded;
using apitest::Call;
using apitest::Describe;
using apitest::OperationCase;
using apitest::RecordingSource;
using apitest::SettableReply;
using apitest::StubClient;
using apitest::TokenSource;
using apitest::TypeName;

// All 23 operations of the area, in the order of the client's methods.
const std::vector<OperationCase>& Operations();
const OperationCase& OperationNamed(std::string_view name);

}  // namespace trelm::generated::sysapi
