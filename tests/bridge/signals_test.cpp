// SIGINT and SIGTERM after start-up, as a client library sees them: the
// first one cancels every request, running or yet to come; the bridge goes
// on reading and answering until its input ends (exit 0), unless the signal
// finds the reader waiting for one of the 16 request slots (exit 1).
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "support/bridge.h"

namespace trelm::testing {
namespace {

constexpr int kSlots = 16;

TEST(BridgeSignals, RequestsAfterASignalFailWithoutReachingTheDaemon) {
  StubDaemon stub;
  stub.On("GET", "/api/bootstrap",
          JSONReply(200, R"({"bundle_id":"b","capabilities":[],"version":"1",)"
                         R"("web_contract":{"current":2,"min_client":1,"max_client":3},"update":{"phase":"ready"}})"));
  Bridge b(StubEnv(stub));
  ASSERT_TRUE(b.Send(BootstrapRequest(1)));
  auto first = b.Next();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->kind(), corev2::Envelope::KIND_RESPONSE);

  b.proc().Signal(SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the watcher has cancelled
  ASSERT_TRUE(b.Send(BootstrapRequest(2)));
  ASSERT_TRUE(b.Send(AskRequest(3, "m", "p")));
  ASSERT_TRUE(b.Send(MessagesRequest(4, "m")));
  const std::map<uint64_t, std::string> want = {
      {2, "ERROR_CODE_TRANSPORT relay request canceled -"},
      {3, "ERROR_CODE_TRANSPORT ask request failed -"},
      {4, "ERROR_CODE_TRANSPORT relay request canceled -"},
  };
  EXPECT_EQ(ErrorLinesById(b, 3), want);
  EXPECT_EQ(b.Finish(), 0);
  EXPECT_EQ(b.proc().Stderr(), "");
  EXPECT_EQ(stub.requests().size(), 1u);
}

TEST(BridgeSignals, ASignalWhileARequestWaitsForASlotEndsTheBridge) {
  StubDaemon stub;
  Reply held = SSEReply("data: {\"type\":\"done\",\"success\":true,\"text\":\"ok\"}\n\n");
  held.gate = stub.NewGate();  // opened only when the stub stops
  stub.On("POST", "/api/admin/machines/m/ask", held);
  Bridge b(StubEnv(stub));
  for (uint64_t id = 1; id <= kSlots + 1; ++id) ASSERT_TRUE(b.Send(AskRequest(id, "m", "p")));
  ASSERT_TRUE(stub.WaitRequests(kSlots, kWait));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the 17th waits for a slot

  b.proc().Signal(SIGTERM);
  // The bridge ends without its input ending: each running ask is answered
  // with its error, the waiting one with nothing.
  EXPECT_EQ(b.proc().Wait(kWait), 1);
  EXPECT_EQ(b.proc().Stderr(), "context canceled\n");
  std::map<uint64_t, std::string> want;
  for (uint64_t id = 1; id <= kSlots; ++id) want[id] = "ERROR_CODE_TRANSPORT ask request failed -";
  EXPECT_EQ(ErrorLinesById(b, kSlots + 1), want);
  EXPECT_EQ(stub.requests().size(), static_cast<size_t>(kSlots));
}

}  // namespace
}  // namespace trelm::testing
