// Bootstrap, roster and messages end to end: the raw request the daemon
// receives, the envelope the client reads, and daemon failures as error
// envelopes.
#include <gtest/gtest.h>

#include <set>

#include "support/bridge.h"
#include "support/envelopes.h"

namespace trelm::testing {
namespace {

// Sends one request to a fresh bridge and returns the answer.
corev2::Envelope RoundTrip(StubDaemon& stub, const corev2::Envelope& req) {
  Bridge b(StubEnv(stub));
  EXPECT_TRUE(b.Send(req));
  auto env = b.Next();
  EXPECT_TRUE(env);
  EXPECT_EQ(b.Finish(), 0);
  return env ? *env : corev2::Envelope();
}

TEST(BridgeRelay, Bootstrap) {
  StubDaemon stub;
  stub.On("GET", "/api/bootstrap",
          JSONReply(200, R"({"bundle_id":"dev.trelm","capabilities":["ask","roster"],"version":"",)"
                         R"("web_contract":{"current":2,"min_client":1,"max_client":3},"update":{"phase":"ready"}})"));
  corev2::Envelope env = RoundTrip(stub, BootstrapRequest(11));
  EXPECT_EQ(env.id(), 11u);
  EXPECT_EQ(env.kind(), corev2::Envelope::KIND_RESPONSE);
  const auto& r = env.system_bootstrap_resp();
  EXPECT_TRUE(r.has_version());
  EXPECT_EQ(r.version(), "");
  EXPECT_EQ(r.bundle_id(), "dev.trelm");
  EXPECT_EQ(r.web_contract().current(), 2);
  EXPECT_EQ(r.web_contract().min_client(), 1);
  EXPECT_EQ(r.web_contract().max_client(), 3);
  EXPECT_EQ(std::vector<std::string>(r.capabilities().begin(), r.capabilities().end()),
            (std::vector<std::string>{"ask", "roster"}));
  ASSERT_TRUE(r.has_update());
  EXPECT_EQ(r.update().phase(), "ready");
  EXPECT_FALSE(r.update().has_new_version());

  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/api/bootstrap");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer tok");
}

TEST(BridgeRelay, Roster) {
  StubDaemon stub;
  stub.On("GET", "/api/admin/machines/snapshot",
          JSONReply(200, R"({"epoch":"e7","sequence":9,"machines":[)"
                         R"({"machine_id":"m1","display_name":"One","portable_name":"one","fleet_id":"f",)"
                         R"("connected":true,"requires_pin":false,"last_seen_at":"t","unread":2,"cpu_percent":0,)"
                         R"("virtual":false,"offline_reason":"x"},)"
                         R"({"machine_id":"m2","display_name":"Two","portable_name":"two","fleet_id":"f",)"
                         R"("connected":false,"requires_pin":true,"last_seen_at":"u","unread":0}]})"));
  corev2::Envelope env = RoundTrip(stub, MachinesRequest(12));
  EXPECT_EQ(env.kind(), corev2::Envelope::KIND_RESPONSE);
  const auto& r = env.machine_roster_snapshot();
  EXPECT_EQ(r.epoch(), "e7");
  EXPECT_EQ(r.sequence(), 9);
  ASSERT_EQ(r.machines_size(), 2);
  EXPECT_EQ(r.machines(0).machine_id(), "m1");
  EXPECT_EQ(r.machines(0).unread(), 2);
  EXPECT_TRUE(r.machines(0).has_cpu_percent());
  EXPECT_EQ(r.machines(0).cpu_percent(), 0);
  EXPECT_TRUE(r.machines(0).has_virtual_());
  EXPECT_TRUE(r.machines(1).requires_pin());
  EXPECT_FALSE(r.machines(1).has_cpu_percent());

  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/api/admin/machines/snapshot");
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer tok");
}

// A short request that finds nothing else running is served on the thread
// that reads the input, which still reads it meanwhile: what arrives while
// the daemon holds that request is served beside it, and the end of the
// input waits for it.
TEST(BridgeRelay, TheInputIsReadWhileARequestIsHeld) {
  StubDaemon stub;
  auto gate = stub.NewGate();
  Reply held = JSONReply(200, R"({"epoch":"e","sequence":1,"machines":[]})");
  held.gate = gate;
  stub.On("GET", "/api/admin/machines/snapshot", held);
  stub.On("GET", "/api/bootstrap",
          JSONReply(200, R"({"bundle_id":"b","capabilities":[],"version":"1",)"
                         R"("web_contract":{"current":2,"min_client":1,"max_client":3},"update":{"phase":"ready"}})"));
  Bridge b(StubEnv(stub));
  ASSERT_TRUE(b.Send(MachinesRequest(1)));
  ASSERT_TRUE(stub.WaitRequests(1, kWait));
  ASSERT_TRUE(b.Send(BootstrapRequest(2)));
  auto first = b.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id(), 2u);
  ASSERT_TRUE(b.Send(MachinesRequest(1)));  // the held one's id: still in flight
  auto dup = b.Next();
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->id(), 1u);
  EXPECT_EQ(dup->kind(), corev2::Envelope::KIND_ERROR);
  ASSERT_TRUE(b.Send(MachinesRequest(3)));
  ASSERT_TRUE(stub.WaitRequests(3, kWait));
  b.proc().CloseStdin();
  gate->Open();
  std::set<uint64_t> ids;
  for (int i = 0; i < 2; ++i) {
    auto env = b.Next();
    ASSERT_TRUE(env);
    EXPECT_EQ(env->kind(), corev2::Envelope::KIND_RESPONSE);
    ids.insert(env->id());
  }
  EXPECT_EQ(ids, (std::set<uint64_t>{1, 3}));
  EXPECT_EQ(b.Finish(), 0);
}

// Input that cannot be decoded, arriving while a request is held, ends the
// run at once: the held request is cancelled, not waited for.
TEST(BridgeRelay, UndecodableInputWhileARequestIsHeldEndsTheRun) {
  StubDaemon stub;
  Reply held = JSONReply(200, R"({"epoch":"e","sequence":1,"machines":[]})");
  held.gate = stub.NewGate();  // opened only when the stub stops
  stub.On("GET", "/api/admin/machines/snapshot", held);
  Bridge b(StubEnv(stub));
  ASSERT_TRUE(b.Send(MachinesRequest(1)));
  ASSERT_TRUE(stub.WaitRequests(1, kWait));
  ASSERT_TRUE(b.proc().Write(Frame("\xff\xff")));
  EXPECT_EQ(b.proc().Wait(kWait), 1);
  EXPECT_EQ(b.proc().Stderr(), "could not decode v2 envelope\n");
}

TEST(BridgeRelay, Messages) {
  StubDaemon stub;
  stub.On("GET", "/api/admin/machines/%20m%201%20/messages",
          JSONReply(200, R"([{"id":"c1","seq":1,"author_kind":"user","author_id":"u","role":"user",)"
                         R"("content":"hi","created_at":100,"attachments":[{"id":"a","url":"/a","name":"a.png",)"
                         R"("mimeType":"image/png","sizeBytes":5,"type":"image"}]},)"
                         R"({"id":"c2","seq":2,"author_kind":"agent","author_id":"m","role":"assistant",)"
                         R"("content":"yo","created_at":101,"tool_call_id":"t","event_type":4,"attachments":null}])"));
  corev2::Envelope req = MessagesRequest(13, " m 1 ");
  req.mutable_list_machine_messages_req()->set_session("s/1");
  req.mutable_list_machine_messages_req()->set_limit(5);
  corev2::Envelope env = RoundTrip(stub, req);
  EXPECT_EQ(env.kind(), corev2::Envelope::KIND_RESPONSE);
  const auto& list = env.machine_message_list();
  ASSERT_EQ(list.messages_size(), 2);
  EXPECT_EQ(list.messages(0).content(), "hi");
  ASSERT_EQ(list.messages(0).attachments_size(), 1);
  EXPECT_EQ(list.messages(0).attachments(0).mime_type(), "image/png");
  EXPECT_EQ(list.messages(0).attachments(0).size_bytes(), 5);
  EXPECT_FALSE(list.messages(0).has_tool_call_id());
  EXPECT_EQ(list.messages(1).tool_call_id(), "t");
  EXPECT_EQ(list.messages(1).event_type(), 4);
  EXPECT_EQ(list.messages(1).attachments_size(), 0);

  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, "/api/admin/machines/%20m%201%20/messages?limit=5&session=s%2F1");
}

TEST(BridgeRelay, MessagesRefusedBeforeSending) {
  StubDaemon stub;
  Bridge b(StubEnv(stub));
  corev2::Envelope negative = MessagesRequest(2, "m");
  negative.mutable_list_machine_messages_req()->set_limit(-1);
  corev2::Envelope both = MessagesRequest(3, "");
  both.mutable_list_machine_messages_req()->set_limit(-1);
  ASSERT_TRUE(b.Send(MessagesRequest(1, "   ")));
  ASSERT_TRUE(b.Send(negative));
  ASSERT_TRUE(b.Send(both));
  auto got = ErrorLinesById(b, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], "ERROR_CODE_INVALID_ARGUMENT machine_id is required -");
  EXPECT_EQ(got[2], "ERROR_CODE_INVALID_ARGUMENT limit must be non-negative -");
  EXPECT_EQ(got[3], "ERROR_CODE_INVALID_ARGUMENT machine_id is required -");
  EXPECT_EQ(b.Finish(), 0);
  EXPECT_TRUE(stub.requests().empty());
}

TEST(BridgeRelay, DaemonErrorsBecomeErrorEnvelopes) {
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"502 plain text", Reply{502, {{"Content-Type", "text/plain"}}, "upstream down", nullptr, nullptr},
       "ERROR_CODE_UNAVAILABLE Bad Gateway 502 retryable"},
      {"404 problem titled otherwise",
       Reply{404, {{"Content-Type", "application/problem+json"}}, R"({"status":404,"title":"No such roster"})", nullptr,
             nullptr},
       "ERROR_CODE_NOT_FOUND Not Found 404"},
      {"401 without body", Reply{401, {}, "", nullptr, nullptr}, "ERROR_CODE_UNAUTHENTICATED Unauthorized 401"},
      {"429", Reply{429, {{"Content-Type", "text/html"}}, "<p>slow down</p>", nullptr, nullptr},
       "ERROR_CODE_RATE_LIMITED Too Many Requests 429 retryable"},
      // The problem media type is matched case-sensitively: a lower-case one is
      // decoded as problem details (and this body fails to decode), an
      // upper-case one is not problem details and is rewritten.
      {"problem type with undecodable body",
       Reply{409, {{"Content-Type", "application/problem+json; charset=utf-8"}}, "not json", nullptr, nullptr},
       "ERROR_CODE_TRANSPORT relay request failed -"},
      {"upper-case problem type is rewritten",
       Reply{409, {{"Content-Type", "APPLICATION/PROBLEM+JSON"}}, "not json", nullptr, nullptr},
       "ERROR_CODE_CONFLICT Conflict 409"},
      {"success that does not decode", JSONReply(200, R"({"epoch":5})"), "ERROR_CODE_TRANSPORT relay request failed -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StubDaemon stub;
    stub.On("GET", "/api/admin/machines/snapshot", c.reply);
    corev2::Envelope env = RoundTrip(stub, MachinesRequest(21));
    EXPECT_EQ(env.id(), 21u);
    EXPECT_EQ(ErrorLine(env), c.want);
  }
}

TEST(BridgeRelay, RedirectIsAnAnswerNotFollowed) {
  StubDaemon stub;
  stub.On("GET", "/api/bootstrap", Reply{302, {{"Location", "http://127.0.0.1:1/steal"}}, "", nullptr, nullptr});
  corev2::Envelope env = RoundTrip(stub, BootstrapRequest(1));
  EXPECT_EQ(ErrorLine(env), "ERROR_CODE_TRANSPORT relay request failed -");
  EXPECT_EQ(stub.requests().size(), 1u);
}

}  // namespace
}  // namespace trelm::testing
