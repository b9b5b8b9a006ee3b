// What each operation sends: method, raw target, headers and the exact body
// bytes; whether the credential source is asked; the names its span carries.
#include <gtest/gtest.h>

#include <set>

#include "harness.h"
#include "support/telemetry_recorder.h"

namespace trelm::generated::sysapi {
namespace {

// Headers the stub's server library adds to what it records.
const std::set<std::string> kServerAdded = {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};

TEST(Requests, EveryOperationSendsItsRequest) {
  StubClient f;
  f.stub.OnAny([](const testing::RecordedRequest&) {
    return testing::Reply{418, {{"Content-Type", "text/plain"}}, "no", nullptr, nullptr};
  });
  for (const auto& op : Operations()) {
    const size_t sent = f.stub.requests().size();
    const size_t asked = f.source->asked().size();
    testing::TelemetryRecorder rec;
    rec.Install();
    op.call(f.NewClientOnStub(), Bounded());
    auto got = f.stub.requests();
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
    } else if (op.method != "GET") {
      want.emplace("Content-Length", "0");  // a POST without body: no Content-Type
    }
    EXPECT_EQ(headers, want) << op.name;

    const auto names = f.source->asked();
    EXPECT_EQ(std::vector<std::string>(names.begin() + static_cast<std::ptrdiff_t>(asked), names.end()),
              op.bearer ? std::vector<std::string>{op.name} : std::vector<std::string>{})
        << op.name;

    const auto spans = rec.spans();
    ASSERT_EQ(spans.size(), 1u) << op.name;
    EXPECT_EQ(spans[0].name, op.name);
    const std::vector<rt::telemetry::KeyValue> attrs = {
        {"oas.operation", op.id},
        {"http.request.method", op.method},
        {"url.template", op.target.substr(0, op.target.find('?'))},
    };
    EXPECT_EQ(spans[0].attributes, attrs) << op.name;
  }
}

}  // namespace
}  // namespace trelm::generated::sysapi
