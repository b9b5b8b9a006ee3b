#include "internal/sdkcore/service.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "internal/runtime/input_watch.h"
#include "internal/sdkcore/dispatch.h"
#include "internal/sdkcore/errors.h"
#include "internal/sdkcore/framing.h"
#include "internal/sdkcore/handoff.h"

namespace trelm::sdkcore {
namespace {

// Up to kWorkerSlots threads that stay alive between requests: starting a
// thread for every request cost more than the request's HTTP exchange. A job
// goes straight to the thread that became idle last, which alone is woken
// (by a Handoff: one futex call fewer than a condition variable takes), and
// neither the reader nor the other threads meet it on a lock. A thread starts
// only when a job finds none idle; jobs wait in order only while every thread
// is busy. The destructor ends the threads once they are idle and joins them.
class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  ~Workers() {
    std::vector<Thread*> idle;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      idle.swap(idle_);
    }
    for (Thread* t : idle) t->Hand(nullptr);
    for (const auto& t : threads_) t->thread.join();
  }

  // Runs `job` on an idle thread, a new one, or the first thread to finish;
  // throws std::system_error (and keeps nothing) when it needs a new thread
  // and none can start.
  void Submit(std::function<void()> job) {
    Thread* idle = nullptr;
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        idle = idle_.back();
        idle_.pop_back();
      } else if (threads_.size() < static_cast<size_t>(kWorkerSlots)) {
        auto t = std::make_unique<Thread>();
        Thread* self = t.get();
        self->thread = std::thread([this, self, first = std::move(job)]() mutable { Loop(*self, std::move(first)); });
        threads_.push_back(std::move(t));
        return;
      } else {
        jobs_.push_back(std::move(job));
        return;
      }
    }
    idle->Hand(std::move(job));
  }

 private:
  struct Thread {
    // Gives the waiting thread its next job; none tells it to end.
    void Hand(std::function<void()> next) {
      job = std::move(next);
      handoff.Hand();
    }

    // The job handed over after the thread went idle.
    std::function<void()> Wait() {
      handoff.Wait();
      return std::move(job);
    }

    Handoff handoff;
    std::function<void()> job;
    std::thread thread;
  };

  void Loop(Thread& self, std::function<void()> job) {
    while (job) {
      job();
      job = nullptr;
      {
        std::lock_guard lock(mu_);
        if (!jobs_.empty()) {
          job = std::move(jobs_.front());
          jobs_.pop_front();
          continue;
        }
        if (stopping_) return;
        idle_.push_back(&self);
      }
      job = self.Wait();
    }
  }

  std::mutex mu_;  // idle_, jobs_, stopping_ and threads_
  std::vector<Thread*> idle_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Thread>> threads_;
};

// What one run shares between the reader and its workers.
class RunState {
 public:
  explicit RunState(rt::Writer& out) : out_(out) {}

  // One encoded envelope as one unit of the output. One thread at a time
  // writes; a frame handed over while another thread writes is copied into
  // a queue that the writing thread empties before it stops, and the
  // handing thread goes on at once instead of sleeping until its turn (a
  // request's frames still go out in order). Queued frames are held to
  // kMaxQueuedBytes: past that, the handing thread waits for room, so that a
  // client that stops reading still holds the daemon's stream back. The
  // first failed write is posted and ends all writing: the frames still
  // queued are dropped, and every later frame gets that failure at once, so
  // that a streaming ask stops at its next frame.
  rt::Error Write(std::string_view frame) {
    std::unique_lock lock(out_mu_);
    room_.wait(lock, [&] { return !writing_ || queued_bytes_ + frame.size() <= kMaxQueuedBytes; });
    if (failed_) return failed_;
    if (writing_) {
      queue_.push_back({std::string(frame), 0, false});
      queued_bytes_ += frame.size();
      return {};
    }
    writing_ = true;
    lock.unlock();
    return WriteThenQueued(frame);
  }

  // Write for the reader's own answers (a duplicate id), whose failure must
  // be known at once: it waits until no other thread writes.
  rt::Error WriteNow(std::string_view frame) {
    std::unique_lock lock(out_mu_);
    room_.wait(lock, [&] { return !writing_; });
    if (failed_) return failed_;
    writing_ = true;
    lock.unlock();
    return WriteThenQueued(frame);
  }

  // The end of a request once every frame it handed over is out: at once
  // when none is waiting in the queue, else behind them (the writing thread
  // then finishes it).
  void Done(uint64_t id) {
    {
      std::lock_guard lock(out_mu_);
      if (writing_) {
        queue_.push_back({std::string(), id, true});
        return;
      }
    }
    Finish(id);
  }

  // Adds `id` to the in-flight set; false when it is already there. Id 0 is
  // never added and never a duplicate.
  bool Register(uint64_t id) {
    if (id == 0) return true;
    std::lock_guard lock(inflight_mu_);
    return inflight_.insert(id).second;
  }

  // Takes a worker slot: at once when one is free, else after waiting until
  // one frees or `ctx` is done; false when `ctx` ended the wait.
  bool AcquireSlot(const rt::Context& ctx) {
    std::unique_lock lock(mu_);
    if (running_ < kWorkerSlots) {
      ++running_;
      return true;
    }
    cv_.wait(lock, [&] { return running_ < kWorkerSlots || ctx.Done(); });
    if (ctx.Done()) return false;
    ++running_;
    return true;
  }

  // The end of a request: its id leaves the in-flight set, then its slot
  // frees.
  void Finish(uint64_t id) {
    if (id != 0) {
      std::lock_guard lock(inflight_mu_);
      inflight_.erase(id);
    }
    std::lock_guard lock(mu_);
    --running_;
    cv_.notify_all();
  }

  // Whether the caller's is the only request running.
  bool Alone() {
    std::lock_guard lock(mu_);
    return running_ == 1;
  }

  // Whether AcquireSlot would return at once.
  bool SlotFree() {
    std::lock_guard lock(mu_);
    return running_ < kWorkerSlots;
  }

  void WaitIdle() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return running_ == 0; });
  }

  // Wakes a reader waiting for a slot (the loop context is done).
  void Wake() {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  }

  // Keeps the first failure posted; later ones are dropped.
  void Post(rt::Error err) {
    std::lock_guard lock(mu_);
    if (!mailbox_) mailbox_ = std::move(err);
  }

  rt::Error Mailbox() {
    std::lock_guard lock(mu_);
    return mailbox_;
  }

 private:
  // What waits to be written: a frame, or the end of a request whose frames
  // were queued before it.
  struct Queued {
    std::string frame;
    uint64_t id;
    bool done;
  };
  static constexpr size_t kMaxQueuedBytes = size_t{1} << 20;

  // By the thread that took up writing: writes its own frame, then what was
  // queued meanwhile, in order, ends the requests queued behind their
  // frames, and stops writing once the queue is empty. Returns the outcome
  // of its own frame.
  rt::Error WriteThenQueued(std::string_view frame) {
    rt::Error own = out_.Write(frame);
    std::unique_lock lock(out_mu_);
    if (own && !failed_) failed_ = own;
    while (!queue_.empty()) {
      Queued next = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= next.frame.size();
      const bool write = !next.done && !failed_;
      room_.notify_all();
      lock.unlock();
      rt::Error err;
      if (next.done) {
        Finish(next.id);
      } else if (write) {
        err = out_.Write(next.frame);
      }
      lock.lock();
      if (err && !failed_) {
        failed_ = err;
        lock.unlock();
        Post(std::move(err));
        lock.lock();
      }
    }
    writing_ = false;
    room_.notify_all();
    return own;
  }

  rt::Writer& out_;
  std::mutex out_mu_;  // writing_, queue_, queued_bytes_ and failed_
  std::condition_variable room_;
  bool writing_ = false;
  std::deque<Queued> queue_;
  size_t queued_bytes_ = 0;
  rt::Error failed_;  // the first failed write; no frame is written after it

  std::mutex inflight_mu_;
  std::unordered_set<uint64_t> inflight_;

  std::mutex mu_;  // running_ and mailbox_
  std::condition_variable cv_;
  int running_ = 0;
  rt::Error mailbox_;
};

}  // namespace

Send Send::Frames(FrameFn fn) {
  Send send;
  send.frame_ = std::move(fn);
  return send;
}

rt::Error Send::operator()(const corev2::Envelope& env) const {
  if (envelope_) return envelope_(env);
  auto frame = encodeEnvelope(env);
  if (!frame.ok()) return frame.error();
  return frame_(frame->bytes());
}

rt::Error Send::Frame(std::string_view frame) const {
  if (frame_) return frame_(frame);
  corev2::Envelope env;
  if (rt::Error err = decodeFrame(frame, env)) return err;
  return envelope_(env);
}

Service NewService(std::shared_ptr<Relay> relay) { return Service(std::move(relay)); }

rt::Error Service::Run(const rt::Context& ctx, rt::Reader& in, rt::Writer& out) {
  auto loop = rt::WithCancel(ctx);
  const rt::Context loop_ctx = loop.first;
  rt::CancelFunc cancel = loop.second;
  struct CancelOnReturn {
    rt::CancelFunc& cancel;
    ~CancelOnReturn() { cancel(); }
  } cancel_on_return{cancel};

  RunState state(out);
  // Every return below first waits for the running requests, so the workers
  // are idle when its destructor joins them, before `state` goes away.
  Workers workers;
  const Send send = Send::Frames([&state](std::string_view frame) { return state.Write(frame); });
  const Send send_now = Send::Frames([&state](std::string_view frame) { return state.WriteNow(frame); });
  rt::DoneRegistration wake = loop_ctx.OnDone([&state] { state.Wake(); });

  std::optional<rt::BufReader> own_reader;
  auto* reader = dynamic_cast<rt::BufReader*>(&in);
  if (reader == nullptr || reader->Size() < 4096) reader = &own_reader.emplace(in, 4096);
  // Where the input can be watched while the HTTP client waits, a request
  // that finds nothing else running is served on this thread: handing it to
  // a worker costs a thread wake-up, the larger part of a short request's
  // time. Whatever arrives meanwhile is read and handed to the workers from
  // inside that wait.
  const auto* fd_in = dynamic_cast<const rt::FDReader*>(&in);
  const bool may_serve_here = fd_in != nullptr && relay->WatchesInput();

  // Ends the run: every running request is cancelled and waited for.
  auto stop = [&](rt::Error err) {
    cancel();
    state.WaitIdle();
    return err;
  };

  // What reading the next envelope came to.
  enum class Next {
    Handed,     // handed to a worker, or answered at once (a duplicate id)
    ServeHere,  // for the caller to serve
    Ended,      // the input ended
    Cancelled,  // the loop context ended the wait for a slot
    Failed,     // the run ends with `failure`
  };
  rt::Error failure;

  // Reads one envelope and hands it on: to a worker, or, when `here` is
  // allowed and nothing else runs, into `serve` for the caller.
  auto next = [&](bool here, std::shared_ptr<corev2::Envelope>& serve) -> Next {
    if (rt::Error err = state.Mailbox()) {
      failure = err;
      return Next::Failed;
    }
    auto env = std::make_shared<corev2::Envelope>();
    auto more = readEnvelope(*reader, *env);
    if (!more.ok()) {
      failure = newError(CodeProtocol, std::string(MsgDecodeEnvelope), more.error());
      return Next::Failed;
    }
    if (!*more) return Next::Ended;
    const uint64_t id = env->id();
    if (!state.Register(id)) {
      rt::Error dup = newError(CodeConflict, std::string(MsgIDInFlight));
      if (rt::Error err = sendError(send_now, id, dup)) {
        failure = err;
        return Next::Failed;
      }
      return Next::Handed;
    }
    if (!state.AcquireSlot(loop_ctx)) return Next::Cancelled;
    if (here && ServedHere(*env) && reader->Buffered() == 0 && state.Alone()) {
      serve = std::move(env);
      return Next::ServeHere;
    }
    try {
      workers.Submit([this, &state, send, env, id, ctx = loop_ctx] {
        if (rt::Error err = Handle(ctx, env.get(), send)) state.Post(std::move(err));
        state.Done(id);
      });
    } catch (const std::system_error& e) {
      state.Finish(id);
      failure = rt::Error::New(std::string("could not start a worker: ") + e.what());
      return Next::Failed;
    }
    return Next::Handed;
  };

  // The end of the run for what reading came to.
  auto end = [&](Next n) {
    if (n == Next::Failed) return stop(failure);
    state.WaitIdle();
    return n == Next::Cancelled ? loop_ctx.Err() : state.Mailbox();
  };

  // While a request is served here, the envelopes that arrive go to the
  // workers each time the input is readable. Anything that would end the
  // run ends the watch and is kept for after that request (a failure
  // cancels it at once, as it would a worker's). So does a full set of
  // slots: waiting for one here would hold up the request being served.
  Next watched = Next::Handed;
  rt::InputWatch watch;
  if (may_serve_here) {
    watch.fd = fd_in->fd();
    watch.ready = [&] {
      std::shared_ptr<corev2::Envelope> none;
      do {
        if (!state.SlotFree()) return false;
        watched = next(false, none);
        if (watched != Next::Handed) {
          if (watched == Next::Failed) cancel();
          return false;
        }
      } while (reader->Buffered() > 0);
      return true;
    };
  }
  const rt::Context serve_ctx = may_serve_here ? rt::WithInputWatch(loop_ctx, &watch) : loop_ctx;

  for (;;) {
    std::shared_ptr<corev2::Envelope> here;
    const Next n = next(may_serve_here, here);
    if (n == Next::Handed) continue;
    if (n != Next::ServeHere) return end(n);
    const uint64_t id = here->id();
    if (rt::Error err = Handle(serve_ctx, here.get(), send)) state.Post(std::move(err));
    state.Done(id);
    if (watched != Next::Handed) return end(watched);
  }
}

bool Service::ServedHere(const corev2::Envelope& env) {
  // The short requests; an ask streams for as long as the answer takes.
  switch (env.payload_case()) {
    case corev2::Envelope::kSystemBootstrapReq:
    case corev2::Envelope::kListMachinesReq:
    case corev2::Envelope::kListMachineMessagesReq:
      return env.kind() == corev2::Envelope::KIND_REQUEST && env.id() != 0;
    default:
      return false;
  }
}

}  // namespace trelm::sdkcore
