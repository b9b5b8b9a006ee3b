/*
 * Builds the table of conversation and machine API operations that the client tests iterate over,
 * one OperationCase per Client method. Each case gives the operation's name in two spellings, its
 * HTTP method, the encoded request target, a flag, the JSON body or nullopt, and a Call binding
 * the Client method to its arguments. Where given, it adds header pairs and the route template.
 * Builders in the anonymous namespace assemble the argument objects that need setters, and callers
 * reach cases through Operations() or OperationNamed().
 */
#include "harness.h"

#include <gtest/gtest.h>

namespace trelm::generated::convapi {
namespace {

MemberInput Member(std::string id, std::string kind) {
  MemberInput m;
  m.SetID(std::move(id));
  m.SetKind(std::move(kind));
  return m;
}

// Two members, one with a space in its id. The expected body keeps member order and writes id
// before kind.
AddMembersInputBody AddMembers() {
  AddMembersInputBody b;
  b.SetMembers(std::vector<MemberInput>{Member("u1", "user"), Member("m 2", "machine")});
  return b;
}

// Members is set to null explicitly, so the expected body carries "members":null instead of
// omitting the key. The quotes in the title appear escaped in the JSON.
CreateConversationRequest Create() {
  CreateConversationRequest r;
  r.SetKind("group");
  r.Members.SetToNull();
  r.SetTitle(OptString("Ops \"room\""));
  return r;
}

// Both path ids need encoding: a space, then a slash and a question mark. The pin is expected in
// the X-Machine-Pin header, not in the path or body.
MachinesCancelRunParams CancelRun() {
  MachinesCancelRunParams p;
  p.ID = "m 1";
  p.RequestID = "req/7?";
  p.XMachinePin = OptString("pin-S3CRET-2");
  return p;
}

// Both optional query values are set, and the expected target lists after_seq before limit.
ConversationsMessagesParams Messages() {
  ConversationsMessagesParams p;
  p.ID = "c1";
  p.AfterSeq = OptInt64(5);
  p.Limit = OptInt64(50);
  return p;
}

}  // namespace

// Path ids are percent-encoded, including slash, space, question mark, semicolon and comma; for
// example, "m/1 ?x" becomes m%2F1%20%3Fx, while a query flag such as delete_chats=true stays
// plain. MarkRead uses 9007199254740993, which is 2^53 + 1, so the seq must be written as an exact
// integer. Rename with an empty name still sends {"name":""}.
const std::vector<OperationCase>& Operations() {
  // A function-local static, built on the first call and returned by reference, so references
  // handed out by OperationNamed stay valid for the rest of the program.
  static const std::vector<OperationCase> ops = {
      // Machine administration.
      {"MachineDelete", "machine_delete", "DELETE", "/api/admin/machines/m%2F1%20%3Fx?delete_chats=true", true,
       std::nullopt, Call(&Client::MachineDelete, MachineDeleteParams{"m/1 ?x", OptBool(true)}),
       {}, "/api/admin/machines/{id}"},
      {"MachineDisplayNameSet", "machine_display_name_set", "PUT", "/api/admin/machine-display-name", true,
       R"({"display_name":"Ann's \"Mac\""})",
       Call(&Client::MachineDisplayNameSet, SetMachineDisplayNameRequest{"Ann's \"Mac\""})},
      {"MachineDisplayNameStatus", "machine_display_name_status", "GET", "/api/admin/machine-display-name", true,
       std::nullopt, Call(&Client::MachineDisplayNameStatus)},
      {"MachinePinClear", "machine_pin_clear", "DELETE", "/api/admin/machines/m%3B1%2C2/pin", true, std::nullopt,
       Call(&Client::MachinePinClear, MachinePinClearParams{"m;1,2"}),
       {}, "/api/admin/machines/{id}/pin"},
      {"MachinePinSet", "machine_pin_set", "PUT", "/api/admin/machines/m1/pin", true, R"({"pin":"pin-S3CRET-1"})",
       Call(&Client::MachinePinSet, SetMachinePinRequest{"pin-S3CRET-1"}, MachinePinSetParams{"m1"}),
       {}, "/api/admin/machines/{id}/pin"},
      {"MachinePinStatus", "machine_pin_status", "GET", "/api/admin/machines/m1/pin", true, std::nullopt,
       Call(&Client::MachinePinStatus, MachinePinStatusParams{"m1"}),
       {}, "/api/admin/machines/{id}/pin"},
      {"MachinesCancelRun", "machines_cancel_run", "POST", "/api/admin/machines/m%201/runs/req%2F7%3F/cancel", true,
       std::nullopt, Call(&Client::MachinesCancelRun, CancelRun()),
       {{"X-Machine-Pin", "pin-S3CRET-2"}}, "/api/admin/machines/{id}/runs/{requestID}/cancel"},
      // Conversations and attachments.
      {"AttachmentsList", "attachments_list", "GET", "/api/admin/attachments", true, std::nullopt,
       Call(&Client::AttachmentsList)},
      {"ConversationsAddMembers", "conversations_add_members", "POST", "/api/admin/conversations/c%2F1/members", true,
       R"({"members":[{"id":"u1","kind":"user"},{"id":"m 2","kind":"machine"}]})",
       Call(&Client::ConversationsAddMembers, AddMembers(), ConversationsAddMembersParams{"c/1"}),
       {}, "/api/admin/conversations/{id}/members"},
      {"ConversationsCreate", "conversations_create", "POST", "/api/admin/conversations", true,
       R"({"kind":"group","members":null,"title":"Ops \"room\""})", Call(&Client::ConversationsCreate, Create())},
      {"ConversationsDelete", "conversations_delete", "DELETE", "/api/conversations/c%201", true, std::nullopt,
       Call(&Client::ConversationsDelete, ConversationsDeleteParams{"c 1"}),
       {}, "/api/conversations/{id}"},
      {"ConversationsGet", "conversations_get", "GET", "/api/admin/conversations/c%3F1", true, std::nullopt,
       Call(&Client::ConversationsGet, ConversationsGetParams{"c?1"}),
       {}, "/api/admin/conversations/{id}"},
      {"ConversationsList", "conversations_list", "GET", "/api/admin/conversations", true, std::nullopt,
       Call(&Client::ConversationsList)},
      {"ConversationsMarkRead", "conversations_mark_read", "POST", "/api/conversations/c1/read", true,
       R"({"last_seq":-1,"seq":9007199254740993})",
       Call(&Client::ConversationsMarkRead, MarkReadRequest{-1, 9007199254740993}, ConversationsMarkReadParams{"c1"}),
       {}, "/api/conversations/{id}/read"},
      {"ConversationsMessages", "conversations_messages", "GET",
       "/api/admin/conversations/c1/messages?after_seq=5&limit=50", true, std::nullopt,
       Call(&Client::ConversationsMessages, Messages()),
       {}, "/api/admin/conversations/{id}/messages"},
      {"ConversationsRename", "conversations_rename", "PATCH", "/api/conversations/c1", true, R"({"name":""})",
       Call(&Client::ConversationsRename, RenameConversationRequest{""}, ConversationsRenameParams{"c1"}),
       {}, "/api/conversations/{id}"},
  };
  return ops;
}

// Finds a case by name through Named over the shared table.
const OperationCase& OperationNamed(std::string_view name) { return Named(Operations(), name); }

}  // namespace trelm::generated::convapi
