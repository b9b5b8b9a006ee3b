// Envelope framing on a byte stream: each envelope is its binary encoding
// preceded by its length as an unsigned varint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "internal/runtime/io.h"
#include "internal/runtime/result.h"
#include "pkg/proto/sdkcorev2/contract.h"

namespace trelm::sdkcore {

// The largest envelope accepted on reading (4 MiB); writing has no limit.
inline constexpr size_t kMaxEnvelopeSize = 4 * 1024 * 1024;

// Reads one framed envelope into `out` (reset first). Returns false at a
// clean end of the input, before the first byte of a length. Any other
// failure is an error: the input ending inside a length or an envelope, a
// length that is no valid varint or exceeds kMaxEnvelopeSize (its bytes are
// then not read), a read failure, or malformed wire data.
rt::Result<bool> readEnvelope(rt::BufReader& in, corev2::Envelope& out);

// One envelope's length and bytes, ready to be written in one write (a
// reader woken by the length alone would have to wait again for the bytes).
// A frame of up to 256 KiB lives in a buffer that the encoding thread keeps
// (no allocation per answer) and stays valid until that thread encodes the
// next one; a larger one owns its memory.
class EncodedFrame {
 public:
  // A frame for a body of exactly `size` bytes: the length is written, and
  // the caller writes the body at body(). Fails with "cannot encode
  // envelope" for a body past 2 GiB, which no envelope may have.
  static rt::Result<EncodedFrame> ForBody(size_t size);

  uint8_t* body() const { return body_; }
  std::string_view bytes() const { return bytes_; }

 private:
  friend class FrameBuilder;

  std::unique_ptr<char[]> own_;
  std::string_view bytes_;
  uint8_t* body_ = nullptr;
};

// Builds a frame whose body is written front to back before its length is
// known, so that each part can be written while its source is still in the
// cache. The body's first bytes, which hold the lengths of what encloses the
// rest, are put in front at the end, with the frame's length before them.
// The frame starts in the thread's kept buffer and moves to memory of its
// own once it outgrows it, as EncodedFrame says.
class FrameBuilder {
 public:
  // The most bytes Finish puts in front of what was written.
  static constexpr size_t kMaxHead = 24;

  FrameBuilder();
  FrameBuilder(const FrameBuilder&) = delete;
  FrameBuilder& operator=(const FrameBuilder&) = delete;

  // Where the next bytes go; room() of them are there to be written.
  uint8_t* end() const { return end_; }
  size_t room() const { return static_cast<size_t>(limit_ - end_); }
  // Takes the bytes written up to `end`, which is at most room() past end().
  void Wrote(uint8_t* end) { end_ = end; }
  // The bytes written so far.
  size_t size() const { return static_cast<size_t>(end_ - tail_); }

  // Makes room for `n` more bytes. When it must move them, it makes room
  // for `expected` bytes in all if that is more (a caller's projection of
  // the whole, so that a large frame is moved once or twice, not at every
  // doubling). Fails with "cannot encode envelope" when the bytes would
  // pass 2 GiB.
  rt::Error Grow(size_t n, size_t expected);

  // Puts `head` (at most kMaxHead bytes) in front of the bytes written and
  // the frame's length in front of both. Fails with "cannot encode
  // envelope" when the body passes 2 GiB.
  rt::Result<EncodedFrame> Finish(std::string_view head) &&;

 private:
  std::unique_ptr<char[]> own_;
  uint8_t* tail_;   // the first byte after the head's room
  uint8_t* end_;    // the first byte not yet written
  uint8_t* limit_;  // the end of the memory
};

// Encodes `env` with its length in front.
rt::Result<EncodedFrame> encodeEnvelope(const corev2::Envelope& env);

// Decodes one whole frame as encodeEnvelope writes it: its length must
// cover exactly the bytes after it.
rt::Error decodeFrame(std::string_view frame, corev2::Envelope& out);

// Encodes `env` and writes its length and its bytes in one write.
rt::Error writeEnvelope(rt::Writer& out, const corev2::Envelope& env);

}  // namespace trelm::sdkcore
