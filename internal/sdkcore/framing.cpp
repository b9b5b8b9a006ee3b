#include "internal/sdkcore/framing.h"

#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>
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

// No envelope's body may pass 2 GiB: protobuf cannot read it back.
constexpr size_t kMaxBody = static_cast<size_t>(INT_MAX);

const rt::Error& ErrTooLarge() {
  static const rt::Error e = rt::Error::New("cannot encode envelope");
  return e;
}

// `n` bytes, not zeroed as make_unique<char[]> would zero them: every byte
// is written before it is read. (make_unique_for_overwrite says the same but
// libc++ 14 lacks it.)
std::unique_ptr<char[]> Uninitialized(size_t n) { return std::unique_ptr<char[]>(new char[n]); }

class FrameBuffer {
 public:
  // At least `n` bytes, their contents undefined.
  char* Get(size_t n) {
    if (n > capacity_) {
      bytes_ = Uninitialized(n);
      capacity_ = n;
    }
    return bytes_.get();
  }

 private:
  std::unique_ptr<char[]> bytes_;
  size_t capacity_ = 0;
};

// Memory for `n` bytes of a frame: the thread's kept buffer when they fit
// in it, else memory that `own` takes.
uint8_t* FrameMemory(size_t n, std::unique_ptr<char[]>& own) {
  thread_local FrameBuffer kept;
  if (n <= kKeptFrameBuffer) return reinterpret_cast<uint8_t*>(kept.Get(n));
  own = Uninitialized(n);
  return reinterpret_cast<uint8_t*>(own.get());
}

// Writes `v` as a varint at `at`; returns the end.
uint8_t* PutVarint(uint8_t* at, uint64_t v) {
  for (; v >= 0x80; v >>= 7) *at++ = static_cast<uint8_t>(v | 0x80);
  *at++ = static_cast<uint8_t>(v);
  return at;
}

}  // namespace

rt::Result<EncodedFrame> EncodedFrame::ForBody(size_t size) {
  if (size > kMaxBody) return ErrTooLarge();
  EncodedFrame encoded;
  uint8_t* frame = FrameMemory(kMaxPrefix + size, encoded.own_);
  encoded.body_ = PutVarint(frame, size);
  encoded.bytes_ = std::string_view(reinterpret_cast<const char*>(frame),
                                    static_cast<size_t>(encoded.body_ - frame) + size);
  return encoded;
}

namespace {

// The room kept in front of a builder's bytes: the head and the frame's length.
constexpr size_t kFront = FrameBuilder::kMaxHead + kMaxPrefix;

}  // namespace

FrameBuilder::FrameBuilder() {
  uint8_t* memory = FrameMemory(kKeptFrameBuffer, own_);
  tail_ = end_ = memory + kFront;
  limit_ = memory + kKeptFrameBuffer;
}

rt::Error FrameBuilder::Grow(size_t n, size_t expected) {
  const size_t used = size();
  if (n > kMaxBody - used) return ErrTooLarge();
  if (n <= room()) return {};
  const size_t now = static_cast<size_t>(limit_ - tail_);
  const size_t want = std::min(std::max({used + n, expected, now + now / 2}), kMaxBody);
  std::unique_ptr<char[]> moved;
  uint8_t* memory = FrameMemory(kFront + want, moved);
  std::memcpy(memory + kFront, tail_, used);
  own_ = std::move(moved);
  tail_ = memory + kFront;
  end_ = tail_ + used;
  limit_ = tail_ + want;
  return {};
}

rt::Result<EncodedFrame> FrameBuilder::Finish(std::string_view head) && {
  assert(head.size() <= kMaxHead);
  const size_t size = head.size() + this->size();
  if (size > kMaxBody) return ErrTooLarge();
  uint8_t* body = tail_ - head.size();
  std::memcpy(body, head.data(), head.size());
  uint8_t prefix[kMaxPrefix];
  const size_t prefixSize = static_cast<size_t>(PutVarint(prefix, size) - prefix);
  uint8_t* frame = body - prefixSize;
  std::memcpy(frame, prefix, prefixSize);
  EncodedFrame encoded;
  encoded.own_ = std::move(own_);
  encoded.body_ = body;
  encoded.bytes_ = std::string_view(reinterpret_cast<const char*>(frame), prefixSize + size);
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
