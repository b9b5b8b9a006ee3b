#include "support/api_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "internal/runtime/curl_client.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::apitest {

using namespace std::chrono_literals;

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
  return std::make_shared<RecordingSource>(generated::BearerAuth{"tok-S3CRET", {}});
}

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
  static auto bounded = rt::WithTimeout(rt::Context::Background(), 60s);
  return bounded.first;
}

std::string ProblemBody(int status) { return R"({"title":"t","status":)" + std::to_string(status) + "}"; }

std::string ProblemOut(int status) {
  return R"({"status":)" + std::to_string(status) + R"(,"title":"t","type":"about:blank"})";
}

std::string ReasonWord(int status) {
  static const std::map<int, std::string> words = {
      {400, "BadRequest"},          {401, "Unauthorized"},       {403, "Forbidden"},
      {404, "NotFound"},            {409, "Conflict"},           {422, "UnprocessableEntity"},
      {429, "TooManyRequests"},     {500, "InternalServerError"}, {501, "NotImplemented"},
      {502, "BadGateway"},          {503, "ServiceUnavailable"}, {504, "GatewayTimeout"},
  };
  return words.at(status);
}

ResultRow Declared(std::string op, int status, std::string type) {
  return {std::move(op), status, kProblemJSON, ProblemBody(status), std::move(type) + " " + ProblemOut(status)};
}

ResultRow Default(std::string op, int status) {
  return {std::move(op), status, kProblemJSON, ProblemBody(status),
          "ErrorModelStatusCode " + std::to_string(status) + " " + ProblemOut(status)};
}

ResultRow Unexpected(std::string op, int status) {
  return {std::move(op), status, kProblemJSON, ProblemBody(status),
          "error: decode response: unexpected status code: " + std::to_string(status)};
}

void ExpectResults(const std::vector<ResultRow>& rows,
                   const std::function<const OperationCase&(std::string_view)>& named) {
  StubClient f;
  SettableReply reply(f.stub);
  for (const auto& row : rows) {
    const std::string name = row.op + " " + std::to_string(row.status) + " " + row.content_type;
    testing::Reply r{row.status, {}, row.body, nullptr, nullptr};
    if (!row.content_type.empty()) r.headers.emplace_back("Content-Type", row.content_type);
    reply.Set(std::move(r));
    testing::TelemetryRecorder rec;
    rec.Install();
    const Client client = f.NewClientOnStub();
    EXPECT_EQ(named(row.op).call(client, Bounded()), row.want) << name;

    const bool failed = row.want.rfind("error: ", 0) == 0;
    const auto spans = rec.spans();
    ASSERT_EQ(spans.size(), 1u) << name;
    EXPECT_EQ(spans[0].name, row.op) << name;
    EXPECT_EQ(spans[0].status, failed ? rt::telemetry::StatusCode::Error : rt::telemetry::StatusCode::Unset) << name;
    if (failed) {
      EXPECT_EQ(spans[0].status_description, "DecodeResponse") << name;
    }
    EXPECT_EQ(rec.Total(std::string(kErrorsCountName)), failed ? 1 : 0) << name;
  }
}

}  // namespace trelm::generated::apitest
