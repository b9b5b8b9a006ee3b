#include "harness.h"

#include <map>

namespace trelm::generated::machapi {
namespace {

MachineFolderRevealBody RevealBody() {
  MachineFolderRevealBody b;
  b.SetPath("/Users/a \"b\"/é");
  return b;
}

}  // namespace

const std::vector<OperationCase>& Operations() {
  static const std::vector<OperationCase> ops = {
      {"MachinesSnapshot", "machines_snapshot", "GET", "/api/admin/machines/snapshot", true, std::nullopt,
       Call(&Client::MachinesSnapshot)},
      {"MachinesMessages", "machines_messages", "GET", "/api/admin/machines/m1/messages?limit=50&session=s1", true,
       std::nullopt, Call(&Client::MachinesMessages, MachinesMessagesParams{"m1", OptString("s1"), OptInt64(50)})},
      {"MachinesSessions", "machines_sessions", "GET", "/api/admin/machines/a%2Fb%20c/sessions", true, std::nullopt,
       Call(&Client::MachinesSessions, MachinesSessionsParams{"a/b c"})},
      {"MachinesActiveSession", "machines_active_session", "GET", "/api/admin/machines/m:1@h/active_session", true,
       std::nullopt, Call(&Client::MachinesActiveSession, MachinesActiveSessionParams{"m:1@h"})},
      {"MachinesMarkRead", "machines_mark_read", "POST", "/api/admin/machines/100%25/read", true, std::nullopt,
       Call(&Client::MachinesMarkRead, MachinesMarkReadParams{"100%"})},
      {"MachineChatCount", "machine_chat_count", "GET", "/api/admin/machines/%C3%A9/chat-count", true, std::nullopt,
       Call(&Client::MachineChatCount, MachineChatCountParams{"é"})},
      {"MachinesInfo", "machines_info", "GET", "/api/admin/machines/m%3Fx%3B/info", true, std::nullopt,
       Call(&Client::MachinesInfo, MachinesInfoParams{"m?x;"})},
      {"MachinesEnvironment", "machines_environment", "GET", "/api/admin/machines/m1/environment", true, std::nullopt,
       Call(&Client::MachinesEnvironment, MachinesEnvironmentParams{"m1"})},
      {"MachinesSystemAccessRefresh", "machines_system_access_refresh", "POST",
       "/api/admin/machines/m1/system-access/refresh?open=a+b%2Fc%26d", true, std::nullopt,
       Call(&Client::MachinesSystemAccessRefresh, MachinesSystemAccessRefreshParams{"m1", OptString("a b/c&d")})},
      {"MachinesFolderReveal", "machines_folder_reveal", "POST", "/api/machines/m%201/reveal-folder", true,
       "{\"path\":\"/Users/a \\\"b\\\"/\xC3\xA9\"}",
       Call(&Client::MachinesFolderReveal, RevealBody(), MachinesFolderRevealParams{"m 1"})},
      {"MachinesTerminalsList", "machines_terminals_list", "GET", "/api/admin/machines/m1/terminals", true,
       std::nullopt, Call(&Client::MachinesTerminalsList, MachinesTerminalsListParams{"m1"})},
      {"MachinesTerminalsOpen", "machines_terminals_open", "POST", "/api/admin/machines/m1/terminals", true, "{}",
       Call(&Client::MachinesTerminalsOpen, PtyOpenRequest{}, MachinesTerminalsOpenParams{"m1"})},
      {"MachinesTerminalsClose", "machines_terminals_close", "DELETE",
       "/api/admin/machines/m%2F1/terminals/p%3Fq%2Fr", true, std::nullopt,
       Call(&Client::MachinesTerminalsClose, MachinesTerminalsCloseParams{"m/1", "p?q/r"})},
  };
  return ops;
}

const OperationCase& OperationNamed(std::string_view name) { return apitest::Named(Operations(), name); }

std::string Repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string_view TemplateOf(std::string_view name) {
  static const std::map<std::string_view, std::string_view> templates = {
      {"MachinesSnapshot", "/api/admin/machines/snapshot"},
      {"MachinesMessages", "/api/admin/machines/{id}/messages"},
      {"MachinesSessions", "/api/admin/machines/{id}/sessions"},
      {"MachinesActiveSession", "/api/admin/machines/{id}/active_session"},
      {"MachinesMarkRead", "/api/admin/machines/{id}/read"},
      {"MachineChatCount", "/api/admin/machines/{id}/chat-count"},
      {"MachinesInfo", "/api/admin/machines/{id}/info"},
      {"MachinesEnvironment", "/api/admin/machines/{id}/environment"},
      {"MachinesSystemAccessRefresh", "/api/admin/machines/{id}/system-access/refresh"},
      {"MachinesFolderReveal", "/api/machines/{id}/reveal-folder"},
      {"MachinesTerminalsList", "/api/admin/machines/{id}/terminals"},
      {"MachinesTerminalsOpen", "/api/admin/machines/{id}/terminals"},
      {"MachinesTerminalsClose", "/api/admin/machines/{id}/terminals/{ptyId}"},
  };
  return templates.at(name);
}

}  // namespace trelm::generated::machapi
