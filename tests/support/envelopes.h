// Envelope framing for tests, written apart from the bridge's own reader and
// writer: a varint byte count before each envelope's binary encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/proto/sdkcorev2/contract.h"

namespace trelm::testing {

// The unsigned base-128 varint of `v`.
std::string Varint(uint64_t v);

// `body` preceded by its length.
std::string Frame(std::string_view body);

// Every envelope framed, in order.
std::string FrameEnvelopes(const std::vector<corev2::Envelope>& envs);

struct Unframed {
  std::vector<corev2::Envelope> envelopes;
  // Bytes at the end that do not make a whole frame (0 when the stream ends
  // exactly after a frame).
  size_t truncated_tail = 0;
  // A whole frame whose bytes are no valid envelope; parsing stops there and
  // the rest counts as the tail.
  bool malformed = false;
};

// Splits a byte stream into envelopes.
Unframed UnframeEnvelopes(std::string_view bytes);

// A request envelope with `id` (the payload still to be set).
corev2::Envelope RequestEnvelope(uint64_t id);

}  // namespace trelm::testing
