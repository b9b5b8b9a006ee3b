#include "harness.h"

namespace trelm::generated::servers {
namespace {

AgentServerAddRequest Add() {
  AgentServerAddRequest r;
  r.DisplayName = OptString("Lab \"Mac\"");
  r.EnrollPassword = OptString("enroll-S3CRET-1");
  r.URL = "https://lab.example:8443/é";
  return r;
}

AgentServerRenameRequest Rename() {
  AgentServerRenameRequest r;
  r.DisplayName = OptString("");
  r.EnrollPassword = OptString("enroll-S3CRET-2");
  return r;
}

ServerAgentConfigInputBody AgentConfig() {
  ServerAgentConfigInputBody r;
  r.DefaultModel = OptString("m-1");
  r.Runtime = OptString("rt");
  return r;
}

}  // namespace

const std::vector<OperationCase>& Operations() {
  using Ctx = const rt::Context&;
  static const std::vector<OperationCase> ops = {
      {"AgentServersActivate", "agent_servers_activate", "POST", "/api/agent/servers/Lab%20Mac/activate", true,
       std::nullopt, [](const Client& c, Ctx ctx) { return Describe(c.AgentServersActivate(ctx, {"Lab Mac"})); }},
      {"AgentServersAdd", "agent_servers_add", "POST", "/api/agent/servers", true,
       "{\"display_name\":\"Lab \\\"Mac\\\"\",\"enroll_password\":\"enroll-S3CRET-1\",\"url\":\"https://"
       "lab.example:8443/\xC3\xA9\"}",
       [](const Client& c, Ctx ctx) { return Describe(c.AgentServersAdd(ctx, Add())); }},
      {"AgentServersList", "agent_servers_list", "GET", "/api/agent/servers", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.AgentServersList(ctx)); }},
      {"AgentServersRemove", "agent_servers_remove", "DELETE", "/api/agent/servers/a%2Fb", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.AgentServersRemove(ctx, {"a/b"})); }},
      {"AgentServersRename", "agent_servers_rename", "PATCH", "/api/agent/servers/50%25", true,
       R"({"display_name":"","enroll_password":"enroll-S3CRET-2"})",
       [](const Client& c, Ctx ctx) { return Describe(c.AgentServersRename(ctx, Rename(), {"50%"})); }},
      {"ServerAgent", "server_agent", "GET", "/api/server/agent", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.ServerAgent(ctx)); }},
      {"ServerAgentConfig", "server_agent_config", "PUT", "/api/server/agent/config", true,
       R"({"default_model":"m-1","runtime":"rt"})",
       [](const Client& c, Ctx ctx) { return Describe(c.ServerAgentConfig(ctx, AgentConfig())); }},
      {"ServerLogfileTail", "server_logfile_tail", "GET", "/api/server/logfile/tail?file=daemon.log&n=20", true,
       std::nullopt,
       [](const Client& c, Ctx ctx) {
         return Describe(c.ServerLogfileTail(ctx, {OptString("daemon.log"), OptInt64(20)}));
       }},
      {"ServerLogs", "server_logs", "GET", "/api/server/logs?limit=50&severity=error&type=disk+full", true,
       std::nullopt,
       [](const Client& c, Ctx ctx) {
         return Describe(c.ServerLogs(ctx, {OptString("error"), OptString("disk full"), OptInt64(50)}));
       }},
      {"ServerReachability", "server_reachability", "GET", "/api/server/reachability", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.ServerReachability(ctx)); }},
      {"ServerStart", "server_start", "POST", "/api/server/start", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.ServerStart(ctx)); }},
      {"ServerStatus", "server_status", "GET", "/api/server/status", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.ServerStatus(ctx)); }},
      {"ServerStop", "server_stop", "POST", "/api/server/stop", true, std::nullopt,
       [](const Client& c, Ctx ctx) { return Describe(c.ServerStop(ctx)); }},
  };
  return ops;
}

const OperationCase& OperationNamed(std::string_view name) { return apitest::Named(Operations(), name); }

}  // namespace trelm::generated::servers
