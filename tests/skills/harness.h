// The operations of the skills area (catalogue and authoring) as the area's
// tests call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/api/generated/skills.gen.h"
#include "support/api_client.h"

namespace trelm::generated::skillsapi {

using apitest::Bounded;
using apitest::Describe;
using apitest::OperationCase;
using apitest::RecordingSource;
using apitest::SettableReply;
using apitest::StubClient;
using apitest::TokenSource;

// All 14 operations of the area, in the order of the client's methods.
const std::vector<OperationCase>& Operations();
const OperationCase& OperationNamed(std::string_view name);
// The "url.template" of an operation's span: its path with the parameters
// in braces.
std::string UrlTemplate(const OperationCase& op);

}  // namespace trelm::generated::skillsapi
