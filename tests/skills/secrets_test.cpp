// The bearer token and a skill install's preparation token travel in requests
// only: whatever goes wrong, no error text, span or log event repeats them.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::skillsapi {
namespace {

TEST(Secrets, NeverInErrorsSpansOrLogs) {
  apitest::ExpectSecretsKept(
      Operations(),
      {
          {200, {{"Content-Type", "text/html"}}, "<p>ok</p>", nullptr, nullptr},
          {200, {{"Content-Type", "application/json"}}, R"({"preparation_token":)", nullptr, nullptr},
          {201, {{"Content-Type", "application/json"}}, "{}", nullptr, nullptr},
          {418, {{"Content-Type", "text/html"}}, "<p>teapot</p>", nullptr, nullptr},
          {409, {{"Content-Type", "application/problem+json"}}, "[", nullptr, nullptr},
      },
      "S3CRET");
}

}  // namespace
}  // namespace trelm::generated::skillsapi
