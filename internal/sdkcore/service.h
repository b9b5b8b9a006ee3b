// The service loop: envelopes in from one reader, up to 16 requests served
// at once, whole envelopes out through one locked writer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "internal/runtime/context.h"
#include "internal/runtime/error.h"
#include "internal/runtime/io.h"
#include "internal/sdkcore/relay.h"
#include "pkg/proto/sdkcorev2/contract.h"

namespace trelm::sdkcore {

// Writes one envelope whole; the only way anything reaches the output.
using Send = std::function<rt::Error(const corev2::Envelope&)>;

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
  std::shared_ptr<Relay> relay;
};

Service NewService(std::shared_ptr<Relay> relay);

}  // namespace trelm::sdkcore
