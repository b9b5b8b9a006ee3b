/*
 * Lists the remote area's eight client operations as OperationCase rows for the shared apitest
 * checks. Each row pairs the operation's name and its snake-case form with the HTTP method and raw
 * target the call must produce, the exact JSON body where one is sent, and a lambda that makes the
 * call and returns its Describe text; rows with path parameters also carry the route template. The
 * identifiers are chosen so that the expected targets also check path escaping.
 */
#include "harness.h"

namespace trelm::generated::remoteapi {

const std::vector<OperationCase>& Operations() {
  // Built once on first call as a function-local static and returned by reference, so every test
  // shares one vector.
  static const std::vector<OperationCase> ops = {
      {"LocalMountsDelete", "local_mounts_delete", "DELETE", "/api/local/mounts/m%201?force=true", true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) {
         // The space in "m 1" becomes %201, and OptBool(true) adds force=true.
         return Describe(c.LocalMountsDelete(ctx, LocalMountsDeleteParams{"m 1", OptBool(true)}));
       },
       {},
       "/api/local/mounts/{machineId}"},
      {"LocalMountsGet", "local_mounts_get", "GET", "/api/local/mounts/m1", true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) {
         return Describe(c.LocalMountsGet(ctx, LocalMountsGetParams{"m1"}));
       },
       {},
       "/api/local/mounts/{machineId}"},
      {"LocalMountsList", "local_mounts_list", "GET", "/api/local/mounts", true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) { return Describe(c.LocalMountsList(ctx)); }},
      {"LocalMountsPut", "local_mounts_put", "PUT", "/api/local/mounts/a%2Fb", true,
       R"({"open":true,"persist":false,"read_only":true})",
       [](const Client& c, const rt::Context& ctx) {
         // The single false value appears as persist in the body, whose keys come out sorted; the
         // slash in a/b is escaped to %2F so the id stays one segment.
         return Describe(c.LocalMountsPut(ctx, LocalMountPutRequest{true, false, true}, LocalMountsPutParams{"a/b"}));
       },
       {},
       "/api/local/mounts/{machineId}"},
      {"LocalMountsReveal", "local_mounts_reveal", "POST", "/api/local/mounts/%C3%A9/reveal", true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) {
         // Each byte of the two-byte UTF-8 identifier is percent-encoded, giving %C3%A9.
         return Describe(c.LocalMountsReveal(ctx, LocalMountsRevealParams{"\xC3\xA9"}));
       },
       {},
       "/api/local/mounts/{machineId}/reveal"},
      {"RemoteMachineProjectsList", "remote_machine_projects_list", "GET", "/api/remote/machines/q%3F%23/projects",
       true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) {
         // ? and # are escaped to %3F and %23 so they cannot end the path.
         return Describe(c.RemoteMachineProjectsList(ctx, RemoteMachineProjectsListParams{"q?#"}));
       },
       {},
       "/api/remote/machines/{id}/projects"},
      {"RemoteMachineSessionsList", "remote_machine_sessions_list", "GET", "/api/remote/machines/x:y=z+1$&~/sessions",
       true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) {
         // The characters : = + $ & ~ stay literal in a path segment, and + is not turned into a
         // space.
         return Describe(c.RemoteMachineSessionsList(ctx, RemoteMachineSessionsListParams{"x:y=z+1$&~"}));
       },
       {},
       "/api/remote/machines/{id}/sessions"},
      {"RemoteMachinesList", "remote_machines_list", "GET", "/api/remote/machines", true, std::nullopt,
       [](const Client& c, const rt::Context& ctx) { return Describe(c.RemoteMachinesList(ctx)); }},
  };
  return ops;
}

}  // namespace trelm::generated::remoteapi
