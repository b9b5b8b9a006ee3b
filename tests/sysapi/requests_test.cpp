// What each operation sends: method, raw target, headers and the exact body
// bytes; whether the credential source is asked; the names its span carries.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::sysapi {
namespace {

TEST(Requests, EveryOperationSendsItsRequest) {
  StubClient f;
  f.stub.OnAny([](const testing::RecordedRequest&) {
    return testing::Reply{418, {{"Content-Type", "text/plain"}}, "no", nullptr, nullptr};
  });
  for (const auto& op : Operations()) apitest::ExpectRequest(f, op, op.target.substr(0, op.target.find('?')));
}

}  // namespace
}  // namespace trelm::generated::sysapi
