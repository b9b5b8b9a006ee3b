// What each operation sends: method, raw target with its escaped path
// segments and optional query, the PIN header, the exact body bytes; whether
// the credential source is asked; the names its span carries.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/fake_http.h"

namespace trelm::generated::convapi {
namespace {

// One request: an operation's usual case, or another call of it whose target
// or body differs.
struct Row {
  // The label passed to SCOPED_TRACE, so a failing expectation names its row.
  std::string label;
  OperationCase op;
};

// `base` with another call and what it must send instead; no PIN header.
Row Variant(std::string label, std::string_view base, std::string target, std::optional<std::string> body,
            std::function<std::string(const Client&, const rt::Context&)> call) {
  // The base case is copied by value, so its method and other fields carry over while target, body
  // and call are replaced. Headers are cleared so the variant expects no PIN header.
  OperationCase op = OperationNamed(base);
  op.target = std::move(target);
  op.body = std::move(body);
  op.call = std::move(call);
  op.headers.clear();
  return {std::move(label), std::move(op)};
}

// kind is set to "dm" before `fill` runs, so every variant meets the required key; a fill may
// still overwrite it.
CreateConversationRequest CreateWith(std::function<void(CreateConversationRequest&)> fill) {
  CreateConversationRequest r;
  r.SetKind("dm");
  fill(r);
  return r;
}

// The operations' usual cases come first, followed by the variants that vary one request detail
// each.
std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const auto& op : Operations()) rows.push_back({op.name, op});
  // The run cancel call with no PIN. The rows below expect it to send no X-Machine-Pin header.
  MachinesCancelRunParams cancel{"m", "r", {}};
  // A limit of 0 is sent as limit=0 rather than dropped, and the unset after_seq leaves no key in
  // the query.
  ConversationsMessagesParams limitOnly{"c1", {}, OptInt64(0)};
  ConversationsMessagesParams negative{"c1", OptInt64(-3), {}};
  // A body left untouched sends {"members":null}, while a body given an empty vector sends
  // {"members":[]}.
  AddMembersInputBody noList, emptyList;
  emptyList.SetMembers(std::vector<MemberInput>{});
  const std::vector<Row> variants = {
      Variant("deletion without delete_chats", "MachineDelete", "/api/admin/machines/m", std::nullopt,
              Call(&Client::MachineDelete, MachineDeleteParams{"m", {}})),
      Variant("deletion keeping the chats", "MachineDelete", "/api/admin/machines/m?delete_chats=false", std::nullopt,
              Call(&Client::MachineDelete, MachineDeleteParams{"m", OptBool(false)})),
      Variant("empty PIN", "MachinePinSet", "/api/admin/machines/m1/pin", R"({"pin":""})",
              Call(&Client::MachinePinSet, SetMachinePinRequest{""}, MachinePinSetParams{"m1"})),
      Variant("empty machine id", "MachinePinStatus", "/api/admin/machines//pin", std::nullopt,
              Call(&Client::MachinePinStatus, MachinePinStatusParams{""})),
      Variant("cancel without PIN", "MachinesCancelRun", "/api/admin/machines/m/runs/r/cancel", std::nullopt,
              Call(&Client::MachinesCancelRun, cancel)),
      Variant("creation with kind only", "ConversationsCreate", "/api/admin/conversations", R"({"kind":"dm"})",
              Call(&Client::ConversationsCreate, CreateWith([](auto&) {}))),
      Variant("creation with an empty member list and title", "ConversationsCreate", "/api/admin/conversations",
              R"({"kind":"dm","members":[],"title":""})", Call(&Client::ConversationsCreate, CreateWith([](auto& r) {
                // Both keys are set to empty values and both are written. The body's keys come out
                // sorted: kind, members, title.
                r.Members.SetTo({});
                r.SetTitle(OptString(""));
              }))),
      Variant("creation with members set to no list", "ConversationsCreate", "/api/admin/conversations",
              R"({"kind":"dm","members":[]})", Call(&Client::ConversationsCreate, CreateWith([](auto& r) {
                // The set-without-list state is written as an empty list, and the request is still
                // sent with that body.
                r.Members.Set = true;
              }))),
      Variant("creation with one member", "ConversationsCreate", "/api/admin/conversations",
              R"({"kind":"dm","members":[{"id":"","kind":""}]})",
              Call(&Client::ConversationsCreate,
                   CreateWith([](auto& r) { r.Members.SetTo(std::vector<MemberInput>{MemberInput{}}); }))),
      Variant("adding no member list", "ConversationsAddMembers", "/api/admin/conversations/c/members",
              R"({"members":null})", Call(&Client::ConversationsAddMembers, noList, ConversationsAddMembersParams{"c"})),
      Variant("adding an empty member list", "ConversationsAddMembers", "/api/admin/conversations//members",
              R"({"members":[]})", Call(&Client::ConversationsAddMembers, emptyList, ConversationsAddMembersParams{""})),
      Variant("messages without query", "ConversationsMessages", "/api/admin/conversations/c1/messages", std::nullopt,
              Call(&Client::ConversationsMessages, ConversationsMessagesParams{"c1", {}, {}})),
      Variant("messages with a zero limit", "ConversationsMessages", "/api/admin/conversations/c1/messages?limit=0",
              std::nullopt, Call(&Client::ConversationsMessages, limitOnly)),
      Variant("messages after a negative sequence", "ConversationsMessages",
              "/api/admin/conversations/c1/messages?after_seq=-3", std::nullopt,
              Call(&Client::ConversationsMessages, negative)),
  };
  // The variants are appended after the base rows, so each operation's usual case is checked as
  // well.
  rows.insert(rows.end(), variants.begin(), variants.end());
  return rows;
}

// Rows are passed one at a time so that the trace label matches the request being checked.
TEST(Requests, EveryOperationSendsItsRequest) {
  for (const auto& row : Rows()) {
    SCOPED_TRACE(row.label);
    ExpectEveryRequest({row.op});
  }
}

// The PIN header is sent only when set, and then as it stands, an empty text
// included. (The stub's server library drops empty header values, so this
// looks at the request the client hands to its HTTP doer.)
TEST(Requests, CancelRunSendsThePINOnlyWhenSet) {
  // An empty `want` means the header must be absent. Any other value must be the header's one and
  // only value, exactly as given.
  struct Case {
    const char* name;
    OptString pin;
    std::optional<std::string> want;
  } cases[] = {
      {"unset", {}, std::nullopt},
      {"empty", OptString(""), ""},
      {"blanks kept", OptString(" 12 34 "), " 12 34 "},
  };
  for (const auto& c : cases) {
    // The fake doer records each request it receives and always answers 200 with a valid receipt.
    auto doer = std::make_shared<testing::FakeDoer>([](const rt::Context&, const rt::Request&) {
      return rt::Result<rt::Response>(testing::MakeResponse(200, "application/json",
                                                            R"({"cancelled":true,"request_id":"r"})"));
    });
    auto client = NewClient("http://127.0.0.1:1", TokenSource(), {WithClient(doer)});
    ASSERT_TRUE(client.ok());
    // Checking the decoded receipt confirms that the call went through the doer before the
    // recorded request is inspected.
    EXPECT_EQ(Describe(client->MachinesCancelRun(Bounded(), MachinesCancelRunParams{"m", "r", c.pin})),
              R"(RunCancelReceipt {"cancelled":true,"request_id":"r"})")
        << c.name;
    // at(0) is the single request of this case; it throws if the doer recorded nothing.
    const auto sent = doer->requests().at(0);
    EXPECT_EQ(sent.header.Has("X-Machine-Pin"), c.want.has_value()) << c.name;
    if (c.want) {
      // The expected value " 12 34 " shows the client sends the PIN untrimmed. The empty row shows
      // an empty PIN still produces a header.
      EXPECT_EQ(sent.header.Values("X-Machine-Pin"), std::vector<std::string>{*c.want}) << c.name;
    }
  }
}

}  // namespace
}  // namespace trelm::generated::convapi
