// The operations of the care area as the area's tests call them.
#pragma once

#include <string_view>
#include <vector>

#include "pkg/api/generated/care.gen.h"
#include "support/api_client.h"

namespace trelm::generated::careapi {

using apitest::Bounded;
using apitest::Describe;
using apitest::OperationCase;
using apitest::RecordingSource;
using apitest::SettableReply;
using apitest::StubClient;
using apitest::TokenSource;

// The PIN that the machine diagnostic run sends; tests look for it in error
// texts, spans and logs.
inline constexpr char kPin[] = "pin-S3CRET";

// All 13 operations of the area, in the order of the client's methods, each
// with plain request values.
const std::vector<OperationCase>& Operations();
const OperationCase& OperationNamed(std::string_view name);

}  // namespace trelm::generated::careapi
