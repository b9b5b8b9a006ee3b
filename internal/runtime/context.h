// Context: cancellation with a parent chain, an optional deadline and typed
// values, shared by every thread that works for one request or one process.
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "internal/runtime/error.h"

namespace trelm::rt {

// "context canceled" and "context deadline exceeded": sentinels compared by
// identity with Error::Is.
const Error& ErrCanceled();
const Error& ErrDeadlineExceeded();

namespace detail {
struct CancelState;
struct ContextNode;
struct DoneCallback;
}  // namespace detail

// Keeps a done-callback registered; unregisters it when destroyed. The
// destructor waits for the callback if it is running on another thread, so
// what the callback captures may be freed right after.
class DoneRegistration {
 public:
  DoneRegistration() = default;
  DoneRegistration(std::shared_ptr<detail::CancelState> state, detail::DoneCallback* callback)
      : state_(std::move(state)), callback_(callback) {}
  DoneRegistration(DoneRegistration&& o) noexcept { *this = std::move(o); }
  DoneRegistration& operator=(DoneRegistration&& o) noexcept;
  DoneRegistration(const DoneRegistration&) = delete;
  DoneRegistration& operator=(const DoneRegistration&) = delete;
  ~DoneRegistration() { Reset(); }
  void Reset();

 private:
  std::shared_ptr<detail::CancelState> state_;
  detail::DoneCallback* callback_ = nullptr;  // owned; set while state_ is
};

using Clock = std::chrono::steady_clock;

class Context {
 public:
  // The root context: never done, no values.
  static Context Background();

  bool Done() const;
  // No error while running; ErrCanceled() or ErrDeadlineExceeded() once done.
  Error Err() const;

  // Blocks until the context is done or `timeout` passes; returns Done().
  bool WaitFor(Clock::duration timeout) const;

  // Runs `fn` once when the context becomes done (at once, on this thread,
  // when it already is). `fn` runs on the cancelling thread and must not block.
  [[nodiscard]] DoneRegistration OnDone(std::function<void()> fn) const;

  // A child context carrying `value` under `key` (the address of a tag object).
  Context WithValue(const void* key, std::any value) const;
  // The value stored under `key` by this context or an ancestor, or nullptr.
  const std::any* Value(const void* key) const;

  explicit Context(std::shared_ptr<const detail::ContextNode> node) : node_(std::move(node)) {}

 private:
  friend struct ContextAccess;
  std::shared_ptr<const detail::ContextNode> node_;
};

// Cancels its context; safe to call any number of times from any thread.
using CancelFunc = std::function<void()>;

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);

}  // namespace trelm::rt
