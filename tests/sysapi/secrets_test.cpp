// Passwords, pairing and sign-in codes, enrollment passwords and the bearer
// token travel in requests only: whatever goes wrong, no error text, span or
// log event repeats them.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::sysapi {
namespace {

constexpr char kSecretMark[] = "S3CRET";  // every secret in the operation table holds it

TEST(Secrets, NeverInErrorsSpansOrLogs) {
  apitest::ExpectSecretsKept(Operations(), apitest::FailingAnswers(), kSecretMark);
}

}  // namespace
}  // namespace trelm::generated::sysapi
