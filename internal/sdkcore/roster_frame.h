// The answer to list machines, encoded straight from the decoded roster.
#pragma once

#include <cstdint>

#include "internal/runtime/result.h"
#include "internal/sdkcore/framing.h"
#include "pkg/api/generated/machines.gen.h"

namespace trelm::sdkcore {

// The response envelope for request `id` carrying mapRoster(snapshot), as
// encodeEnvelope would frame it, byte for byte. The bytes are written from
// the records without building the message: for a roster of many machines
// the message's strings, its serialisation and its second UTF-8 check of
// every text cost as much as decoding the answer did. The records' text is
// valid UTF-8 already (the JSON reader refuses anything else).
rt::Result<EncodedFrame> encodeRosterFrame(uint64_t id, const generated::MachineListSnapshot& snapshot);

}  // namespace trelm::sdkcore
