// Feeds arbitrary bytes to the envelope framing reader and checks every
// frame it returns against an independent split of the same bytes: it never
// crashes, never reads past a frame and never accepts what it must refuse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/runtime/io.h"
#include "internal/sdkcore/framing.h"

namespace {

using namespace trelm;

// The input in small, varying pieces, so frames cross read boundaries.
class Source final : public rt::Reader {
 public:
  Source(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  rt::Result<size_t> Read(char* buf, size_t n) override {
    size_t take = std::min({n, size_ - pos_, size_t{1} + pos_ % 61});
    std::memcpy(buf, data_ + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The frame at the start of `data`: its prefix and body lengths, or false
// when the bytes there do not hold a whole, acceptable frame.
bool SplitFrame(const uint8_t* data, size_t size, size_t& prefix, uint64_t& length) {
  length = 0;
  for (prefix = 0; prefix < 10; ++prefix) {
    if (prefix == size) return false;
    uint8_t b = data[prefix];
    if (prefix == 9 && b > 1) return false;
    length |= uint64_t{b & 0x7fu} << (7 * prefix);
    if (b < 0x80) break;
  }
  ++prefix;
  return length <= sdkcore::kMaxEnvelopeSize && size - prefix >= length;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "framing: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Source src(data, size);
  rt::BufReader in(src);
  size_t pos = 0;
  for (;;) {
    corev2::Envelope env;
    auto more = sdkcore::readEnvelope(in, env);
    size_t prefix = 0;
    uint64_t length = 0;
    const bool whole = SplitFrame(data + pos, size - pos, prefix, length);
    if (!more.ok()) {
      // Refused: either no whole frame is there, or its bytes do not parse.
      corev2::Envelope ref;
      Check(!whole || !ref.ParseFromArray(data + pos + prefix, static_cast<int>(length)),
            "a whole, valid frame was refused");
      return 0;
    }
    if (!*more) {
      Check(pos == size, "clean end reported before the end of the input");
      return 0;
    }
    Check(whole, "a frame was returned where none is whole");
    corev2::Envelope ref;
    Check(ref.ParseFromArray(data + pos + prefix, static_cast<int>(length)),
          "a frame was returned whose bytes do not parse");
    Check(env.SerializeAsString() == ref.SerializeAsString(),
          "the envelope returned is not the one framed at this position");
    pos += prefix + length;
  }
}
