// What each operation sends: method, raw target, headers and the exact body
// bytes; whether the credential source is asked; the names its span carries.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::sysapi {
namespace {

TEST(Requests, EveryOperationSendsItsRequest) { apitest::ExpectEveryRequest(Operations()); }

}  // namespace
}  // namespace trelm::generated::sysapi
