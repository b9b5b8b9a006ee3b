// The service loop fed with byte streams: what it writes and how it ends.
#include "internal/sdkcore/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "internal/sdkcore/errors.h"
#include "sdkcore/loop_harness.h"

namespace trelm::sdkcore {
namespace {

using namespace testing;
using trelm::testing::Frame;
using trelm::testing::FrameEnvelopes;
using trelm::testing::RequestEnvelope;
using trelm::testing::Varint;

constexpr size_t kLimit = 4194304;

corev2::Envelope Ask(uint64_t id, const std::string& prompt = "hi") {
  corev2::Envelope env = RequestEnvelope(id);
  env.mutable_ask_machine_req()->set_machine_id("m1");
  env.mutable_ask_machine_req()->set_prompt(prompt);
  return env;
}

// Answers every ask at once with a done frame holding the prompt.
FakeRelay::AskFn Echo() {
  return [](const rt::Context&, const AskRequest& req, AskSink* sink) {
    return SendDone(sink, req.Prompt);
  };
}

// Holds every ask until `gate` opens (then done) or the context ends (then
// the context's error, as the daemon call would fail).
FakeRelay::AskFn Blocking(Gate& gate) {
  return [&gate](const rt::Context& ctx, const AskRequest& req, AskSink* sink) {
    if (!gate.Wait(ctx)) return rt::Wrap("ask request failed", ctx.Err());
    return SendDone(sink, req.Prompt);
  };
}

// Answers the ask whose prompt is "first" at once; any other streams
// `events` events of 16 KB each, counting in `sent` those handed over, then
// a done frame.
FakeRelay::AskFn Streaming(int events, std::atomic<int>& sent) {
  return [events, &sent](const rt::Context&, const AskRequest& req, AskSink* sink) -> rt::Error {
    if (req.Prompt == "first") return SendDone(sink, "first");
    const std::string payload = "\"" + std::string(16 * 1024, 'x') + "\"";
    for (int i = 0; i < events; ++i) {
      frames::EventFrame ev;
      ev.Type = "event";
      ev.EventType = i + 1;
      ev.Payload = payload;
      if (rt::Error err = sink->Event(ev)) return err;
      sent.fetch_add(1);
    }
    return SendDone(sink, "end");
  };
}

struct Served {
  rt::Error err;
  trelm::testing::Unframed out;
};

// Runs the loop over `input` to its end.
Served Serve(FakeRelay::AskFn ask, std::string input) {
  Service svc = NewService(std::make_shared<FakeRelay>(std::move(ask)));
  MemReader in(std::move(input), 7);  // small reads: frames cross read boundaries
  Collector out;
  rt::Error err = svc.Run(rt::Context::Background(), in, out);
  return {err, out.Output()};
}

const corev2::ErrorInfo* ErrorOf(const corev2::Envelope& env) {
  EXPECT_EQ(env.kind(), corev2::Envelope::KIND_ERROR);
  EXPECT_TRUE(env.has_error());
  return &env.error();
}

// A loop running on its own thread over a pipe.
class RunningLoop {
 public:
  explicit RunningLoop(FakeRelay::AskFn ask, int fail_from = -1)
      : relay_(std::make_shared<FakeRelay>(std::move(ask))), out_(fail_from) {
    auto ctx = rt::WithCancel(rt::Context::Background());
    ctx_ = ctx.first;
    cancel_ = ctx.second;
    result_ = std::async(std::launch::async, [this] {
      return NewService(relay_).Run(ctx_, pipe_.reader(), out_);
    });
  }
  ~RunningLoop() {
    pipe_.Close();
    cancel_();
  }

  FakeRelay& relay() { return *relay_; }
  Collector& out() { return out_; }
  Pipe& pipe() { return pipe_; }
  void Send(const std::vector<corev2::Envelope>& envs) { pipe_.Write(FrameEnvelopes(envs)); }
  void Cancel() { cancel_(); }
  bool Ended(std::chrono::milliseconds within) {
    return result_.wait_for(within) == std::future_status::ready;
  }
  rt::Error Result() {
    EXPECT_TRUE(Ended(kPatience)) << "the loop did not end";
    return result_.get();
  }

 private:
  std::shared_ptr<FakeRelay> relay_;
  Collector out_;
  Pipe pipe_;
  rt::Context ctx_ = rt::Context::Background();
  rt::CancelFunc cancel_;
  std::future<rt::Error> result_;
};

TEST(ServiceLoop, RequestsThatFailTheirChecksGetOneErrorEnvelope) {
  struct Case {
    const char* name;
    std::string input;
    uint64_t id;
    corev2::ErrorCode code;
    std::string message;
  };
  corev2::Envelope zero_response;
  zero_response.set_kind(corev2::Envelope::KIND_RESPONSE);
  corev2::Envelope response = Ask(5);
  response.set_kind(corev2::Envelope::KIND_RESPONSE);
  corev2::Envelope unspecified = Ask(6);
  unspecified.set_kind(corev2::Envelope::KIND_UNSPECIFIED);
  corev2::Envelope bridge_payload = RequestEnvelope(7);
  bridge_payload.mutable_ask_done()->set_success(true);
  corev2::Envelope error_payload = RequestEnvelope(8);
  error_payload.mutable_error();
  const Case cases[] = {
      {"zero-length frame", Varint(0), 0, corev2::ERROR_CODE_PROTOCOL,
       "request id must be non-zero"},
      {"id 0 checked before kind", FrameEnvelopes({zero_response}), 0,
       corev2::ERROR_CODE_PROTOCOL, "request id must be non-zero"},
      {"response kind", FrameEnvelopes({response}), 5, corev2::ERROR_CODE_UNSUPPORTED,
       "only v2 request envelopes are accepted"},
      {"unspecified kind", FrameEnvelopes({unspecified}), 6, corev2::ERROR_CODE_UNSUPPORTED,
       "only v2 request envelopes are accepted"},
      {"payload only the bridge writes", FrameEnvelopes({bridge_payload}), 7,
       corev2::ERROR_CODE_UNSUPPORTED, "unsupported v2 request payload ask_done"},
      {"error payload", FrameEnvelopes({error_payload}), 8, corev2::ERROR_CODE_UNSUPPORTED,
       "unsupported v2 request payload error"},
      {"no payload", FrameEnvelopes({RequestEnvelope(9)}), 9, corev2::ERROR_CODE_UNSUPPORTED,
       "unsupported v2 request payload <none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRelay::AskFn never = [](const rt::Context&, const AskRequest&, AskSink*) {
      ADD_FAILURE() << "the relay was called";
      return rt::Error();
    };
    Served s = Serve(never, c.input);
    EXPECT_FALSE(s.err) << s.err.Text();
    ASSERT_EQ(s.out.envelopes.size(), 1u);
    EXPECT_EQ(s.out.truncated_tail, 0u);
    const corev2::Envelope& env = s.out.envelopes[0];
    EXPECT_EQ(env.id(), c.id);
    const corev2::ErrorInfo* info = ErrorOf(env);
    EXPECT_EQ(info->code(), c.code);
    EXPECT_EQ(info->message(), c.message);
    EXPECT_FALSE(info->retryable());
    EXPECT_FALSE(info->has_http_status());
    EXPECT_FALSE(info->has_details_json());
  }
}

TEST(ServiceLoop, SeveralIdZeroRequestsAreNeverDuplicates) {
  Gate gate;
  RunningLoop loop(Blocking(gate));
  loop.Send({RequestEnvelope(0), Ask(0), RequestEnvelope(0)});
  ASSERT_TRUE(loop.out().WaitEnvelopes(3));
  for (const auto& env : loop.out().Output().envelopes) {
    EXPECT_EQ(env.id(), 0u);
    EXPECT_EQ(ErrorOf(env)->message(), "request id must be non-zero");
  }
  loop.pipe().Close();
  EXPECT_FALSE(loop.Result());
  EXPECT_EQ(loop.relay().started(), 0);
}

TEST(ServiceLoop, EmptyPayloadMemberIsDispatchedToTheRelay) {
  corev2::Envelope env = RequestEnvelope(3);
  env.mutable_ask_machine_req();
  Served s = Serve(
      [](const rt::Context&, const AskRequest& req, AskSink*) {
        EXPECT_EQ(req.MachineID, "");
        EXPECT_EQ(req.Prompt, "");
        return newError(CodeInvalidArgument, std::string(MsgMachineIDRequired));
      },
      FrameEnvelopes({env}));
  EXPECT_FALSE(s.err);
  ASSERT_EQ(s.out.envelopes.size(), 1u);
  EXPECT_EQ(s.out.envelopes[0].id(), 3u);
  EXPECT_EQ(ErrorOf(s.out.envelopes[0])->code(), corev2::ERROR_CODE_INVALID_ARGUMENT);
  EXPECT_EQ(s.out.envelopes[0].error().message(), "machine_id is required");
}

TEST(ServiceLoop, DuplicateIdIsRefusedAtOnceWhileTheFirstRequestRuns) {
  Gate gate;
  RunningLoop loop(Blocking(gate));
  loop.Send({Ask(42, "first")});
  ASSERT_TRUE(loop.relay().WaitStarted(1));
  loop.Send({Ask(42, "second")});
  ASSERT_TRUE(loop.out().WaitEnvelopes(1));
  auto out = loop.out().Output();
  ASSERT_EQ(out.envelopes.size(), 1u);
  EXPECT_EQ(out.envelopes[0].id(), 42u);
  EXPECT_EQ(ErrorOf(out.envelopes[0])->code(), corev2::ERROR_CODE_CONFLICT);
  EXPECT_EQ(out.envelopes[0].error().message(), "request id is already in flight");

  gate.Open();
  ASSERT_TRUE(loop.out().WaitEnvelopes(2));
  out = loop.out().Output();
  EXPECT_EQ(out.envelopes[1].id(), 42u);
  EXPECT_EQ(out.envelopes[1].kind(), corev2::Envelope::KIND_DONE);
  EXPECT_EQ(out.envelopes[1].ask_done().text(), "first");
  EXPECT_EQ(loop.relay().started(), 1);

  // Once the first request has finished, its id is free again (the id
  // leaves the set just after the last envelope is written).
  std::this_thread::sleep_for(200ms);
  loop.Send({Ask(42, "third")});
  loop.pipe().Close();
  EXPECT_FALSE(loop.Result());
  out = loop.out().Output();
  ASSERT_EQ(out.envelopes.size(), 3u);
  EXPECT_EQ(out.envelopes[2].ask_done().text(), "third");
}

TEST(ServiceLoop, SeventeenthRequestIsNotReadUntilASlotFrees) {
  Gate gate;
  std::atomic<bool> release_one{false};
  RunningLoop loop([&](const rt::Context& ctx, const AskRequest& req, AskSink* sink) {
    if (req.Prompt == "quick") return SendDone(sink, req.Prompt);
    if (req.Prompt == "first") {
      while (!release_one.load()) std::this_thread::sleep_for(1ms);
      return SendDone(sink, req.Prompt);
    }
    return Blocking(gate)(ctx, req, sink);
  });
  std::vector<corev2::Envelope> envs = {Ask(1, "first")};
  for (uint64_t id = 2; id <= kWorkerSlots; ++id) envs.push_back(Ask(id, "slow"));
  // The 17th is read and waits for a slot; the reader reads nothing more
  // meanwhile: were it read, the duplicate of id 2 would be refused at once.
  envs.push_back(Ask(17, "quick"));
  envs.push_back(Ask(2, "quick"));
  loop.Send(envs);
  ASSERT_TRUE(loop.relay().WaitStarted(kWorkerSlots));

  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(loop.out().Output().envelopes.size(), 0u);
  EXPECT_EQ(loop.relay().started(), kWorkerSlots);

  release_one = true;  // frees the slot of id 1
  ASSERT_TRUE(loop.out().WaitEnvelopes(3));
  auto out = loop.out().Output().envelopes;
  EXPECT_EQ(out[0].id(), 1u);
  EXPECT_EQ(out[0].kind(), corev2::Envelope::KIND_DONE);
  // The 17th runs in the freed slot while the reader refuses the duplicate.
  std::map<uint64_t, corev2::Envelope> rest = {{out[1].id(), out[1]}, {out[2].id(), out[2]}};
  EXPECT_EQ(rest[17].ask_done().text(), "quick");
  EXPECT_EQ(rest[2].error().code(), corev2::ERROR_CODE_CONFLICT);

  gate.Open();
  loop.pipe().Close();
  EXPECT_FALSE(loop.Result());
  EXPECT_EQ(loop.out().Output().envelopes.size(), 3u + kWorkerSlots - 1);
}

TEST(ServiceLoop, EndOfInputWaitsForEveryRunningRequest) {
  Gate gate;
  RunningLoop loop([&](const rt::Context& ctx, const AskRequest& req, AskSink* sink) {
    frames::EventFrame ev;
    ev.EventType = corev2::AGENT_EVENT_TYPE_TOKEN;
    ev.Payload = "\"" + req.Prompt + "\"";
    if (rt::Error e = sink->Event(ev)) return e;
    if (!gate.Wait(ctx)) return ctx.Err();
    return SendDone(sink, req.Prompt);
  });
  loop.Send({Ask(1, "a"), Ask(2, "b"), Ask(3, "c")});
  ASSERT_TRUE(loop.relay().WaitStarted(3));
  loop.pipe().Close();
  EXPECT_FALSE(loop.Ended(50ms)) << "returned with requests running";
  gate.Open();
  EXPECT_FALSE(loop.Result());
  auto out = loop.out().Output();
  EXPECT_EQ(out.truncated_tail, 0u);
  ASSERT_EQ(out.envelopes.size(), 6u);
  std::map<uint64_t, std::vector<corev2::Envelope::Kind>> kinds;
  for (const auto& env : out.envelopes) kinds[env.id()].push_back(env.kind());
  for (uint64_t id : {1, 2, 3}) {
    EXPECT_EQ(kinds[id], (std::vector<corev2::Envelope::Kind>{corev2::Envelope::KIND_EVENT,
                                                               corev2::Envelope::KIND_DONE}))
        << id;
  }
}

TEST(ServiceLoop, UndecodableInputCancelsRunningRequestsAndFails) {
  const std::string ask = Ask(1).SerializeAsString();
  struct Case {
    const char* name;
    std::string tail;  // after one blocking ask
    std::string cause;
  };
  const Case cases[] = {
      {"end inside the length", "\x85", "unexpected EOF"},
      {"end inside a long length", "\x80\x80\x80", "unexpected EOF"},
      {"end inside the envelope", Varint(ask.size()) + ask.substr(0, 3), "unexpected EOF"},
      {"length over the limit", Varint(kLimit + 1),
       "envelope of 4194305 bytes exceeds the limit of 4194304"},
      {"length of eleven bytes", std::string(10, '\xff') + "\x01", "varint overflows"},
      {"tenth length byte too big", std::string(9, '\xff') + "\x02", "varint overflows"},
      {"malformed wire data", Frame("\x0a\x05" "ab"), "cannot parse invalid wire-format data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;  // never opened: the ask ends only by cancellation
    RunningLoop loop(Blocking(gate));
    loop.Send({Ask(1)});
    ASSERT_TRUE(loop.relay().WaitStarted(1));
    loop.pipe().Write(c.tail);
    loop.pipe().Close();
    rt::Error err = loop.Result();
    EXPECT_EQ(err.Text(), "could not decode v2 envelope");
    const auto* bridge = err.As<Error>();
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->Code, CodeProtocol);
    EXPECT_NE(err.Unwrap().Text().find(c.cause), std::string::npos) << err.Unwrap().Text();
    // The running ask was cancelled and still wrote its error envelope.
    auto out = loop.out().Output().envelopes;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(ErrorOf(out[0])->message(), "relay request canceled");
  }
}

TEST(ServiceLoop, EnvelopeLimitIsFourMebibytes) {
  for (size_t size : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(size);
    // An ask whose prompt fills the envelope to `size` bytes.
    corev2::Envelope env = Ask(9, std::string(size, 'p'));  // too long by its other bytes
    std::string prompt(2 * size - env.ByteSizeLong(), 'p');
    env.mutable_ask_machine_req()->set_prompt(prompt);
    ASSERT_EQ(env.ByteSizeLong(), size);

    int asks = 0;
    Served s = Serve(
        [&](const rt::Context&, const AskRequest& req, AskSink* sink) {
          ++asks;
          return SendDone(sink, std::to_string(req.Prompt.size()));
        },
        FrameEnvelopes({env}));
    if (size == kLimit) {
      EXPECT_FALSE(s.err) << s.err.Text();
      ASSERT_EQ(s.out.envelopes.size(), 1u);
      EXPECT_EQ(s.out.envelopes[0].ask_done().text(), std::to_string(prompt.size()));
    } else {
      EXPECT_EQ(s.err.Text(), "could not decode v2 envelope");
      EXPECT_TRUE(s.out.envelopes.empty());
      EXPECT_EQ(asks, 0);
    }
  }
}

// While another answer is being written, a finished request's answer waits
// in the output queue, and its id stays in flight until that answer is out:
// a duplicate sent meanwhile is refused, the same id sent after the refusal
// is served.
TEST(ServiceLoop, AnIdStaysInFlightUntilItsQueuedAnswerIsWritten) {
  RunningLoop loop(Echo());
  loop.out().Hold();
  loop.Send({Ask(1)});
  ASSERT_TRUE(loop.out().WaitHolding());  // the answer to 1 is being written
  loop.Send({Ask(2)});
  ASSERT_TRUE(loop.relay().WaitStarted(2));
  std::this_thread::sleep_for(50ms);  // its worker has queued the answer and gone
  loop.Send({Ask(2, "duplicate")});
  std::this_thread::sleep_for(50ms);
  loop.out().Release();
  ASSERT_TRUE(loop.out().WaitEnvelopes(3));
  loop.Send({Ask(2, "again")});
  ASSERT_TRUE(loop.out().WaitEnvelopes(4));
  loop.pipe().Close();
  EXPECT_FALSE(loop.Result());

  auto out = loop.out().Output().envelopes;
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].id(), 1u);
  EXPECT_EQ(out[0].kind(), corev2::Envelope::KIND_DONE);
  EXPECT_EQ(out[1].id(), 2u);
  EXPECT_EQ(out[1].ask_done().text(), "hi");
  EXPECT_EQ(out[2].id(), 2u);
  EXPECT_EQ(ErrorOf(out[2])->message(), "request id is already in flight");
  EXPECT_EQ(out[3].id(), 2u);
  EXPECT_EQ(out[3].ask_done().text(), "again");
}

// A queued answer that cannot be written fails the run as a worker's own
// failed write does.
TEST(ServiceLoop, AQueuedAnswerThatCannotBeWrittenFailsTheRun) {
  RunningLoop loop(Echo(), /*fail_from=*/1);
  loop.out().Hold();
  loop.Send({Ask(1)});
  ASSERT_TRUE(loop.out().WaitHolding());
  loop.Send({Ask(2)});
  ASSERT_TRUE(loop.relay().WaitStarted(2));
  std::this_thread::sleep_for(50ms);  // its answer waits in the queue
  loop.out().Release();
  ASSERT_TRUE(loop.out().WaitFailure());
  loop.pipe().Close();
  EXPECT_EQ(loop.Result().Text(), Collector::FailureText());
  auto out = loop.out().Output().envelopes;
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id(), 1u);
}

// Once a write has failed, no later frame is written and a streaming ask
// learns of it at its next frame, also when its frames wait in the queue
// behind the write that failed.
TEST(ServiceLoop, AFailedWriteStopsAStreamingAsk) {
  constexpr int kEvents = 200;
  std::atomic<int> sent{0};
  RunningLoop loop(Streaming(kEvents, sent), /*fail_from=*/0);
  loop.out().Hold();
  loop.Send({Ask(1, "first")});
  ASSERT_TRUE(loop.out().WaitHolding());  // the answer to 1 is being written
  loop.Send({Ask(2, "stream")});
  ASSERT_TRUE(loop.relay().WaitStarted(2));
  std::this_thread::sleep_for(100ms);  // its events fill the queue
  loop.out().Release();                // and the write ahead of them fails
  ASSERT_TRUE(loop.out().WaitFailure());
  loop.pipe().Close();
  EXPECT_EQ(loop.Result().Text(), Collector::FailureText());
  EXPECT_LT(sent.load(), kEvents) << "the ask streamed on after the output failed";
  EXPECT_EQ(loop.out().Writes(), 1) << "frames were written after the failed one";
  EXPECT_TRUE(loop.out().Output().envelopes.empty());
}

// A client that stops reading holds an ask back: its events queue only up to
// a bound while the output is blocked, then the ask waits; nothing is lost.
TEST(ServiceLoop, AStalledOutputHoldsAStreamingAskBack) {
  constexpr int kEvents = 200;
  std::atomic<int> sent{0};
  RunningLoop loop(Streaming(kEvents, sent));
  loop.out().Hold();
  loop.Send({Ask(1, "first")});
  ASSERT_TRUE(loop.out().WaitHolding());  // the answer to 1 is being written
  loop.Send({Ask(2, "stream")});
  // Wait until the streaming ask stops getting further.
  int seen = -1;
  for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < kPatience;) {
    const int now = sent.load();
    if (now == seen) break;
    seen = now;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(seen, 0) << "the ask waited for the answer being written";
  EXPECT_LT(seen, kEvents / 2) << "the events were queued without bound";

  loop.out().Release();
  ASSERT_TRUE(loop.out().WaitEnvelopes(kEvents + 2));
  loop.pipe().Close();
  EXPECT_FALSE(loop.Result());
  auto out = loop.out().Output().envelopes;
  ASSERT_EQ(out.size(), static_cast<size_t>(kEvents + 2));
  EXPECT_EQ(out[0].id(), 1u);
  for (int i = 0; i < kEvents; ++i) {
    ASSERT_EQ(out[i + 1].kind(), corev2::Envelope::KIND_EVENT) << i;
    EXPECT_EQ(out[i + 1].ask_event().event_type(), i + 1) << i;
  }
  EXPECT_EQ(out[kEvents + 1].kind(), corev2::Envelope::KIND_DONE);
}

TEST(ServiceLoop, FailedWriteEndsTheRunAtTheNextEnvelope) {
  Gate gate;
  RunningLoop loop(Blocking(gate), /*fail_from=*/0);
  loop.Send({Ask(1)});
  ASSERT_TRUE(loop.relay().WaitStarted(1));
  std::this_thread::sleep_for(200ms);  // the reader is back to reading
  gate.Open();                        // the ask's done and error writes fail
  ASSERT_TRUE(loop.out().WaitFailure());
  EXPECT_FALSE(loop.Ended(100ms)) << "a failed write ends nothing while the reader waits";
  loop.Send({Ask(2)});  // still dispatched; the failure is noticed after it
  rt::Error err = loop.Result();
  EXPECT_EQ(err.Text(), Collector::FailureText());
  EXPECT_FALSE(err.As<Error>());
  EXPECT_EQ(loop.relay().started(), 2);
}

TEST(ServiceLoop, FailedWriteIsReportedAtTheEndOfInput) {
  std::shared_ptr<FakeRelay> relay = std::make_shared<FakeRelay>(Echo());
  MemReader in(FrameEnvelopes({Ask(1), Ask(2)}));
  Collector out(/*fail_from=*/0);
  rt::Error err = NewService(relay).Run(rt::Context::Background(), in, out);
  EXPECT_EQ(err.Text(), Collector::FailureText());
}

TEST(ServiceLoop, FailedDuplicateAnswerEndsTheRunAtOnce) {
  Gate gate;
  RunningLoop loop(Blocking(gate), /*fail_from=*/0);
  loop.Send({Ask(5)});
  ASSERT_TRUE(loop.relay().WaitStarted(1));
  loop.Send({Ask(5)});
  // The run ends without the input ending: the running ask is cancelled.
  rt::Error err = loop.Result();
  EXPECT_EQ(err.Text(), Collector::FailureText());
}

TEST(ServiceLoop, CancellationWhileWaitingForASlotEndsTheRun) {
  Gate gate;  // never opened
  RunningLoop loop(Blocking(gate));
  std::vector<corev2::Envelope> envs;
  for (uint64_t id = 1; id <= kWorkerSlots + 1; ++id) envs.push_back(Ask(id));
  loop.Send(envs);
  ASSERT_TRUE(loop.relay().WaitStarted(kWorkerSlots));
  std::this_thread::sleep_for(200ms);  // the reader has read the 17th and waits for a slot
  loop.Cancel();
  rt::Error err = loop.Result();
  EXPECT_EQ(err.Text(), "context canceled");
  EXPECT_TRUE(err.Is(rt::ErrCanceled()));
  // Every running request ended with its error envelope; the waiting one
  // was never served.
  auto out = loop.out().Output().envelopes;
  ASSERT_EQ(out.size(), static_cast<size_t>(kWorkerSlots));
  for (const auto& env : out) {
    EXPECT_NE(env.id(), kWorkerSlots + 1u);
    EXPECT_EQ(ErrorOf(env)->code(), corev2::ERROR_CODE_TRANSPORT);
    EXPECT_EQ(env.error().message(), "relay request canceled");
    EXPECT_FALSE(env.error().retryable());
  }
  EXPECT_EQ(loop.relay().started(), kWorkerSlots);
}

TEST(ServiceLoop, AfterCancellationTheReaderKeepsAnsweringWithFreeSlots) {
  Gate gate;
  RunningLoop loop(Blocking(gate));
  loop.Cancel();
  loop.Send({Ask(1)});
  ASSERT_TRUE(loop.out().WaitEnvelopes(1));
  EXPECT_EQ(loop.out().Output().envelopes[0].error().message(), "relay request canceled");
  loop.pipe().Close();
  EXPECT_FALSE(loop.Result());
}

}  // namespace
}  // namespace trelm::sdkcore
