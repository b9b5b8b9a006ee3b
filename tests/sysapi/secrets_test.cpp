// Passwords, pairing and sign-in codes, enrollment passwords and the bearer
// token travel in requests only: whatever goes wrong, no error text, span or
// log event repeats them.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::sysapi {
namespace {

constexpr char kSecretMark[] = "S3CRET";  // every secret in the operation table holds it

TEST(Secrets, NeverInErrorsSpansOrLogs) {
  apitest::ExpectSecretsKept(
      Operations(),
      {
          {200, {{"Content-Type", "text/html"}}, "<p>ok</p>", nullptr, nullptr},
          {200, {{"Content-Type", "application/json"}}, R"({"error":)", nullptr, nullptr},
          {418, {{"Content-Type", "text/html"}}, "<p>teapot</p>", nullptr, nullptr},
          // A refusal with an unknown code.
          {401, {{"Content-Type", "application/json"}}, R"({"error":"e","error_code":"x"})", nullptr, nullptr},
          {500, {{"Content-Type", "application/problem+json"}}, "[", nullptr, nullptr},
      },
      kSecretMark);
}

}  // namespace
}  // namespace trelm::generated::sysapi
