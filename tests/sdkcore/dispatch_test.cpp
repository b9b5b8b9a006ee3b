// Dispatch pieces on their own: the ask sink's envelopes, error envelopes and
// the copy of an ask request.
#include "internal/sdkcore/dispatch.h"

#include <gtest/gtest.h>

#include "internal/sdkcore/errors.h"
#include "sdkcore/loop_harness.h"

namespace trelm::sdkcore {
namespace {

using namespace testing;

// A Send that keeps what it is given.
struct Recorder {
  // Every envelope handed to the Send, in call order; each is copied in, so later checks don't
  // depend on the caller's object.
  std::vector<corev2::Envelope> sent;
  // Returned from every send; the default value means success, which the tests read as a false
  // result.
  rt::Error fail;
  // The lambda captures `this`, so the Recorder must outlive any sink or service holding the Send,
  // and must not be moved after send() is called.
  Send send() {
    return [this](const corev2::Envelope& env) {
      sent.push_back(env);
      return fail;
    };
  }
};

// Only exact, case-sensitive code names map to stream error codes. Upper case, a leading space,
// empty and unknown names all become UNSPECIFIED, while the message is copied unchanged.
TEST(ProtoAskSink, StreamErrorCodesByExactText) {
  const std::pair<std::string, corev2::AskStreamErrorCode> cases[] = {
      {"machine_offline", corev2::ASK_STREAM_ERROR_CODE_MACHINE_OFFLINE},
      {"no_targets", corev2::ASK_STREAM_ERROR_CODE_NO_TARGETS},
      {"internal", corev2::ASK_STREAM_ERROR_CODE_INTERNAL},
      {"pin_denied", corev2::ASK_STREAM_ERROR_CODE_PIN_DENIED},
      {"MACHINE_OFFLINE", corev2::ASK_STREAM_ERROR_CODE_UNSPECIFIED},
      {"Pin_denied", corev2::ASK_STREAM_ERROR_CODE_UNSPECIFIED},
      {" internal", corev2::ASK_STREAM_ERROR_CODE_UNSPECIFIED},
      {"", corev2::ASK_STREAM_ERROR_CODE_UNSPECIFIED},
      {"timeout", corev2::ASK_STREAM_ERROR_CODE_UNSPECIFIED},
  };
  for (const auto& [code, want] : cases) {
    Recorder rec;
    // 77 stands in for the ask id; every envelope from this sink must carry it.
    protoAskSink sink(77, rec.send());
    frames::ErrorFrameSSE f;
    f.Type = "error";
    f.Code = code;
    f.Message = "machine is offline";
    // A successful send makes StreamError return no error.
    EXPECT_FALSE(sink.StreamError(f));
    ASSERT_EQ(rec.sent.size(), 1u);
    const corev2::Envelope& env = rec.sent[0];
    EXPECT_EQ(env.id(), 77u);
    EXPECT_EQ(env.kind(), corev2::Envelope::KIND_EVENT) << "a stream error does not end the ask";
    EXPECT_EQ(env.ask_stream_error().code(), want) << code;
    EXPECT_EQ(env.ask_stream_error().message(), "machine is offline");
  }
}

// The event type number passes through unchecked: reserved 6, out-of-range 15 and negative -3 all
// arrive as given. The payload string is copied byte for byte, empty included, and machine_id is
// set only when non-empty.
TEST(ProtoAskSink, EventCarriesTypeNumberAndPayloadUnchanged) {
  struct Case {
    int32_t type;
    std::string payload;
    std::string machine;
  };
  const Case cases[] = {
      {corev2::AGENT_EVENT_TYPE_TOKEN, R"({"text":"hé"})", "m1"},
      {6, "null", ""},   // reserved number
      {15, "", ""},      // beyond the table; payload key absent
      {-3, "[1, 2]", ""},
  };
  for (const auto& c : cases) {
    Recorder rec;
    protoAskSink sink(5, rec.send());
    frames::EventFrame f;
    f.Type = "event";
    f.EventType = c.type;
    f.Payload = c.payload;
    f.MachineID = c.machine;
    EXPECT_FALSE(sink.Event(f));
    ASSERT_EQ(rec.sent.size(), 1u);
    const corev2::Envelope& env = rec.sent[0];
    EXPECT_EQ(env.kind(), corev2::Envelope::KIND_EVENT);
    EXPECT_EQ(env.id(), 5u);
    EXPECT_EQ(env.ask_event().event_type(), c.type);
    EXPECT_EQ(env.ask_event().payload_json(), c.payload);
    // Presence matters: an empty machine id leaves the field unset rather than set to "".
    EXPECT_EQ(env.ask_event().has_machine_id(), !c.machine.empty());
    EXPECT_EQ(env.ask_event().machine_id(), c.machine);
  }
}

// Comparing serialized bytes catches any extra field or presence bit. FailurePersisted and the
// Context fields are set on the frame but are absent from `want`, so they must not appear in
// AskDone.
TEST(ProtoAskSink, DoneSetsOptionalFieldsOnlyWhenNotZero) {
  frames::DoneFrame full;
  full.Type = "done";
  full.Success = false;
  full.Text = "partial";
  full.Error = "upstream failed";
  full.UpstreamStatus = 529;
  full.Provider = "prov";
  full.Detail = "overloaded";
  full.MachineID = "m1";
  // INT32 max and a negative count (-5 below) pass through with no clamping.
  full.InputTokens = 2147483647;
  full.OutputTokens = 2;
  full.TotalTokens = 3;
  full.CacheReadTokens = 4;
  full.CacheWriteTokens = -5;
  full.CostUSD = 0.0125;
  full.CostSource = "list";
  full.Engine = "eng";
  full.Model = "mod";
  full.FailurePersisted = true;
  full.ContextUsedFraction = 0.5;
  full.ContextWindow = 1000;
  full.ContextNotice = "normal";

  Recorder rec;
  protoAskSink sink(9, rec.send());
  EXPECT_FALSE(sink.Done(full));
  // An all-zero frame checks that each optional field is set only when its value is non-zero or
  // non-empty.
  frames::DoneFrame empty;
  empty.Type = "done";
  EXPECT_FALSE(sink.Done(empty));
  ASSERT_EQ(rec.sent.size(), 2u);

  const corev2::Envelope& env = rec.sent[0];
  EXPECT_EQ(env.kind(), corev2::Envelope::KIND_DONE) << "success false still ends with done";
  corev2::AskDone want;
  want.set_success(false);
  want.set_text("partial");
  want.set_error("upstream failed");
  want.set_upstream_status(529);
  want.set_provider("prov");
  want.set_detail("overloaded");
  want.set_machine_id("m1");
  want.set_input_tokens(2147483647);
  want.set_output_tokens(2);
  want.set_total_tokens(3);
  want.set_cache_read_tokens(4);
  want.set_cache_write_tokens(-5);
  want.set_cost_usd(0.0125);
  want.set_cost_source("list");
  want.set_engine("eng");
  want.set_model("mod");
  EXPECT_EQ(env.ask_done().SerializeAsString(), want.SerializeAsString())
      << env.ask_done().DebugString();

  // Zero values leave every optional field unset.
  EXPECT_EQ(rec.sent[1].kind(), corev2::Envelope::KIND_DONE);
  // Zero bytes means nothing was serialized, not even success=false.
  EXPECT_EQ(rec.sent[1].ask_done().ByteSizeLong(), 0u) << rec.sent[1].ask_done().DebugString();
}

// The Send's error comes back unchanged, compared by value, from Event and from SendDone, which
// goes through the sink's Done.
TEST(ProtoAskSink, WriteFailureComesBack) {
  Recorder rec;
  rec.fail = rt::Error::New("write /dev/stdout: broken pipe");
  protoAskSink sink(1, rec.send());
  EXPECT_EQ(sink.Event(frames::EventFrame{}), rec.fail);
  EXPECT_EQ(SendDone(&sink, "x"), rec.fail);
}

// HTTP errors give their mapped code, reason phrase, status and retryability, even under rt::Wrap.
// 599 has no phrase, so the message is empty. Non-HTTP failures carry fixed messages, and the
// write error's own text ("broken pipe") never reaches the envelope.
TEST(SendError, BuildsErrorInfoFromTheBridgeError) {
  struct Case {
    const char* name;
    rt::Error err;
    corev2::ErrorCode code;
    std::string message;
    int http_status;  // 0: unset
    bool retryable;
  };
  const Case cases[] = {
      {"http 404", httpError(404), corev2::ERROR_CODE_NOT_FOUND, "Not Found", 404, false},
      {"http 502 wrapped", rt::Wrap("decode response", httpError(502)),
       corev2::ERROR_CODE_UNAVAILABLE, "Bad Gateway", 502, true},
      {"http 599", httpError(599), corev2::ERROR_CODE_INTERNAL, "", 599, true},
      {"bridge error", newError(CodeProtocol, "ask stream ended without a done frame"),
       corev2::ERROR_CODE_PROTOCOL, "ask stream ended without a done frame", 0, false},
      {"canceled", rt::Wrap("do request", rt::ErrCanceled()), corev2::ERROR_CODE_TRANSPORT,
       "relay request canceled", 0, false},
      {"deadline", rt::ErrDeadlineExceeded(), corev2::ERROR_CODE_DEADLINE_EXCEEDED,
       "relay request deadline exceeded", 0, true},
      {"other", rt::Error::New("write /dev/stdout: broken pipe"), corev2::ERROR_CODE_TRANSPORT,
       "relay request failed", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder rec;
    // sendError takes the id directly, so 31 must appear on the envelope without any sink.
    EXPECT_FALSE(sendError(rec.send(), 31, c.err));
    ASSERT_EQ(rec.sent.size(), 1u);
    const corev2::Envelope& env = rec.sent[0];
    EXPECT_EQ(env.id(), 31u);
    EXPECT_EQ(env.kind(), corev2::Envelope::KIND_ERROR);
    const corev2::ErrorInfo& info = env.error();
    EXPECT_EQ(info.code(), c.code);
    EXPECT_EQ(info.message(), c.message);
    // has_http_status is true exactly when the case's status is non-zero.
    EXPECT_EQ(info.has_http_status(), c.http_status != 0);
    EXPECT_EQ(info.http_status(), c.http_status);
    EXPECT_EQ(info.retryable(), c.retryable);
    EXPECT_FALSE(info.has_details_json());
  }
}

// A null envelope or a default-constructed Send both give CodeInvalidArgument with the same text,
// and nothing is written.
TEST(Handle, AbsentEnvelopeOrSenderWritesNothing) {
  Service svc = NewService(std::make_shared<FakeRelay>(nullptr));
  Recorder rec;
  corev2::Envelope env = trelm::testing::RequestEnvelope(1);
  // Both Handle calls run while the list is built, before the loop checks either result.
  for (rt::Error err : {svc.Handle(rt::Context::Background(), nullptr, rec.send()),
                        svc.Handle(rt::Context::Background(), &env, Send())}) {
    const auto* bridge = err.As<Error>();
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->Code, CodeInvalidArgument);
    EXPECT_EQ(err.Text(), "request and sender are required");
  }
  EXPECT_TRUE(rec.sent.empty());
}

// Fields are copied as they are: surrounding spaces stay, an empty attachment id is kept in place,
// and an empty pin stays empty. Each ask gets exactly one done envelope.
TEST(Handle, AskRequestIsCopiedFromTheEnvelopeUntrimmed) {
  auto relay = std::make_shared<FakeRelay>(
      [](const rt::Context&, const AskRequest&, AskSink* sink) { return SendDone(sink, "ok"); });
  Service svc = NewService(relay);

  corev2::Envelope full = trelm::testing::RequestEnvelope(1);
  auto* ask = full.mutable_ask_machine_req();
  ask->set_machine_id(" m1 ");
  ask->set_prompt(" hello ");
  auto* o = ask->mutable_options();
  o->set_pin("1234");
  o->set_session("s");
  o->add_attachment_ids("a1");
  o->add_attachment_ids("");
  o->set_engine("e");
  o->set_working_dir("/w");
  o->set_project_root_id("p");
  o->set_model("mo");
  corev2::Envelope bare = trelm::testing::RequestEnvelope(2);
  bare.mutable_ask_machine_req()->set_machine_id("m2");
  bare.mutable_ask_machine_req()->mutable_options()->set_pin("");

  Recorder rec;
  EXPECT_FALSE(svc.Handle(rt::Context::Background(), &full, rec.send()));
  EXPECT_FALSE(svc.Handle(rt::Context::Background(), &bare, rec.send()));
  // Requests as the relay received them, in call order.
  auto reqs = relay->requests();
  ASSERT_EQ(reqs.size(), 2u);
  const AskRequest& r = reqs[0];
  EXPECT_EQ(r.MachineID, " m1 ");
  EXPECT_EQ(r.Prompt, " hello ");
  EXPECT_EQ(r.Pin, "1234");
  EXPECT_EQ(r.Session, "s");
  EXPECT_EQ(r.AttachmentIDs, (std::vector<std::string>{"a1", ""}));
  EXPECT_EQ(r.Engine, "e");
  EXPECT_EQ(r.WorkingDir, "/w");
  EXPECT_EQ(r.ProjectRootID, "p");
  EXPECT_EQ(r.Model, "mo");
  EXPECT_EQ(reqs[1].MachineID, "m2");
  EXPECT_EQ(reqs[1].Pin, "");
  EXPECT_TRUE(reqs[1].AttachmentIDs.empty());
  ASSERT_EQ(rec.sent.size(), 2u);
  EXPECT_EQ(rec.sent[0].kind(), corev2::Envelope::KIND_DONE);
}

// Envelopes written before a failure stay sent: the event and the stream error (both KIND_EVENT)
// come first. The relay's returned error then becomes exactly one KIND_ERROR envelope, and Handle
// returns no error because that write succeeded.
TEST(Handle, AskFailureAfterEventsEndsWithOneErrorEnvelope) {
  auto relay = std::make_shared<FakeRelay>([](const rt::Context&, const AskRequest&,
                                              AskSink* sink) -> rt::Error {
    frames::ErrorFrameSSE se;
    se.Code = "no_targets";
    // Each sink write's failure is returned at once, so after a failed event the stream error is
    // never attempted.
    if (rt::Error e = sink->Event(frames::EventFrame{})) return e;
    if (rt::Error e = sink->StreamError(se)) return e;
    return newError(CodeProtocol, "ask stream ended without a done frame");
  });
  Service svc = NewService(relay);
  corev2::Envelope env = trelm::testing::RequestEnvelope(4);
  env.mutable_ask_machine_req()->set_machine_id("m");
  Recorder rec;
  EXPECT_FALSE(svc.Handle(rt::Context::Background(), &env, rec.send()));
  ASSERT_EQ(rec.sent.size(), 3u);
  EXPECT_EQ(rec.sent[0].kind(), corev2::Envelope::KIND_EVENT);
  EXPECT_EQ(rec.sent[1].kind(), corev2::Envelope::KIND_EVENT);
  EXPECT_EQ(rec.sent[2].kind(), corev2::Envelope::KIND_ERROR);
  EXPECT_EQ(rec.sent[2].error().code(), corev2::ERROR_CODE_PROTOCOL);
  EXPECT_EQ(rec.sent[2].error().message(), "ask stream ended without a done frame");

  // A failed event write makes the ask fail with it; the error envelope is
  // tried next and only its result is returned.
  Recorder failing;
  failing.fail = rt::Error::New("write /dev/stdout: broken pipe");
  // The failed event write is classified as a plain failure, and the error envelope's own failed
  // write is what Handle returns.
  EXPECT_EQ(svc.Handle(rt::Context::Background(), &env, failing.send()), failing.fail);
  // The Recorder keeps envelopes even when it reports failure: the event, then the error envelope.
  ASSERT_EQ(failing.sent.size(), 2u);
  // A write failure is neither canceled nor deadline, so it gets the generic message.
  EXPECT_EQ(failing.sent[1].error().message(), "relay request failed");
}

}  // namespace
}  // namespace trelm::sdkcore
