#include "internal/sdkcore/framing.h"

#include <climits>
#include <cstdint>
#include <string>

namespace trelm::sdkcore {
namespace {

const rt::Error& ErrUnexpectedEOF() {
  static const rt::Error e = rt::Error::New("unexpected EOF");
  return e;
}

}  // namespace

rt::Result<bool> readEnvelope(rt::BufReader& in, corev2::Envelope& out) {
  out.Clear();
  // The length: seven bits per byte, least significant group first, at most
  // ten bytes, the tenth holding only the top bit of 64.
  uint64_t length = 0;
  for (int i = 0;; ++i) {
    auto b = in.ReadByte();
    if (!b.ok()) return b.error();
    if (!b->has_value()) {
      if (i == 0) return false;
      return ErrUnexpectedEOF();
    }
    const uint8_t byte = **b;
    if (i == 9 && byte > 1) return rt::Error::New("varint overflows a 64-bit integer");
    length |= uint64_t{byte & 0x7fu} << (7 * i);
    if (byte < 0x80) break;
  }
  if (length > kMaxEnvelopeSize) {
    return rt::Error::New("envelope of " + std::to_string(length) + " bytes exceeds the limit of " +
                          std::to_string(kMaxEnvelopeSize));
  }
  std::string body(length, '\0');
  auto got = in.ReadFull(body.data(), body.size());
  if (!got.ok()) return got.error();
  if (*got < body.size()) return ErrUnexpectedEOF();
  if (!out.ParseFromString(body)) return rt::Error::New("cannot parse invalid wire-format data");
  return true;
}

rt::Error writeEnvelope(rt::Writer& out, const corev2::Envelope& env) {
  // Prefix and body in one buffer and one write: a reader woken by the prefix
  // alone would have to wait again for the body.
  const size_t size = env.ByteSizeLong();
  std::string frame;
  frame.reserve(size + 10);
  for (uint64_t v = size;; v >>= 7) {
    if (v < 0x80) {
      frame.push_back(static_cast<char>(v));
      break;
    }
    frame.push_back(static_cast<char>((v & 0x7f) | 0x80));
  }
  const size_t prefix = frame.size();
  frame.resize(prefix + size);
  if (size > static_cast<size_t>(INT_MAX) || !env.SerializeToArray(frame.data() + prefix, static_cast<int>(size))) {
    return rt::Error::New("cannot encode envelope");
  }
  return out.Write(frame);
}

}  // namespace trelm::sdkcore
