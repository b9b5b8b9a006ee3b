// The operations of the machine administration and the conversation areas as
// their tests call them.
#pragma once

#include <string_view>
#include <vector>

#include "pkg/api/generated/conversations.gen.h"
#include "pkg/api/generated/machine_admin.gen.h"
#include "support/api_client.h"

namespace trelm::generated::convapi {

// The shared harness: stub client, operation cases, result rows, Describe.
using namespace apitest;

// The sixteen operations, each with request values that exercise its path
// escaping, its optional parameters and its body.
const std::vector<OperationCase>& Operations();
const OperationCase& OperationNamed(std::string_view name);

// Secrets in the request values hold this mark, so that a test can look for
// it in error texts, spans and logs.
inline constexpr char kSecretMark[] = "S3CRET";

}  // namespace trelm::generated::convapi
