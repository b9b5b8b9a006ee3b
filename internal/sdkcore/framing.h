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
  std::unique_ptr<char[]> own_;
  std::string_view bytes_;
  uint8_t* body_ = nullptr;
};

// Encodes `env` with its length in front.
rt::Result<EncodedFrame> encodeEnvelope(const corev2::Envelope& env);

// Decodes one whole frame as encodeEnvelope writes it: its length must
// cover exactly the bytes after it.
rt::Error decodeFrame(std::string_view frame, corev2::Envelope& out);

// Encodes `env` and writes its length and its bytes in one write.
rt::Error writeEnvelope(rt::Writer& out, const corev2::Envelope& env);

}  // namespace trelm::sdkcore
