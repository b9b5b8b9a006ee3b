#include "support/api_client.h"

#include <gtest/gtest.h>

#include <chrono>

#include "internal/runtime/curl_client.h"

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

}  // namespace trelm::generated::apitest
