// The operations of the machines area as the area's tests call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/api/generated/machines.gen.h"
#include "support/api_client.h"

namespace trelm::generated::machapi {

using apitest::Bounded;
using apitest::Call;
using apitest::Describe;
using apitest::OperationCase;
using apitest::SettableReply;
using apitest::StubClient;

// The thirteen operations, each with request values that exercise its path
// escaping, its optional query and its body.
const std::vector<OperationCase>& Operations();
const OperationCase& OperationNamed(std::string_view name);

// `s` written `n` times: texts at and beyond a length limit.
std::string Repeat(std::string_view s, size_t n);

// "/api/admin/machines/{id}/info" and the like: the "url.template" of each.
std::string_view TemplateOf(std::string_view name);

}  // namespace trelm::generated::machapi
