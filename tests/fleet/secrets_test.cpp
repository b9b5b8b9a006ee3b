// The bearer token and the machine PINs of the searches travel in requests
// only, and an enrollment password in an answer only to the caller: whatever
// goes wrong, no error text, span or log event repeats them.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::fleetapi {
namespace {

testing::Reply Answer(int status, const char* content_type, std::string body) {
  return {status, {{"Content-Type", content_type}}, std::move(body), nullptr, nullptr};
}

TEST(Secrets, NeverInErrorsSpansOrLogs) {
  const std::string password = R"({"enrollment_password":"pw-S3CRET","fleet_id":"f"})";
  apitest::ExpectSecretsKept(
      Operations(),
      {
          Answer(200, "text/html", password),
          Answer(418, "text/html", "<p>teapot</p>"),
          Answer(422, "application/problem+json", "["),
          Answer(200, "application/json", R"({"enrollment_password":"pw-S3CRET"})"),
          Answer(200, "application/json", R"({"enrollment_password":"pw-S3CRET","fleet_id":null})"),
          Answer(200, "application/json", R"({"enrollment_password":"pw-S3CRET","fleet_id":"f","rotated":1})"),
          Answer(200, "application/json", password + R"( "pw-S3CRET")"),
          Answer(200, "application/json", R"({"enrollment_password":"pw-S3CRET\q","fleet_id":"f"})"),
          Answer(200, "application/json", "{\"enrollment_password\":\"pw-S3CRET\x01\",\"fleet_id\":\"f\"}"),
          Answer(200, "application/json", "{\"enrollment_password\":\"pw-S3CRET\xFF\",\"fleet_id\":\"f\"}"),
          Answer(500, "application/problem+json", password),
          Answer(503, "application/json", password),
      },
      kSecretMark);
}

}  // namespace
}  // namespace trelm::generated::fleetapi
