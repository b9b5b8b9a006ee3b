// The operations of the settings area (daemon settings, model-router key,
// usage records, workspace layout) as the area's tests call them.
#pragma once

#include <string_view>
#include <vector>

#include "pkg/api/generated/settings.gen.h"
#include "support/api_client.h"

namespace trelm::generated::settingsapi {

using apitest::Bounded;
using apitest::Describe;
using apitest::OperationCase;
using apitest::RoundTrip;
using apitest::SettableReply;
using apitest::StubClient;

// The router key that the operations table sends; every secret of the
// requests (this key, the bearer token) holds "S3CRET".
inline constexpr char kRouterKey[] = "key-S3CRET";

// All 14 operations of the area, in the order of the client's methods.
const std::vector<OperationCase>& Operations();
const OperationCase& OperationNamed(std::string_view name);

// A layout document with two panes: one with an active tab and one tab, one
// without a list of tabs.
WorkspaceLayoutDocument TwoPanes();

}  // namespace trelm::generated::settingsapi
