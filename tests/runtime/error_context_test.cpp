#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "internal/runtime/context.h"
#include "internal/runtime/error.h"
#include "internal/runtime/result.h"

namespace trelm::rt {
namespace {

struct Payload final : ErrorNode {
  std::string Text() const override { return "payload"; }
};

TEST(Error, WrapChainsTextsAndIsFindsSentinels) {
  Error sentinel = Error::New("secret not found");
  Error e = Wrap("open store", Wrap("read", sentinel));
  EXPECT_EQ(e.Text(), "open store: read: secret not found");
  EXPECT_TRUE(e.Is(sentinel));
  EXPECT_FALSE(e.Is(Error::New("secret not found")));  // identity, not text
  EXPECT_EQ(e.Unwrap().Text(), "read: secret not found");
  EXPECT_EQ(Error().Text(), "");
  EXPECT_FALSE(Error());
}

TEST(Error, AsFindsTypedLinkThroughWrapping) {
  Error e = Wrap("outer", MakeError<Payload>());
  ASSERT_NE(e.As<Payload>(), nullptr);
  EXPECT_EQ(Error::New("x").As<Payload>(), nullptr);
}

TEST(Result, HoldsValueOrError) {
  Result<int> ok = 3;
  Result<int> bad = Error::New("boom");
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 3);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "boom");
}

TEST(Context, CancelPropagatesToChildrenButNotParents) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  auto valued = child.WithValue(&parent, std::string("v"));
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(valued.Done());
  EXPECT_FALSE(parent.Done());
  auto [other, cancel_other] = WithCancel(parent);
  cancel_parent();
  EXPECT_TRUE(other.Done());
  EXPECT_TRUE(other.Err().Is(ErrCanceled()));
  EXPECT_EQ(other.Err().Text(), "context canceled");
  cancel_other();
}

TEST(Context, ValuesAreInheritedAndShadowed) {
  static const int k1 = 0, k2 = 0;
  auto c = Context::Background().WithValue(&k1, 1).WithValue(&k2, 2).WithValue(&k1, 3);
  EXPECT_EQ(std::any_cast<int>(*c.Value(&k1)), 3);
  EXPECT_EQ(std::any_cast<int>(*c.Value(&k2)), 2);
  EXPECT_EQ(Context::Background().Value(&k1), nullptr);
}

TEST(Context, DeadlineExpires) {
  auto [c, cancel] = WithTimeout(Context::Background(), std::chrono::milliseconds(20));
  EXPECT_TRUE(c.WaitFor(std::chrono::seconds(5)));
  EXPECT_TRUE(c.Err().Is(ErrDeadlineExceeded()));
  EXPECT_EQ(c.Err().Text(), "context deadline exceeded");
  cancel();
  EXPECT_TRUE(c.Err().Is(ErrDeadlineExceeded()));  // the first reason stays
}

TEST(Context, OnDoneRunsOnceAndUnregisters) {
  std::atomic<int> runs{0};
  auto [c, cancel] = WithCancel(Context::Background());
  {
    auto reg = c.OnDone([&] { runs++; });
  }
  auto reg2 = c.OnDone([&] { runs += 10; });
  cancel();
  cancel();
  EXPECT_EQ(runs.load(), 10);
  auto late = c.OnDone([&] { runs += 100; });  // already done: runs at once
  EXPECT_EQ(runs.load(), 110);
}

// Callbacks run in the order they were registered, one at a time: one that
// is unregistered while an earlier one runs (on the cancelling thread) must
// not run after its registration, and what it captured, are gone.
TEST(Context, CallbackUnregisteredWhileAnEarlierOneRunsDoesNotRun) {
  auto [c, cancel] = WithCancel(Context::Background());
  std::promise<void> first_running, second_gone;
  auto second_gone_done = second_gone.get_future();
  auto first = c.OnDone([&] {
    first_running.set_value();
    second_gone_done.wait();
  });
  auto flag = std::make_unique<int>(0);
  std::optional<DoneRegistration> second = c.OnDone([&flag] { ++*flag; });
  std::thread canceller([cancel = cancel] { cancel(); });
  first_running.get_future().wait();
  second.reset();  // must not wait for the first callback, nor leave its own to run
  flag.reset();    // a run of the second callback now would touch freed memory
  second_gone.set_value();
  canceller.join();
  EXPECT_TRUE(c.Done());
}

// A callback may drop its own registration while it runs (the registration
// is then gone before the callback returns).
TEST(Context, CallbackMayUnregisterItself) {
  auto [c, cancel] = WithCancel(Context::Background());
  std::optional<DoneRegistration> reg;
  int runs = 0;
  reg = c.OnDone([&] {
    ++runs;
    reg.reset();
  });
  cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(reg.has_value());
}

TEST(Context, CancelFromAnotherThreadWakesWaiter) {
  auto [c, cancel] = WithCancel(Context::Background());
  std::thread t([cancel = cancel] { cancel(); });
  EXPECT_TRUE(c.WaitFor(std::chrono::seconds(5)));
  t.join();
  EXPECT_TRUE(c.Done());
}

}  // namespace
}  // namespace trelm::rt
