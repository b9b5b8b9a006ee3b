// What each operation sends: method, raw target, headers and the exact body
// bytes; whether the credential source is asked; the names its span carries.
#include <gtest/gtest.h>

#include "harness.h"

namespace trelm::generated::sysapi {
namespace {

TEST(Requests, EveryOperationSendsItsRequest) {
  std::vector<std::pair<std::string, OperationCase>> cases;
  for (const auto& op : Operations()) cases.emplace_back(op.name, op);
  // No operation of the area has a path parameter: the template is the path.
  apitest::ExpectRequests(cases, [](const OperationCase& op) { return op.target.substr(0, op.target.find('?')); });
}

}  // namespace
}  // namespace trelm::generated::sysapi
