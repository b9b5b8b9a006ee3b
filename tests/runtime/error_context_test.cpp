#include <gtest/gtest.h>

#include <atomic>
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

TEST(Context, CancelFromAnotherThreadWakesWaiter) {
  auto [c, cancel] = WithCancel(Context::Background());
  std::thread t([cancel = cancel] { cancel(); });
  EXPECT_TRUE(c.WaitFor(std::chrono::seconds(5)));
  t.join();
  EXPECT_TRUE(c.Done());
}

}  // namespace
}  // namespace trelm::rt
