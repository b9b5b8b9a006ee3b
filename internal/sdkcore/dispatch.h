// Answering one request envelope: the error envelope, the ask sink that
// turns stream frames into envelopes, and the copies of daemon records into
// contract messages.
#pragma once

#include <cstdint>
#include <vector>

#include "core/server/frames/frames.h"
#include "internal/runtime/error.h"
#include "internal/sdkcore/ask_request.h"
#include "internal/sdkcore/service.h"
#include "pkg/api/generated/core.gen.h"
#include "pkg/api/generated/machines.gen.h"
#include "pkg/api/generated/system.gen.h"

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

// Copies of daemon records into contract messages. An optional API value
// that was present in the answer becomes a set contract field, also when it
// is false, 0 or empty; an absent one leaves the field unset.
corev2::SystemBootstrapResponse mapBootstrap(const generated::BootstrapInfo& info);
// The list-machines answer takes this message's bytes from encodeRosterFrame
// (roster_frame.h), which writes them without building it.
corev2::MachineRosterSnapshot mapRoster(generated::MachineListSnapshot snapshot);
corev2::MachineMessageList mapMessages(const std::vector<generated::ChatMessage>& messages);

}  // namespace trelm::sdkcore
