// Answering one request envelope: the error envelope, the ask sink that
// turns stream frames into envelopes, and the copies of daemon records into
// contract messages.
#pragma once

#include <cstdint>

#include "core/server/frames/frames.h"
#include "internal/runtime/error.h"
#include "internal/sdkcore/ask_request.h"
#include "internal/sdkcore/service.h"

namespace trelm::sdkcore {

// Writes one error envelope for `id` carrying `err` as a bridge error
// (classifyError); returns the write's result.
rt::Error sendError(const Send& send, uint64_t id, const rt::Error& err);

// The sink of one ask: each frame becomes one envelope with the request id.
class protoAskSink final : public AskSink {
 public:
  protoAskSink(uint64_t id, Send send) : id(id), send(std::move(send)) {}

  rt::Error Done(const frames::DoneFrame& f) override;
  rt::Error Event(const frames::EventFrame& f) override;
  rt::Error StreamError(const frames::ErrorFrameSSE& f) override;

 private:
  uint64_t id;
  Send send;
};

}  // namespace trelm::sdkcore
