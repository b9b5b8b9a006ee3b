// The service loop: envelopes in from one reader, up to 16 requests served
// at once, whole envelopes out through one locked writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

#include "internal/runtime/context.h"
#include "internal/runtime/error.h"
#include "internal/runtime/io.h"
#include "internal/sdkcore/relay.h"
#include "pkg/proto/sdkcorev2/contract.h"

namespace trelm::sdkcore {

// Writes one envelope whole; the only way anything reaches the output. An
// answer comes as a message, or as its encoded frame (length in front) when
// a hot path writes the bytes without building the message. A sender keeps
// one of the two forms and turns the other into it.
class Send {
 public:
  using EnvelopeFn = std::function<rt::Error(const corev2::Envelope&)>;
  using FrameFn = std::function<rt::Error(std::string_view frame)>;

  Send() = default;
  // A sender of messages: a frame given to it is decoded first.
  template <class F>
    requires std::is_invocable_r_v<rt::Error, F&, const corev2::Envelope&>
  Send(F fn) : envelope_(std::move(fn)) {}  // NOLINT: a callable converts, as to std::function
  // A sender of frames: a message given to it is encoded first.
  static Send Frames(FrameFn fn);

  rt::Error operator()(const corev2::Envelope& env) const;
  rt::Error Frame(std::string_view frame) const;
  explicit operator bool() const { return envelope_ || frame_; }

 private:
  EnvelopeFn envelope_;
  FrameFn frame_;
};

// How many requests run at once.
inline constexpr int kWorkerSlots = 16;

class Service {
 public:
  explicit Service(std::shared_ptr<Relay> relay) : relay(std::move(relay)) {}

  // Serves the envelopes read from `in`, writing the answers to `out`, until
  // the input ends (no error, unless a write failed meanwhile), the input
  // cannot be decoded ("could not decode v2 envelope"), a write fails (that
  // write's error) or `ctx` is done while a request waits for a slot
  // ("context canceled"). Every running request has finished when it returns.
  rt::Error Run(const rt::Context& ctx, rt::Reader& in, rt::Writer& out);

  // Serves one envelope: writes its answer envelopes with `send`. Returns the
  // failure of its last write, or an error without writing anything when
  // `env` or `send` is absent.
  rt::Error Handle(const rt::Context& ctx, const corev2::Envelope* env, const Send& send) const;

 private:
  // Whether `env` may be served on the thread that reads the input.
  static bool ServedHere(const corev2::Envelope& env);

  std::shared_ptr<Relay> relay;
};

Service NewService(std::shared_ptr<Relay> relay);

}  // namespace trelm::sdkcore
