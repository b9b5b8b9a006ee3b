#include "internal/sdkcore/framing.h"

#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

namespace {

// A frame of up to this many bytes is built in a buffer that the encoding
// thread keeps, so that an answer costs neither an allocation nor a zero
// fill; a larger one gets a buffer of its own, so that no thread holds on to
// the memory of a rare huge frame.
constexpr size_t kKeptFrameBuffer = 256 * 1024;

// Bytes of a length prefix at most: a varint of 64 bits.
constexpr size_t kMaxPrefix = 10;

class FrameBuffer {
 public:
  // At least `n` bytes, their contents undefined.
  char* Get(size_t n) {
    if (n > capacity_) {
      bytes_ = std::make_unique_for_overwrite<char[]>(n);
      capacity_ = n;
    }
    return bytes_.get();
  }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t capacity_ = 0;
};

}  // namespace

rt::Result<EncodedFrame> EncodedFrame::ForBody(size_t size) {
  if (size > static_cast<size_t>(INT_MAX)) return rt::Error::New("cannot encode envelope");
  thread_local FrameBuffer kept;
  EncodedFrame encoded;
  const size_t capacity = kMaxPrefix + size;
  char* frame = nullptr;
  if (capacity <= kKeptFrameBuffer) {
    frame = kept.Get(capacity);
  } else {
    encoded.own_ = std::make_unique_for_overwrite<char[]>(capacity);
    frame = encoded.own_.get();
  }
  char* end = frame;
  for (uint64_t v = size;; v >>= 7) {
    if (v < 0x80) {
      *end++ = static_cast<char>(v);
      break;
    }
    *end++ = static_cast<char>((v & 0x7f) | 0x80);
  }
  encoded.body_ = reinterpret_cast<uint8_t*>(end);
  encoded.bytes_ = std::string_view(frame, static_cast<size_t>(end - frame) + size);
  return encoded;
}

rt::Result<EncodedFrame> encodeEnvelope(const corev2::Envelope& env) {
  auto frame = EncodedFrame::ForBody(env.ByteSizeLong());
  if (!frame.ok()) return frame.error();
  // ByteSizeLong above left the sizes in the messages for this pass.
  env.SerializeWithCachedSizesToArray(frame->body());
  return frame;
}

rt::Error decodeFrame(std::string_view frame, corev2::Envelope& out) {
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(frame.data()),
                                            static_cast<int>(std::min<size_t>(frame.size(), INT_MAX)));
  uint64_t length = 0;
  if (!in.ReadVarint64(&length)) return rt::Error::New("frame without a whole length");
  const std::string_view body = frame.substr(static_cast<size_t>(in.CurrentPosition()));
  if (length != body.size()) return rt::Error::New("frame length does not match its bytes");
  if (!out.ParseFromArray(body.data(), static_cast<int>(body.size()))) {
    return rt::Error::New("cannot parse invalid wire-format data");
  }
  return {};
}

rt::Error writeEnvelope(rt::Writer& out, const corev2::Envelope& env) {
  auto frame = encodeEnvelope(env);
  if (!frame.ok()) return frame.error();
  return out.Write(frame->bytes());
}

}  // namespace trelm::sdkcore
