// The bridge's standard streams as unusual parents hand them over: pipes in
// non-blocking mode, and input that the envelope contract refuses.
#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <set>

#include "support/bridge.h"
#include "support/envelopes.h"

namespace trelm::testing {
namespace {

// A roster far larger than a pipe holds, so that writing its answer meets a
// full pipe.
std::string BigRoster(int machines) {
  std::string body = R"({"epoch":"e","sequence":1,"machines":[)";
  for (int i = 0; i < machines; ++i) {
    if (i > 0) body += ",";
    const std::string id = "machine-" + std::to_string(i);
    body += R"({"machine_id":")" + id + R"(","display_name":")" + id + R"(","portable_name":")" + id +
            R"(","fleet_id":"f","connected":true,"requires_pin":false,"last_seen_at":"t","unread":0})";
  }
  return body + "]}";
}

TEST(BridgeStdio, NonBlockingPipesLoseNoEnvelope) {
  constexpr int kMachines = 5000;
  constexpr uint64_t kRefused = 2000;  // answered at once, without the daemon
  constexpr uint64_t kRosters = 4;
  StubDaemon stub;
  stub.On("GET", "/api/admin/machines/snapshot", JSONReply(200, BigRoster(kMachines)));
  Bridge b(StubEnv(stub), StdioMode::kNonBlocking);

  // The bridge reads before anything arrives and again once all was read:
  // both times its standard input has nothing for it yet.
  std::string input;
  for (uint64_t id = 1; id <= kRefused; ++id) input += Frame(MessagesRequest(id, " ").SerializeAsString());
  for (uint64_t id = kRefused + 1; id <= kRefused + kRosters; ++id)
    input += Frame(MachinesRequest(id).SerializeAsString());
  ASSERT_TRUE(b.proc().Write(input));

  std::set<uint64_t> refused, rosters;
  for (uint64_t n = 0; n < kRefused + kRosters; ++n) {
    auto env = b.Next();
    ASSERT_TRUE(env) << "after " << n << " answers: " << b.proc().Stderr();
    if (env->has_machine_roster_snapshot()) {
      EXPECT_EQ(env->machine_roster_snapshot().machines_size(), kMachines);
      rosters.insert(env->id());
    } else {
      EXPECT_EQ(ErrorLine(*env), "ERROR_CODE_INVALID_ARGUMENT machine_id is required -");
      refused.insert(env->id());
    }
  }
  EXPECT_EQ(refused.size(), kRefused);
  EXPECT_EQ(rosters.size(), kRosters);
  EXPECT_EQ(b.Finish(), 0);
  EXPECT_EQ(b.proc().Stderr(), "");
}

TEST(BridgeStdio, InvalidUTF8RequestLeavesOneStderrLine) {
  StubDaemon stub;
  Bridge b(StubEnv(stub));
  std::string bytes;
  {
    // The test's own serializer would complain about the string too.
    google::protobuf::LogSilencer quiet;
    bytes = MessagesRequest(1, "m\xff").SerializeAsString();
  }
  ASSERT_TRUE(b.proc().Write(Frame(bytes)));
  EXPECT_EQ(b.proc().Wait(kWait), 1);
  EXPECT_EQ(b.proc().Stderr(), "could not decode v2 envelope\n");
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace
}  // namespace trelm::testing
