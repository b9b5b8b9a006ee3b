#include "support/envelopes.h"

namespace trelm::testing {

std::string Varint(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}

std::string Frame(std::string_view body) { return Varint(body.size()) + std::string(body); }

std::string FrameEnvelopes(const std::vector<corev2::Envelope>& envs) {
  std::string out;
  for (const auto& env : envs) out += Frame(env.SerializeAsString());
  return out;
}

Unframed UnframeEnvelopes(std::string_view bytes) {
  Unframed out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    uint64_t length = 0;
    size_t p = pos;
    bool complete = false;
    for (int shift = 0; p < bytes.size() && shift < 70; shift += 7) {
      const auto b = static_cast<uint8_t>(bytes[p++]);
      length |= uint64_t{b & 0x7fu} << shift;
      if (b < 0x80) {
        complete = true;
        break;
      }
    }
    if (!complete || bytes.size() - p < length) break;
    corev2::Envelope env;
    if (!env.ParseFromArray(bytes.data() + p, static_cast<int>(length))) {
      out.malformed = true;
      break;
    }
    out.envelopes.push_back(std::move(env));
    pos = p + length;
  }
  out.truncated_tail = bytes.size() - pos;
  return out;
}

corev2::Envelope RequestEnvelope(uint64_t id) {
  corev2::Envelope env;
  env.set_id(id);
  env.set_kind(corev2::Envelope::KIND_REQUEST);
  return env;
}

}  // namespace trelm::testing
