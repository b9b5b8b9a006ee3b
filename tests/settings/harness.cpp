/*
 * Builds the settings area's table of operation cases and the layout document one of them sends.
 * Operations keeps the table in a function-local static, so it is built on the first call and
 * later calls return the same vector; OperationNamed looks a case up in that vector through
 * apitest::Named. Each case pairs an operation's name and its lower-case underscored name, the
 * HTTP method and target, and the exact request body (nullopt for bodiless requests) with a lambda
 * that calls the client method and turns the result into text through Describe.
 */
#include "harness.h"

namespace trelm::generated::settingsapi {

// The first pane has active id t1 and one tab (machine m-1, selector latest). The second pane is
// default-built and appears in WorkspaceLayoutSet's expected body as {"tabs":null}, so one
// document covers both a filled and an absent tab list.
WorkspaceLayoutDocument TwoPanes() {
  WorkspaceLayoutPane first;
  first.ActiveID = OptString("t1");
  // The brace order is machine_id then session_selector, matching the expected body's tab
  // {"machine_id":"m-1","session_selector":"latest"}.
  first.Tabs = std::vector<WorkspaceLayoutTab>{{"m-1", "latest"}};
  WorkspaceLayoutDocument doc;
  doc.Direction = OptString("row");
  doc.Focused = 1;
  doc.Panes = std::vector<WorkspaceLayoutPane>{first, WorkspaceLayoutPane{}};
  return doc;
}

const std::vector<OperationCase>& Operations() {
  using Ctx = const rt::Context&;
  // A local static is initialised once, on first use, and C++11 makes that initialisation
  // thread-safe; callers get references into the same vector.
  static const std::vector<OperationCase> ops = {
      {"LogLevelSet", "log_level_set", "PUT", "/api/admin/log-level", true, R"({"level":""})",
       [](const Client& c, Ctx ctx) { return Describe(c.LogLevelSet(ctx, SetLogLevelRequest{})); }},
      {"LogLevelStatus", "log_level_status", "GET", "/api/admin/log-level", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.LogLevelStatus(ctx)); }},
      {"OsBannersSet", "os_banners_set", "PUT", "/api/admin/os-banners", true, R"({"enabled":false})",
       [](const Client& c, Ctx ctx) { return Describe(c.OsBannersSet(ctx, SetOSBannersRequest{})); }},
      {"OsBannersStatus", "os_banners_status", "GET", "/api/admin/os-banners", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.OsBannersStatus(ctx)); }},
      {"RouterKeyClear", "router_key_clear", "DELETE", "/api/admin/router-key", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.RouterKeyClear(ctx)); }},
      {"RouterKeySet", "router_key_set", "PUT", "/api/admin/router-key", true,
       std::string(R"({"api_key":")") + kRouterKey + "\"}",
       [](const Client& c, Ctx ctx) { return Describe(c.RouterKeySet(ctx, SetRouterKeyRequest{kRouterKey})); }},
      {"RouterKeyStatus", "router_key_status", "GET", "/api/admin/router-key", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.RouterKeyStatus(ctx)); }},
      {"SoundSet", "sound_set", "PUT", "/api/admin/sound", true, R"({"enabled":true})",
       [](const Client& c, Ctx ctx) { return Describe(c.SoundSet(ctx, SetSoundRequest{true})); }},
      {"SoundStatus", "sound_status", "GET", "/api/admin/sound", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.SoundStatus(ctx)); }},
      {"TelemetrySet", "telemetry_set", "PUT", "/api/admin/telemetry", true, R"({"enabled":false})",
       [](const Client& c, Ctx ctx) { return Describe(c.TelemetrySet(ctx, SetTelemetryRequest{})); }},
      {"TelemetryStatus", "telemetry_status", "GET", "/api/admin/telemetry", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.TelemetryStatus(ctx)); }},
      {"UsageList", "usage_list", "GET", "/api/admin/usage", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.UsageList(ctx)); }},
      {"WorkspaceLayoutGet", "workspace_layout_get", "GET", "/api/workspace/layout", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.WorkspaceLayoutGet(ctx, {})); }},
      {"WorkspaceLayoutSet", "workspace_layout_set", "PUT", "/api/workspace/layout?workspace=team+a", true,
       R"({"layout":{"direction":"row","focused":1,"panes":[{"active_id":"t1","tabs":[{"machine_id":"m-1",)"
       R"("session_selector":"latest"}]},{"tabs":null}]},"revision":7})",
       [](const Client& c, Ctx ctx) {
         // The query value "team a" is expected in the target as workspace=team+a, with the blank
         // encoded as a plus. The revision 7 given here must match the revision in the expected
         // body.
         return Describe(c.WorkspaceLayoutSet(ctx, {TwoPanes(), 7}, {OptString("team a")}));
       }},
  };
  return ops;
}

// Delegates to apitest::Named over the one static table that Operations builds, so both functions
// see identical cases.
const OperationCase& OperationNamed(std::string_view name) { return apitest::Named(Operations(), name); }

}  // namespace trelm::generated::settingsapi
