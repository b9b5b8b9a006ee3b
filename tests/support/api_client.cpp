/*
 * Shared helpers for the API area tests: a credential source that records operation names, a stub
 * daemon paired with a curl-backed client, a reply tests can swap while the stub serves, and three
 * checks. ExpectEveryRequest sends each operation once and compares the recorded request, the
 * credential calls and the single span. ExpectResults plays each ResultRow's reply and compares
 * the described result, the span status and the error count. ExpectSecretsKept replays failing
 * answers and a closed daemon and searches results, spans and logs for a marker. Each call gets a
 * fresh client from NewClientOnStub after a TelemetryRecorder is installed, so its span lands in
 * that recorder.
 */
#include "support/api_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "internal/runtime/curl_client.h"
#include "support/log_capture.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::apitest {

using namespace std::chrono_literals;

// The name is recorded before answering so a test can compare how many entries one call added; the
// same stored answer, token or error, is returned every time.
rt::Result<generated::BearerAuth> RecordingSource::BearerAuth(const rt::Context&, std::string_view op) {
  std::lock_guard lock(mu_);
  asked_.emplace_back(op);
  return answer_;
}

std::vector<std::string> RecordingSource::asked() const {
  std::lock_guard lock(mu_);
  return asked_;
}

std::shared_ptr<RecordingSource> TokenSource() {
  // ExpectEveryRequest expects this exact token in the Authorization header.
  return std::make_shared<RecordingSource>(generated::BearerAuth{"tok-S3CRET", {}});
}

// The client is built in the body because NewClientOnStub reads stub, doer and source, which are
// initialized first in declaration order.
StubClient::StubClient(std::shared_ptr<RecordingSource> src)
    : doer(rt::NewCurlClient(rt::ProxyConfig{})), source(std::move(src)) {
  client.emplace(NewClientOnStub());
}

Client StubClient::NewClientOnStub() const {
  auto c = NewClient(stub.base_url(), source, {WithClient(doer)});
  if (!c.ok()) ADD_FAILURE() << c.error().Text();
  return std::move(c).value();
}

SettableReply::SettableReply(testing::StubDaemon& stub) {
  // The lambda holds its own copy of the shared state pointer, so the stub's threads keep the
  // state alive, and each request gets a copy of the reply taken under the lock.
  stub.OnAny([state = state_](const testing::RecordedRequest&) {
    std::lock_guard lock(state->mu);
    return state->reply;
  });
}

void SettableReply::Set(testing::Reply reply) {
  std::lock_guard lock(state_->mu);
  state_->reply = std::move(reply);
}

rt::Context Bounded() {
  // As a function-local static the 60-second deadline starts at the first call and is shared by
  // every later call, not renewed per call.
  static auto bounded = rt::WithTimeout(rt::Context::Background(), 60s);
  return bounded.first;
}

void ExpectReads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.run(c.json), c.want) << c.name;
}

// For an unknown name the test is marked failed and the first entry is returned so the caller can
// go on.
const OperationCase& Named(const std::vector<OperationCase>& ops, std::string_view name) {
  for (const auto& op : ops)
    if (op.name == name) return op;
  ADD_FAILURE() << "no operation " << name;
  return ops.front();
}

void ExpectEveryRequest(const std::vector<OperationCase>& ops,
                        const std::function<std::string(const OperationCase&)>& url_template) {
  // Headers the stub's server library adds to what it records.
  static const std::set<std::string> kServerAdded = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
  StubClient f;
  // Every request gets 418 plain text: only the recorded request matters here, not the operation's
  // result.
  f.stub.OnAny([](const testing::RecordedRequest&) {
    return testing::Reply{418, {{"Content-Type", "text/plain"}}, "no", nullptr, nullptr};
  });
  for (const auto& op : ops) {
    // Counts are taken before the call so that only what this operation added is compared.
    const size_t sent = f.stub.requests().size();
    const size_t asked = f.source->asked().size();
    testing::TelemetryRecorder rec;
    // Installed before NewClientOnStub, because a client takes the telemetry providers present
    // when it is created.
    rec.Install();
    op.call(f.NewClientOnStub(), Bounded());
    const auto got = f.stub.requests();
    ASSERT_EQ(got.size(), sent + 1) << op.name;
    const auto& req = got.back();
    EXPECT_EQ(req.method, op.method) << op.name;
    EXPECT_EQ(req.target, op.target) << op.name;
    EXPECT_EQ(req.body, op.body.value_or("")) << op.name;

    std::multimap<std::string, std::string> headers;
    for (const auto& [k, v] : req.headers)
      if (!kServerAdded.count(k)) headers.emplace(k, v);
    std::multimap<std::string, std::string> want = {{"Host", "127.0.0.1:" + std::to_string(f.stub.port())}};
    if (op.bearer) want.emplace("Authorization", "Bearer tok-S3CRET");
    if (op.body) {
      want.emplace("Content-Type", "application/json");
      want.emplace("Content-Length", std::to_string(op.body->size()));
    } else if (op.method != "GET" && op.method != "DELETE") {
      want.emplace("Content-Length", "0");  // a POST without body: no Content-Type
    }
    EXPECT_EQ(headers, want) << op.name;

    const auto names = f.source->asked();
    // If three names were recorded before the call, only entries from index 3 onward are compared.
    EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(asked), names.end()),
              op.bearer ? std::vector<std::string>{op.name} : std::vector<std::string>{})
        << op.name;

    const auto spans = rec.spans();
    ASSERT_EQ(spans.size(), 1u) << op.name;
    EXPECT_EQ(spans[0].name, op.name);
    const std::vector<rt::telemetry::KeyValue> attrs = {
        {"oas.operation", op.id},
        {"http.request.method", op.method},
        {"url.template", url_template ? url_template(op) : op.target.substr(0, op.target.find('?'))},
    };
    EXPECT_EQ(spans[0].attributes, attrs) << op.name;
  }
}

std::string ProblemBody(int status) { return R"({"title":"t","status":)" + std::to_string(status) + "}"; }

// The keys come back in the order status, title, type, with type defaulting to "about:blank".
std::string ProblemOut(int status) {
  return R"({"status":)" + std::to_string(status) + R"(,"title":"t","type":"about:blank"})";
}

ResultRow Declared(std::string op, int status, std::string type) {
  // For example type "MachineDeleteNotFound" and status 404 give "MachineDeleteNotFound " followed
  // by ProblemOut(404).
  return {std::move(op), status, "application/problem+json", ProblemBody(status), type + " " + ProblemOut(status)};
}

ResultRow Default(std::string op, int status) {
  // Matches Describe's form for ErrorModelStatusCode: the status before the JSON.
  return {std::move(op), status, "application/problem+json", ProblemBody(status),
          "ErrorModelStatusCode " + std::to_string(status) + " " + ProblemOut(status)};
}

ResultRow Unexpected(std::string op, int status, std::string content_type) {
  // A 204 reply is sent without Content-Type and without body.
  const bool bodyless = status == 204;
  return {std::move(op), status, bodyless ? "" : std::move(content_type), bodyless ? "" : ProblemBody(status),
          "error: decode response: unexpected status code: " + std::to_string(status)};
}

void ExpectResults(const std::vector<OperationCase>& ops, const std::vector<ResultRow>& rows) {
  StubClient f;
  SettableReply reply(f.stub);
  for (const auto& row : rows) {
    const std::string name = row.op + " " + std::to_string(row.status) + " " + row.content_type + " " + row.body;
    testing::Reply r{row.status, {}, row.body, nullptr, nullptr};
    if (!row.content_type.empty()) r.headers.emplace_back("Content-Type", row.content_type);
    reply.Set(std::move(r));
    testing::TelemetryRecorder rec;
    rec.Install();
    EXPECT_EQ(Named(ops, row.op).call(f.NewClientOnStub(), Bounded()), row.want) << name;

    // A row counts as failed exactly when its expected description starts with "error: ".
    const bool failed = row.want.rfind("error: ", 0) == 0;
    const auto spans = rec.spans();
    ASSERT_EQ(spans.size(), 1u) << name;
    EXPECT_EQ(spans[0].name, row.op) << name;
    EXPECT_EQ(spans[0].status, failed ? rt::telemetry::StatusCode::Error : rt::telemetry::StatusCode::Unset) << name;
    if (failed) {
      EXPECT_EQ(spans[0].status_description, "DecodeResponse") << name;
    }
    // A new recorder per row keeps the error counter from accumulating across rows.
    EXPECT_EQ(rec.Total(std::string(kErrorsCountName)), failed ? 1 : 0) << name;
  }
}

void ExpectSecretsKept(const std::vector<OperationCase>& ops, const std::vector<testing::Reply>& failures,
                       std::string_view mark) {
  // Capture starts first so it covers the closed-daemon calls as well.
  testing::LogCapture logs;
  StubClient f;
  SettableReply reply(f.stub);
  for (const auto& failure : failures) {
    reply.Set(failure);
    for (const auto& op : ops) {
      testing::TelemetryRecorder rec;
      rec.Install();
      const std::string got = op.call(f.NewClientOnStub(), Bounded());
      EXPECT_EQ(got.find(mark), std::string::npos) << op.name << ", " << failure.status << ": " << got;
      for (const auto& span : rec.spans()) {
        for (const auto& e : span.errors) EXPECT_EQ(e.find(mark), std::string::npos) << op.name << ": " << e;
        EXPECT_EQ(span.status_description.find(mark), std::string::npos) << op.name;
        for (const auto& a : span.attributes) EXPECT_EQ(a.Value.find(mark), std::string::npos) << op.name;
      }
    }
  }

  // A daemon that is gone: the send itself fails.
  std::string gone;
  {
    testing::StubDaemon closed;
    // The stub is destroyed at the end of this block, so its URL is no longer served by it.
    gone = closed.base_url();
  }
  // A new client is needed because f's client targets the live stub.
  auto client = NewClient(gone, TokenSource(), {WithClient(rt::NewCurlClient(rt::ProxyConfig{}))});
  ASSERT_TRUE(client.ok());
  for (const auto& op : ops) {
    const std::string got = op.call(*client, Bounded());
    EXPECT_EQ(got.rfind("error: do request: ", 0), 0u) << op.name << ": " << got;
    EXPECT_EQ(got.find(mark), std::string::npos) << op.name << ": " << got;
  }
  EXPECT_EQ(logs.Count(std::string(mark)), 0);
}

}  // namespace trelm::generated::apitest
