#include "internal/runtime/context.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace trelm::rt {

const Error& ErrCanceled() {
  static const Error e = Error::New("context canceled");
  return e;
}

const Error& ErrDeadlineExceeded() {
  static const Error e = Error::New("context deadline exceeded");
  return e;
}

namespace detail {

// A registered done-callback: a link of its context's list while it waits
// to run. It is allocated before the context's lock is taken, so that the
// lock, which every request of a run meets, is held only to link it in.
struct DoneCallback {
  explicit DoneCallback(std::function<void()> f) : fn(std::move(f)) {}
  std::function<void()> fn;
  DoneCallback* prev = nullptr;
  DoneCallback* next = nullptr;
};

struct CancelState : std::enable_shared_from_this<CancelState> {
  CancelState() { waiting.prev = waiting.next = &waiting; }

  std::mutex mu;
  std::condition_variable cv;
  // Written under `mu`, after `err`; Context::Done reads it without the lock,
  // since every running request asks its context whether it is done.
  std::atomic<bool> done{false};
  Error err;
  // The callbacks not run yet, in the order they were registered: the list's
  // own head, linked in a ring.
  DoneCallback waiting{nullptr};
  // The callback being run by Cancel, so that unregistering can wait for it.
  DoneCallback* running = nullptr;
  std::thread::id running_thread;
  // Set when the running callback unregistered itself: Cancel frees it once
  // it has returned.
  bool running_released = false;
  // Keeps this state registered with its parent until it is cancelled.
  DoneRegistration parent_registration;

  void Link(DoneCallback* c) {
    c->prev = waiting.prev;
    c->next = &waiting;
    waiting.prev->next = c;
    waiting.prev = c;
  }
  static void Unlink(DoneCallback* c) {
    c->prev->next = c->next;
    c->next->prev = c->prev;
    c->prev = c->next = nullptr;
  }

  void Cancel(const Error& why) {
    std::unique_lock lock(mu);
    if (done) return;
    err = why;
    done.store(true, std::memory_order_release);
    // One at a time, so that a callback unregistered meanwhile does not run.
    while (waiting.next != &waiting) {
      DoneCallback* c = waiting.next;
      Unlink(c);
      running = c;
      running_thread = std::this_thread::get_id();
      lock.unlock();
      c->fn();
      lock.lock();
      if (running_released) {
        delete c;
        running_released = false;
      }
    }
    running = nullptr;
    running_thread = {};
    auto parent = std::move(parent_registration);
    lock.unlock();
    cv.notify_all();
    parent.Reset();
  }
};

struct ContextNode {
  std::shared_ptr<CancelState> cancel;  // null for the background context
  std::shared_ptr<const ContextNode> parent;
  const void* key = nullptr;
  std::any value;
};

}  // namespace detail

using detail::CancelState;
using detail::ContextNode;
using detail::DoneCallback;

DoneRegistration& DoneRegistration::operator=(DoneRegistration&& o) noexcept {
  if (this != &o) {
    Reset();
    state_ = std::move(o.state_);
    callback_ = o.callback_;
    o.callback_ = nullptr;
  }
  return *this;
}

void DoneRegistration::Reset() {
  if (!state_) return;
  std::unique_lock lock(state_->mu);
  if (callback_->next != nullptr) {
    CancelState::Unlink(callback_);
  } else if (state_->running == callback_ && state_->running_thread == std::this_thread::get_id()) {
    // Inside the callback itself: Cancel frees it when it returns.
    state_->running_released = true;
    callback_ = nullptr;
  } else {
    // Already taken by Cancel: wait until it has run.
    state_->cv.wait(lock, [&] { return state_->running != callback_; });
  }
  lock.unlock();
  delete callback_;
  callback_ = nullptr;
  state_.reset();
}

namespace {

// One thread fires every deadline of the process.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer* timer = new DeadlineTimer();  // never destroyed: lives past exit
    return *timer;
  }

  void Add(Clock::time_point when, std::weak_ptr<CancelState> state) {
    std::lock_guard lock(mu_);
    if (!started_) {
      std::thread([this] { Loop(); }).detach();
      started_ = true;
    }
    queue_.emplace(when, std::move(state));
    cv_.notify_one();
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      if (Clock::now() < first->first) {
        cv_.wait_until(lock, first->first);
        continue;
      }
      auto state = first->second.lock();
      queue_.erase(first);
      lock.unlock();
      if (state) state->Cancel(ErrDeadlineExceeded());
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false;
  std::multimap<Clock::time_point, std::weak_ptr<CancelState>> queue_;
};

const std::shared_ptr<CancelState>& StateOf(const std::shared_ptr<const ContextNode>& node) {
  return node->cancel;
}

}  // namespace

struct ContextAccess {
  static const std::shared_ptr<const ContextNode>& Node(const Context& c) { return c.node_; }
};

Context Context::Background() {
  static const auto root = std::make_shared<const ContextNode>();
  return Context(root);
}

bool Context::Done() const {
  const auto& s = StateOf(node_);
  return s && s->done.load(std::memory_order_acquire);
}

Error Context::Err() const {
  const auto& s = StateOf(node_);
  if (!s) return {};
  std::lock_guard lock(s->mu);
  return s->err;
}

bool Context::WaitFor(Clock::duration timeout) const {
  const auto& s = StateOf(node_);
  if (!s) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  std::unique_lock lock(s->mu);
  return s->cv.wait_for(lock, timeout, [&] { return s->done.load(); });
}

DoneRegistration Context::OnDone(std::function<void()> fn) const {
  const auto& s = StateOf(node_);
  if (!s) return {};
  if (s->done.load(std::memory_order_acquire)) {
    fn();
    return {};
  }
  auto callback = std::make_unique<DoneCallback>(std::move(fn));
  std::unique_lock lock(s->mu);
  if (s->done.load()) {
    lock.unlock();
    callback->fn();
    return {};
  }
  s->Link(callback.get());
  return DoneRegistration(s, callback.release());
}

Context Context::WithValue(const void* key, std::any value) const {
  auto n = std::make_shared<ContextNode>();
  n->cancel = node_->cancel;
  n->parent = node_;
  n->key = key;
  n->value = std::move(value);
  return Context(std::move(n));
}

const std::any* Context::Value(const void* key) const {
  for (const ContextNode* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == key && n->key != nullptr) return &n->value;
  }
  return nullptr;
}

namespace {

std::pair<Context, CancelFunc> NewChild(const Context& parent,
                                        std::optional<Clock::time_point> deadline) {
  const auto& pnode = ContextAccess::Node(parent);
  // A parent's earlier deadline reaches the child through the parent's own
  // cancellation, so only the child's deadline needs a timer.
  auto state = std::make_shared<CancelState>();
  auto node = std::make_shared<ContextNode>();
  node->cancel = state;
  node->parent = pnode;
  Context child(node);

  std::weak_ptr<CancelState> weak = state;
  std::weak_ptr<CancelState> weak_parent = pnode->cancel;
  auto reg = parent.OnDone([weak, weak_parent] {
    auto s = weak.lock();
    auto p = weak_parent.lock();
    if (!s || !p) return;
    Error why;
    {
      std::lock_guard lock(p->mu);
      why = p->err;
    }
    s->Cancel(why);
  });
  {
    std::lock_guard lock(state->mu);
    if (!state->done.load()) state->parent_registration = std::move(reg);
  }
  if (deadline) {
    if (Clock::now() >= *deadline) {
      state->Cancel(ErrDeadlineExceeded());
    } else {
      DeadlineTimer::Get().Add(*deadline, weak);
    }
  }
  CancelFunc cancel = [state] { state->Cancel(ErrCanceled()); };
  return {child, cancel};
}

}  // namespace

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  return NewChild(parent, std::nullopt);
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline) {
  return NewChild(parent, deadline);
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout) {
  return NewChild(parent, Clock::now() + timeout);
}

}  // namespace trelm::rt
