// The hand-over that wakes an idle worker: no signal lost whichever thread
// comes first, and what was written before Hand is seen after Wait.
#include "internal/sdkcore/handoff.h"

#include <gtest/gtest.h>

#include <thread>

namespace trelm::sdkcore {
namespace {

TEST(Handoff, HandBeforeWaitIsKept) {
  Handoff h;
  h.Hand();
  h.Wait();  // returns at once
  int value = 0;
  std::thread t([&] {
    value = 7;
    h.Hand();
  });
  h.Wait();
  EXPECT_EQ(value, 7);
  t.join();
}

TEST(Handoff, PingPongLosesNoWakeUp) {
  // Each side waits for the other's hand in turn, so that both orders (the
  // waiter asleep or not yet) occur many times; a lost wake-up hangs here.
  constexpr int kRounds = 20000;
  Handoff to_worker, to_reader;
  int box = 0;
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      to_worker.Wait();
      box += 1;
      to_reader.Hand();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    box += 1;
    to_worker.Hand();
    to_reader.Wait();
    ASSERT_EQ(box, 2 * (i + 1));
  }
  worker.join();
}

}  // namespace
}  // namespace trelm::sdkcore
