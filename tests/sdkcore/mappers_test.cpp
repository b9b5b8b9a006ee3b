// Daemon answers, decoded by the API records, copied into contract messages
// and served through Handle.
#include <gtest/gtest.h>

#include "internal/sdkcore/dispatch.h"
#include "internal/sdkcore/errors.h"
#include "sdkcore/loop_harness.h"

namespace trelm::sdkcore {
namespace {

using namespace testing;

// Decodes with the generated record's UnmarshalJSON; a failure fails the test, printing the input,
// and the value is returned anyway so the case goes on to report its differences.
template <class T>
T Decode(std::string_view json) {
  T v;
  rt::Error err = v.UnmarshalJSON(json);
  EXPECT_FALSE(err) << err.Text() << "\n" << json;
  return v;
}

// The answer that Handle writes for `env` with `relay`; exactly one envelope.
corev2::Envelope HandleOne(const std::shared_ptr<FakeRelay>& relay, const corev2::Envelope& env) {
  // The send callback keeps every envelope and never fails, so an error from Handle or a count
  // other than one is the service's own; with none sent a default envelope is returned so later
  // checks fail instead of indexing an empty vector.
  std::vector<corev2::Envelope> sent;
  Send send = [&](const corev2::Envelope& e) {
    sent.push_back(e);
    return rt::Error();
  };
  EXPECT_FALSE(NewService(relay).Handle(rt::Context::Background(), &env, send));
  EXPECT_EQ(sent.size(), 1u);
  return sent.empty() ? corev2::Envelope() : sent[0];
}

// Null ask function: these tests only use bootstrap, machines and messages.
std::shared_ptr<FakeRelay> NoAsks() { return std::make_shared<FakeRelay>(nullptr); }

TEST(MapBootstrap, OptionalKeysPresentWithZeroAreSet) {
  struct Case {
    const char* name;
    std::string json;
    std::string want;  // the contract message in text form
  };
  // A present key sets its optional field even with an empty or zero value, as version "" in the
  // second case; bundle_id and capabilities appear only when non-empty, web_contract is set even
  // with all zeros, and a null capabilities reads like an empty list.
  const Case cases[] = {
      {"all keys",
       R"({"bundle_id":"b.id","capabilities":["ask","roster"],)"
       R"("update":{"current_version":"1.0","new_version":"1.1","phase":"ready"},)"
       R"("version":"3.2.1","web_contract":{"current":7,"max_client":9,"min_client":5}})",
       R"(version: "3.2.1" bundle_id: "b.id" web_contract { current: 7 min_client: 5 )"
       R"(max_client: 9 } capabilities: "ask" capabilities: "roster" update { )"
       R"(phase: "ready" current_version: "1.0" new_version: "1.1" })"},
      {"present empty values",
       R"({"bundle_id":"","capabilities":[],"update":{},"version":"",)"
       R"("web_contract":{"current":0,"max_client":0,"min_client":0}})",
       R"(version: "" web_contract { } update { })"},
      {"absent optional keys",
       R"({"bundle_id":"b","capabilities":null,"web_contract":{"current":1,"max_client":0,"min_client":0}})",
       R"(bundle_id: "b" web_contract { current: 1 })"},
      {"update with one key", R"({"bundle_id":"b","capabilities":["x"],"update":{"phase":""},)"
       R"("web_contract":{"current":0,"max_client":0,"min_client":0}})",
       R"(bundle_id: "b" web_contract { } capabilities: "x" update { phase: "" })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto relay = NoAsks();
    const auto info = Decode<generated::BootstrapInfo>(c.json);
    relay->bootstrap = [&](const rt::Context&) -> rt::Result<generated::BootstrapInfo> {
      return info;
    };
    // The response must echo the request's id, 11, and be of kind response.
    corev2::Envelope req = trelm::testing::RequestEnvelope(11);
    req.mutable_system_bootstrap_req();
    corev2::Envelope env = HandleOne(relay, req);
    EXPECT_EQ(env.id(), 11u);
    EXPECT_EQ(env.kind(), corev2::Envelope::KIND_RESPONSE);
    ASSERT_TRUE(env.has_system_bootstrap_resp());
    EXPECT_TRUE(env.system_bootstrap_resp().has_web_contract()) << "always set";
    EXPECT_EQ(env.system_bootstrap_resp().ShortDebugString(), c.want);
  }
}

// A roster item's JSON with the eight plain keys and `extra` keys.
std::string Item(const std::string& extra) {
  return R"({"connected":true,"display_name":"Desk","fleet_id":"f1","last_seen_at":"2026-01-02T03:04:05Z",)"
         R"("machine_id":"m1","portable_name":"desk","requires_pin":false,"unread":3)" +
         (extra.empty() ? "" : "," + extra) + "}";
}

TEST(MapRoster, EveryOptionalFieldIsSetExactlyWhenItsKeyIsPresent) {
  // offline_reason and pin_unenforced get non-zero values so that their absence from the output
  // shows they are not copied.
  const std::string all_zero =
      R"("agent_version":"","architecture":"","cpu_percent":0,"disk_percent":0,)"
      R"("disk_total_bytes":0,"ip_address":"","is_coordinator":false,"is_this_device":false,)"
      R"("last_message_failed":false,"memory_percent":0,"memory_total_bytes":0,)"
      R"("metrics_collected_at":"","metrics_reported":false,"model_alias":"",)"
      R"("offline_reason":"asleep","os":"","os_version":"","pin_unenforced":true,)"
      R"("presence":"","public_key_fingerprint":"","public_key_status":"",)"
      R"("uptime_seconds":0,"virtual":false)";
  const std::string all_set =
      R"("agent_version":"2.0","architecture":"arm64","cpu_percent":12.5,"disk_percent":50.25,)"
      R"("disk_total_bytes":1000000000000,"ip_address":"10.0.0.2","is_coordinator":true,)"
      R"("is_this_device":true,"last_message_failed":true,"memory_percent":33.5,)"
      R"("memory_total_bytes":17179869184,"metrics_collected_at":"2026-01-02T03:04:00Z",)"
      R"("metrics_reported":true,"model_alias":"fast","os":"darwin","os_version":"15.1",)"
      R"("presence":"active","public_key_fingerprint":"SHA256:x","public_key_status":"ok",)"
      R"("uptime_seconds":3600,"virtual":true)";
  // Four roster items: every optional key present with zero values, every one with real values,
  // only cpu_percent at 0, and none.
  const std::string snapshot = R"({"epoch":"e1","machines":[)" + Item(all_zero) + "," +
                               Item(all_set) + "," + Item(R"("cpu_percent":0)") + "," + Item("") +
                               R"(],"sequence":42})";

  auto relay = NoAsks();
  const auto snap = Decode<generated::MachineListSnapshot>(snapshot);
  relay->machines = [&](const rt::Context&) -> rt::Result<generated::MachineListSnapshot> {
    return snap;
  };
  corev2::Envelope req = trelm::testing::RequestEnvelope(12);
  req.mutable_list_machines_req();
  corev2::Envelope env = HandleOne(relay, req);
  EXPECT_EQ(env.kind(), corev2::Envelope::KIND_RESPONSE);
  const corev2::MachineRosterSnapshot& roster = env.machine_roster_snapshot();
  EXPECT_EQ(roster.epoch(), "e1");
  EXPECT_EQ(roster.sequence(), 42);
  // Items keep their order from the snapshot; epoch and sequence are copied as they are.
  ASSERT_EQ(roster.machines_size(), 4);

  const std::string plain =
      R"(machine_id: "m1" display_name: "Desk" portable_name: "desk" fleet_id: "f1" )"
      R"(connected: true last_seen_at: "2026-01-02T03:04:05Z" unread: 3)";
  // Present with zero values: all 21 optional fields set; offline_reason and
  // pin_unenforced not carried.
  EXPECT_EQ(roster.machines(0).ShortDebugString(),
            plain +
                R"( last_message_failed: false os: "" architecture: "" agent_version: "" )"
                R"(public_key_fingerprint: "" public_key_status: "" presence: "" model_alias: "" )"
                R"(metrics_reported: false metrics_collected_at: "" cpu_percent: 0 )"
                R"(memory_percent: 0 memory_total_bytes: 0 disk_percent: 0 disk_total_bytes: 0 )"
                R"(os_version: "" ip_address: "" uptime_seconds: 0 virtual: false )"
                R"(is_coordinator: false is_this_device: false)");
  // Byte counts beyond 32 bits and fractional percentages must survive the copy unchanged.
  EXPECT_EQ(roster.machines(1).ShortDebugString(),
            plain +
                R"( last_message_failed: true os: "darwin" architecture: "arm64" )"
                R"(agent_version: "2.0" public_key_fingerprint: "SHA256:x" )"
                R"(public_key_status: "ok" presence: "active" model_alias: "fast" )"
                R"(metrics_reported: true metrics_collected_at: "2026-01-02T03:04:00Z" )"
                R"(cpu_percent: 12.5 memory_percent: 33.5 memory_total_bytes: 17179869184 )"
                R"(disk_percent: 50.25 disk_total_bytes: 1000000000000 os_version: "15.1" )"
                R"(ip_address: "10.0.0.2" uptime_seconds: 3600 virtual: true )"
                R"(is_coordinator: true is_this_device: true)");
  // A present zero and an absent key must differ: has_cpu_percent is true for item 2 and false for
  // item 3.
  EXPECT_TRUE(roster.machines(2).has_cpu_percent());
  EXPECT_EQ(roster.machines(2).ShortDebugString(), plain + " cpu_percent: 0");
  EXPECT_FALSE(roster.machines(3).has_cpu_percent());
  EXPECT_EQ(roster.machines(3).ShortDebugString(), plain);
}

TEST(MapRoster, NullMachinesGiveAnEmptyRoster) {
  const auto snap = Decode<generated::MachineListSnapshot>(R"({"epoch":"","machines":null,"sequence":0})");
  // mapRoster is called directly: a null machines list with empty epoch and zero sequence gives a
  // message with no field set, so its encoding is zero bytes long.
  EXPECT_EQ(mapRoster(snap).ByteSizeLong(), 0u);
}

TEST(MapMessages, OptionalKeysAndAttachments) {
  // Four messages: c1 with every key, including an empty tool_call_id and a zero event_type; c2
  // with null attachments and no tool_call_id or event_type; c3 with those two set; c4 with an
  // empty attachments list and a negative seq.
  const std::string json =
      R"([{"attachments":[{"id":"a1","mimeType":"image/png","name":"shot.png","sizeBytes":2048,)"
      R"("type":"image","url":"https://x/a1"},{"id":"a2","mimeType":"","name":"","sizeBytes":0,)"
      R"("type":"","url":""}],"author_id":"u1","author_kind":"user","content":"hi",)"
      R"("created_at":1700000000,"event_type":0,"id":"c1","role":"user","seq":1,"tool_call_id":""},)"
      R"({"attachments":null,"author_id":"","author_kind":"agent","content":"",)"
      R"("created_at":0,"id":"c2","role":"assistant","seq":2},)"
      R"({"author_id":"","author_kind":"agent","content":"x","created_at":5,"event_type":12,)"
      R"("id":"c3","role":"assistant","seq":3,"tool_call_id":"t9"},)"
      R"({"attachments":[],"author_id":"","author_kind":"","content":"","created_at":0,)"
      R"("id":"c4","role":"","seq":-1}])";
  generated::MachinesMessagesOKApplicationJSON list =
      Decode<generated::MachinesMessagesOKApplicationJSON>(json);
  // The decoded list wraps the message vector; the fake relay returns its contents.
  ASSERT_TRUE(list.has_value());

  auto relay = NoAsks();
  std::string got_machine, got_session;
  int32_t got_limit = -1;
  relay->messages = [&](const rt::Context&, std::string_view machine, std::string_view session,
                        int32_t limit) -> rt::Result<std::vector<generated::ChatMessage>> {
    got_machine = machine;
    got_session = session;
    got_limit = limit;
    return *list;
  };
  corev2::Envelope req = trelm::testing::RequestEnvelope(13);
  // The machine id keeps its blanks on the way to the relay; session and limit left unset arrive
  // as "" and 0.
  req.mutable_list_machine_messages_req()->set_machine_id(" m1 ");
  corev2::Envelope env = HandleOne(relay, req);
  EXPECT_EQ(got_machine, " m1 ");
  EXPECT_EQ(got_session, "");
  EXPECT_EQ(got_limit, 0);
  EXPECT_EQ(env.kind(), corev2::Envelope::KIND_RESPONSE);
  const corev2::MachineMessageList& out = env.machine_message_list();
  ASSERT_EQ(out.messages_size(), 4);
  // Empty strings and zeros of plain fields, such as author_id and created_at, drop out of the
  // text form, while tool_call_id and event_type show whenever their key was present, so c1 prints
  // tool_call_id "" and event_type 0 and c2 prints neither. An attachment with only empty values
  // keeps just its id.
  EXPECT_EQ(out.messages(0).ShortDebugString(),
            R"(id: "c1" seq: 1 author_kind: "user" author_id: "u1" role: "user" content: "hi" )"
            R"(created_at: 1700000000 tool_call_id: "" event_type: 0 attachments { id: "a1" )"
            R"(url: "https://x/a1" name: "shot.png" mime_type: "image/png" size_bytes: 2048 )"
            R"(type: "image" } attachments { id: "a2" })");
  EXPECT_EQ(out.messages(1).ShortDebugString(),
            R"(id: "c2" seq: 2 author_kind: "agent" role: "assistant")");
  EXPECT_EQ(out.messages(2).ShortDebugString(),
            R"(id: "c3" seq: 3 author_kind: "agent" role: "assistant" content: "x" created_at: 5 )"
            R"(tool_call_id: "t9" event_type: 12)");
  // A negative seq is copied and printed as -1.
  EXPECT_EQ(out.messages(3).ShortDebugString(), R"(id: "c4" seq: -1)");
  // A null attachments key gives no attachments, like a missing one.
  EXPECT_EQ(out.messages(1).attachments_size(), 0);
}

TEST(MapMessages, SessionAndLimitGoToTheRelayAsGiven) {
  auto relay = NoAsks();
  std::vector<std::pair<std::string, int32_t>> calls;
  // Records each session and limit so the test shows they pass through unchecked, the negative -4
  // included.
  relay->messages = [&](const rt::Context&, std::string_view, std::string_view session,
                        int32_t limit) -> rt::Result<std::vector<generated::ChatMessage>> {
    calls.emplace_back(std::string(session), limit);
    return std::vector<generated::ChatMessage>{};
  };
  corev2::Envelope set = trelm::testing::RequestEnvelope(1);
  set.mutable_list_machine_messages_req()->set_session("s1");
  set.mutable_list_machine_messages_req()->set_limit(-4);
  corev2::Envelope zero = trelm::testing::RequestEnvelope(2);
  zero.mutable_list_machine_messages_req()->set_session("");
  zero.mutable_list_machine_messages_req()->set_limit(0);
  // An empty message vector still yields a message-list response with no messages.
  corev2::Envelope empty_list = HandleOne(relay, set);
  HandleOne(relay, zero);
  // Calls reach the relay in the order handled, each with its values unchanged.
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, int32_t>>{{"s1", -4}, {"", 0}}));
  EXPECT_TRUE(empty_list.has_machine_message_list());
  EXPECT_EQ(empty_list.machine_message_list().messages_size(), 0);
}

TEST(Handle, RelayFailuresOfTheThreeRequestsBecomeErrorEnvelopes) {
  auto relay = NoAsks();
  // Each operation fails in a different way: an HTTP status error, a wrapped cancellation, and a
  // bridge error with its own code.
  relay->bootstrap = [](const rt::Context&) -> rt::Result<generated::BootstrapInfo> {
    return httpError(404);
  };
  relay->machines = [](const rt::Context&) -> rt::Result<generated::MachineListSnapshot> {
    return rt::Wrap("do request", rt::ErrCanceled());
  };
  relay->messages = [](const rt::Context&, std::string_view, std::string_view,
                       int32_t) -> rt::Result<std::vector<generated::ChatMessage>> {
    return newError(CodeInvalidArgument, "limit must be non-negative");
  };
  struct Case {
    corev2::Envelope req;
    corev2::ErrorCode code;
    std::string message;
    int32_t http_status;
  };
  corev2::Envelope boot = trelm::testing::RequestEnvelope(21);
  boot.mutable_system_bootstrap_req();
  corev2::Envelope roster = trelm::testing::RequestEnvelope(22);
  roster.mutable_list_machines_req();
  corev2::Envelope messages = trelm::testing::RequestEnvelope(23);
  // The limit -1 does not matter to the fake, which fails every call; the error comes from the
  // script.
  messages.mutable_list_machine_messages_req()->set_limit(-1);
  const Case cases[] = {
      {boot, corev2::ERROR_CODE_NOT_FOUND, "Not Found", 404},
      {roster, corev2::ERROR_CODE_TRANSPORT, "relay request canceled", 0},
      {messages, corev2::ERROR_CODE_INVALID_ARGUMENT, "limit must be non-negative", 0},
  };
  // Every failure becomes an error envelope carrying the request's id, the mapped code and the
  // message; http_status is set only for the status error, 404 here, and none of the three is
  // retryable.
  for (const auto& c : cases) {
    corev2::Envelope env = HandleOne(relay, c.req);
    EXPECT_EQ(env.id(), c.req.id());
    EXPECT_EQ(env.kind(), corev2::Envelope::KIND_ERROR);
    EXPECT_EQ(env.error().code(), c.code);
    EXPECT_EQ(env.error().message(), c.message);
    EXPECT_EQ(env.error().has_http_status(), c.http_status != 0);
    EXPECT_EQ(env.error().http_status(), c.http_status);
    EXPECT_FALSE(env.error().retryable());
  }
}

}  // namespace
}  // namespace trelm::sdkcore
