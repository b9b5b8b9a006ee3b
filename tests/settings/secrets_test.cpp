// The router key and the bearer token travel in requests only, and no answer
// carries the key back: whatever goes wrong, no error text, span or log event
// repeats them, not even an answer that echoes the key.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::settingsapi {
namespace {

testing::Reply Answer(int status, const char* content_type, std::string body) {
  return {status, {{"Content-Type", content_type}}, std::move(body), nullptr, nullptr};
}

TEST(Secrets, RouterKeyAndTokenNeverRepeated) {
  const std::string key = kRouterKey;
  apitest::ExpectSecretsKept(Operations(),
                             {
                                 Answer(200, "text/html", "<p>" + key + "</p>"),
                                 Answer(200, "application/json", R"({"configured":")" + key + "\"}"),
                                 Answer(200, "application/json", R"({"configured":true,"api_key":")" + key + "\"}"),
                                 Answer(200, "application/json", R"({"configured":")" + key + R"(\q"})"),
                                 Answer(200, "application/json", R"({"configured":true} ")" + key + "\""),
                                 Answer(418, "text/html", key),
                                 Answer(409, "application/problem+json", "[\"" + key),
                                 Answer(500, "application/problem+json", R"({"title":"t","api_key":")" + key + "\"}"),
                             },
                             "S3CRET");
}

}  // namespace
}  // namespace trelm::generated::settingsapi
