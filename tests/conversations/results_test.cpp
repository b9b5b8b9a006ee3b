// What each operation makes of each answer: the documented statuses give
// their variants (204 without reading anything), the machine operations'
// documented error statuses their own records, the other statuses an
// ErrorModelStatusCode or an error, with the exact error texts.
#include <gtest/gtest.h>


#include "harness.h"
#include "support/fake_http.h"

namespace trelm::generated::convapi {
namespace {

// These keys are already in sorted order, so kMessage serves as both the answer body and the
// expected written form.
constexpr char kMessage[] =
    R"({"author_id":"a","author_kind":"user","content":"hi","created_at":1,"id":"m1","role":"user","seq":1})";
// The keys are in reverse order and created_at is negative. kConversationOut holds the same values
// with sorted keys, which is what a decoded Conversation writes back.
constexpr char kConversation[] =
    R"({"title":"T","last_message_at":0,"kind":"dm","id":"c1","fleet_id":"","created_at":-1})";
constexpr char kConversationOut[] =
    R"({"created_at":-1,"fleet_id":"","id":"c1","kind":"dm","last_message_at":0,"title":"T"})";

// Each row gives an operation, the answer's status, its Content-Type and body, and the Describe
// text expected for it. Machine operations without a default branch turn an unlisted status into
// "unexpected status code". MachinePinStatus wraps its errors in "default (code N)" like the
// conversation operations.
std::vector<ResultRow> MachineRows() {
  std::vector<ResultRow> rows = {
      // 204 is the only success of a deletion: nothing of the answer is read.
      {"MachineDelete", 204, "text/html", "", "MachineDeleteNoContent"},
      {"MachineDelete", 200, kJSON, "{}", "error: decode response: unexpected status code: 200"},
      Unexpected("MachineDelete", 403),
      {"MachineDelete", 404, "text/plain", "no", "error: decode response: unexpected Content-Type: text/plain"},
      {"MachineDelete", 404, "application/problem+json; charset=utf-8", ProblemBody(404),
       "MachineDeleteNotFound " + ProblemOut(404)},
      {"MachineDisplayNameStatus", 200, kJSON, R"({"effective_display_name":"","display_name":""})",
       R"(MachineDisplayNameResponse {"display_name":"","effective_display_name":""})"},
      {"MachineDisplayNameStatus", 200, kJSON,
       R"({"relay_name_source":"s","relay_name":"r","machine_id":"m","effective_display_name":"E","display_name":"D",)"
       R"("agent_state":"connected","agent_peer":"p","agent_error_host":"h","agent_detail":"d",)"
       R"("agent_configured_error_kind":"k","agent_configured_error":"e","agent_configured":"c"})",
       R"(MachineDisplayNameResponse {"agent_configured":"c","agent_configured_error":"e",)"
       R"("agent_configured_error_kind":"k","agent_detail":"d","agent_error_host":"h","agent_peer":"p",)"
       R"("agent_state":"connected","display_name":"D","effective_display_name":"E","machine_id":"m",)"
       R"("relay_name":"r","relay_name_source":"s"})"},
      {"MachineDisplayNameStatus", 200, kJSON,
       R"({"display_name":"D","effective_display_name":"E","agent_state":"Connected"})",
       "error: decode response: validate: invalid: agent_state (invalid value: Connected)"},
      {"MachineDisplayNameStatus", 200, kJSON, R"({"display_name":"D"})",
       "error: decode response: decode application/json: invalid: effective_display_name (field required)"},
      Unexpected("MachineDisplayNameStatus", 422),
      {"MachineDisplayNameSet", 200, kJSON, R"({"display_name":"D","effective_display_name":"D","agent_state":"degraded"})",
       R"(MachineDisplayNameResponse {"agent_state":"degraded","display_name":"D","effective_display_name":"D"})"},
      {"MachineDisplayNameSet", 503, kProblemJSON, R"({"title":"t","code":1})",
       "error: decode response: decode application/problem+json: alias: decode ErrorModel: callback: unexpected "
       "field \"code\""},
      Unexpected("MachineDisplayNameSet", 404),
      {"MachinePinClear", 204, kJSON, "", "MachinePinClearNoContent"},
      Unexpected("MachinePinClear", 200),
      {"MachinePinSet", 200, kJSON, R"({"machine_id":"m1","armed":true})",
       R"(MachinePinStatusResponse {"armed":true,"machine_id":"m1"})"},
      {"MachinePinSet", 200, kJSON, R"({"machine_id":"m1","armed":"yes"})",
       "error: decode response: decode application/json: decode MachinePinStatusResponse: callback: decode field "
       "\"armed\": unexpected string at offset 27, want bool"},
      {"MachinePinSet", 204, "", "", "error: decode response: unexpected status code: 204"},
      Unexpected("MachinePinSet", 401),
      Unexpected("MachinePinSet", 418),
      {"MachinePinSet", 500, "text/html", "<p>down</p>", "error: decode response: unexpected Content-Type: text/html"},
      // The body's status is carried as it is, whatever the answer's status.
      {"MachinePinSet", 404, kProblemJSON, ProblemBody(400), "MachinePinSetNotFound " + ProblemOut(400)},
      {"MachinePinStatus", 200, kJSON, R"({"armed":false,"machine_id":""})",
       R"(MachinePinStatusResponse {"armed":false,"machine_id":""})"},
      Default("MachinePinStatus", 404),
      Default("MachinePinStatus", 418),
      {"MachinePinStatus", 500, "text/html", "<p>down</p>",
       "error: decode response: default (code 500): unexpected Content-Type: text/html"},
      {"MachinesCancelRun", 200, kJSON, R"({"request_id":"r","cancelled":false})",
       R"(RunCancelReceipt {"cancelled":false,"request_id":"r"})"},
      {"MachinesCancelRun", 200, kJSON, R"({"request_id":"r","cancelled":true} {})",
       "error: decode response: decode application/json: unexpected trailing data"},
      {"MachinesCancelRun", 200, kJSON, R"({"cancelled":true})",
       "error: decode response: decode application/json: invalid: request_id (field required)"},
      Unexpected("MachinesCancelRun", 501),
  };
  // The documented error statuses, each with its own record type.
  const StatusTable declared = {
      {"MachineDelete", {404, 409, 422, 500}},
      {"MachineDisplayNameSet", {400, 422, 500, 503}},
      {"MachineDisplayNameStatus", {500, 503}},
      {"MachinePinClear", {404, 422, 500}},
      {"MachinePinSet", {400, 404, 422, 500}},
      {"MachinesCancelRun", {400, 403, 404, 422, 500, 503, 504}},
  };
  // The statuses of the table are added to the hand-written rows, so each documented error status
  // is exercised alongside the cases above.
  AddDeclared(rows, declared);
  return rows;
}

// Conversation operations have no per-status error records. Any status other than their success
// reaches the default branch, which gives an ErrorModelStatusCode for problem+json and a "default
// (code N)" error for anything else.
std::vector<ResultRow> ConversationRows() {
  // The middle message of three carries a block whose event_type 7 fails validation. The error
  // locates it as [1] for the message and then [0] for the block inside "blocks".
  const std::string badMessage =
      R"({"author_id":"a","author_kind":"user","content":"","created_at":2,"id":"m2","role":"user","seq":2,)"
      R"("blocks":[{"event_type":7,"payload":{}}]})";
  // Trailing whitespace after the JSON is accepted, but a second value ("[][]") is refused as
  // trailing data. Validation runs only after the whole body decodes, hence the separate
  // "validate:" prefix. ConversationsCreate succeeds only on 200: a 201 goes to the default
  // branch.
  return {
      {"AttachmentsList", 200, kJSON, R"([{"modifiedAt":-1},{"modifiedAt":2}])",
       R"(AttachmentsListOKApplicationJSON [{"modifiedAt":-1},{"modifiedAt":2}])"},
      {"AttachmentsList", 200, kJSON, "[] \r\n", "AttachmentsListOKApplicationJSON []"},
      {"AttachmentsList", 200, kJSON, "[][]", "error: decode response: decode application/json: unexpected trailing data"},
      {"AttachmentsList", 200, kJSON, R"([{"modifiedAt":1,"name":"a.png"}])",
       "error: decode response: decode application/json: alias: callback: decode AttachmentListItem: callback: "
       "unexpected field \"name\""},
      {"AttachmentsList", 200, kJSON, R"([{"modified_at":1}])",
       "error: decode response: decode application/json: alias: callback: decode AttachmentListItem: callback: "
       "unexpected field \"modified_at\""},
      Default("AttachmentsList", 500),
      {"ConversationsAddMembers", 204, "text/html", "", "ConversationsAddMembersNoContent"},
      Default("ConversationsAddMembers", 404),
      {"ConversationsCreate", 200, kJSON, kConversation, std::string("Conversation ") + kConversationOut},
      {"ConversationsCreate", 201, kJSON, kConversation,
       "error: decode response: default (code 201): unexpected Content-Type: application/json"},
      {"ConversationsCreate", 200, kJSON,
       R"({"created_at":1,"fleet_id":"f","id":"c","kind":"k","last_message_at":1,"members":[],"title":"t"})",
       "error: decode response: decode application/json: decode Conversation: callback: unexpected field "
       "\"members\""},
      Default("ConversationsCreate", 409),
      {"ConversationsDelete", 204, "text/html", "", "ConversationsDeleteNoContent"},
      {"ConversationsDelete", 200, kJSON, "{}",
       "error: decode response: default (code 200): unexpected Content-Type: application/json"},
      {"ConversationsDelete", 404, "text/plain", "no",
       "error: decode response: default (code 404): unexpected Content-Type: text/plain"},
      {"ConversationsGet", 200, kJSON,
       R"({"members":null,"title":"","last_message_at":2,"kind":"k","id":"c","fleet_id":"f","created_at":1})",
       R"(ConversationWithMembers {"created_at":1,"fleet_id":"f","id":"c","kind":"k","last_message_at":2,"members":null,"title":""})"},
      {"ConversationsGet", 200, kJSON,
       R"({"created_at":1,"fleet_id":"f","id":"c","kind":"k","last_message_at":2,"members":[{"kind":"user","id":"u","added_at":3}],"title":""})",
       R"(ConversationWithMembers {"created_at":1,"fleet_id":"f","id":"c","kind":"k","last_message_at":2,"members":[{"added_at":3,"id":"u","kind":"user"}],"title":""})"},
      {"ConversationsGet", 404, kProblemJSON, R"({"title":"gone"})",
       R"(ErrorModelStatusCode 404 {"title":"gone","type":"about:blank"})"},
      {"ConversationsGet", 502, "text/html", "<p>bad gateway</p>",
       "error: decode response: default (code 502): unexpected Content-Type: text/html"},
      {"ConversationsList", 200, kJSON, "null", "ConversationsListOKApplicationJSON null"},
      {"ConversationsList", 200, kJSON, "[]", "ConversationsListOKApplicationJSON []"},
      {"ConversationsList", 200, kJSON, std::string("[") + kConversation + "]",
       std::string("ConversationsListOKApplicationJSON [") + kConversationOut + "]"},
      {"ConversationsList", 200, kJSON, "{}",
       "error: decode response: decode application/json: alias: unexpected object at offset 0, want array"},
      {"ConversationsList", 204, "", "",
       "error: decode response: default (code 204): parse media type: mime: no media type"},
      {"ConversationsMarkRead", 204, "", "", "ConversationsMarkReadNoContent"},
      // The status of the answer counts, not the one in the body.
      {"ConversationsMarkRead", 409, kProblemJSON, ProblemBody(500), "ErrorModelStatusCode 409 " + ProblemOut(500)},
      {"ConversationsMessages", 200, kJSON, "null", "ConversationsMessagesOKApplicationJSON null"},
      {"ConversationsMessages", 200, kJSON, "[]", "ConversationsMessagesOKApplicationJSON []"},
      {"ConversationsMessages", 200, kJSON, std::string("[") + kMessage + "]",
       std::string("ConversationsMessagesOKApplicationJSON [") + kMessage + "]"},
      {"ConversationsMessages", 200, kJSON, std::string("[") + kMessage + "," + badMessage + "," + kMessage + "]",
       "error: decode response: validate: invalid: [1] (invalid: blocks (invalid: [0] (invalid: event_type (invalid "
       "value: 7))))"},
      {"ConversationsMessages", 400, kProblemJSON, R"({"title":"t","code":1})",
       "error: decode response: default (code 400): decode application/problem+json: decode ErrorModel: callback: "
       "unexpected field \"code\""},
      {"ConversationsRename", 204, kJSON, "", "ConversationsRenameNoContent"},
      {"ConversationsRename", 200, kJSON, "{}",
       "error: decode response: default (code 200): unexpected Content-Type: application/json"},
      Default("ConversationsRename", 200),
  };
}

// Both row sets are checked together against the full list of operations.
TEST(Results, EveryOperationAndStatus) {
  std::vector<ResultRow> rows = MachineRows();
  for (auto& r : ConversationRows()) rows.push_back(std::move(r));
  ExpectResults(Operations(), rows);
}

// MachineDelete does not document 403. The error must carry the status together with the unread
// answer, so a caller can still read the body.
TEST(Results, UndeclaredStatusKeepsTheAnswerUndecoded) {
  StubClient f;
  f.stub.OnAny([](const testing::RecordedRequest&) {
    return testing::Reply{403, {{"Content-Type", kProblemJSON}}, ProblemBody(403), nullptr, nullptr};
  });
  auto res = f.client->MachineDelete(Bounded(), MachineDeleteParams{"m", OptBool(true)});
  ASSERT_FALSE(res.ok());
  // As returns null when the error is of another type, so the ASSERT_NE stops the test before e is
  // dereferenced.
  const auto* e = res.error().As<UnexpectedStatusCodeError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->StatusCode, 403);
  ASSERT_NE(e->Payload, nullptr);
  // Reading the payload to its end must give back exactly the problem body the stub sent.
  auto body = rt::ReadAll(*e->Payload->body);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body->data, ProblemBody(403));
}

// A 204 answer is its operation's empty variant whatever comes with it: the
// decoder reads nothing (a body that fails on reading is no error), and the
// worker still drains and closes the body.
TEST(Results, NoContentReadsNothing) {
  // These are the operations whose success is a 204.
  const char* ops[] = {"MachineDelete",      "MachinePinClear",       "ConversationsAddMembers",
                       "ConversationsDelete", "ConversationsMarkRead", "ConversationsRename"};
  for (const char* op : ops) {
    // The counter is shared with the scripted body, which increments it when the body is closed.
    auto closes = std::make_shared<std::atomic<int>>(0);
    auto doer =
        std::make_shared<testing::FakeDoer>([&](const rt::Context&, const rt::Request&) -> rt::Result<rt::Response> {
          return testing::MakeResponse(
              204, "text/html",
              std::make_unique<testing::ScriptedBody>(std::vector<std::string>{"<p>", "gone"},
                                                      rt::Error::New("connection reset"), closes));
        });
    auto client = NewClient("http://127.0.0.1:1", TokenSource(), {WithClient(doer)});
    ASSERT_TRUE(client.ok());
    // The result is the operation's NoContent variant even though the Content-Type is text/html.
    EXPECT_EQ(OperationNamed(op).call(*client, Bounded()), std::string(op) + "NoContent");
    // The body is closed exactly once per call, even though nothing was read from it.
    EXPECT_EQ(closes->load(), 1) << op;
  }
}

}  // namespace
}  // namespace trelm::generated::convapi
