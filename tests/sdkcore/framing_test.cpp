// Envelope frames as written and read back, around the size up to which the
// writing thread reuses its frame buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "internal/sdkcore/framing.h"
#include "sdkcore/loop_harness.h"

namespace trelm::sdkcore {
namespace {

using testing::MemReader;

struct StringWriter final : rt::Writer {
  std::string bytes;
  rt::Error Write(std::string_view data) override {
    bytes.append(data);
    return {};
  }
};

// An answer envelope whose encoding is `size` bytes long.
corev2::Envelope OfSize(uint64_t id, size_t size) {
  corev2::Envelope env;
  env.set_id(id);
  env.set_kind(corev2::Envelope::KIND_DONE);
  env.mutable_ask_done()->set_text(std::string(size, 't'));
  const size_t over = env.ByteSizeLong() - size;  // id, kind and the field headers
  env.mutable_ask_done()->set_text(std::string(size - over, 't'));
  while (env.ByteSizeLong() < size) env.mutable_ask_done()->mutable_text()->push_back('t');
  return env;
}

TEST(Framing, FramesOfEverySizeReadBackWholeAndInOrder) {
  // Small, at the kept buffer's edge (its 256 KiB hold a length of up to ten
  // bytes and the body), past it, then small again: a later frame must not
  // show bytes of an earlier, larger one.
  const std::vector<size_t> sizes = {16, 256 * 1024 - 10, 256 * 1024 - 9, 256 * 1024, 1024 * 1024, 16, 70000};
  StringWriter out;
  std::vector<corev2::Envelope> written;
  for (size_t i = 0; i < sizes.size(); ++i) {
    written.push_back(OfSize(i + 1, sizes[i]));
    ASSERT_EQ(written.back().ByteSizeLong(), sizes[i]);
    ASSERT_FALSE(writeEnvelope(out, written.back()));
  }
  const auto unframed = trelm::testing::UnframeEnvelopes(out.bytes);
  ASSERT_EQ(unframed.envelopes.size(), sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(unframed.envelopes[i].SerializeAsString(), written[i].SerializeAsString());
  }

  // The same bytes through the loop's own reader, in small reads.
  MemReader src(out.bytes, 1000);
  rt::BufReader in(src, 4096);
  for (size_t i = 0; i < sizes.size(); ++i) {
    corev2::Envelope got;
    auto more = readEnvelope(in, got);
    ASSERT_TRUE(more.ok() && *more);
    EXPECT_EQ(got.id(), i + 1);
    EXPECT_EQ(got.ask_done().text().size(), written[i].ask_done().text().size());
  }
  corev2::Envelope none;
  auto end = readEnvelope(in, none);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(*end);
}

TEST(Framing, ALargeFrameOwnsItsBytes) {
  // A frame past the kept buffer stays whole while the same thread encodes
  // a small one after it.
  const corev2::Envelope big = OfSize(1, 300 * 1024);
  auto first = encodeEnvelope(big);
  ASSERT_TRUE(first.ok());
  const std::string copy(first->bytes());
  auto second = encodeEnvelope(OfSize(2, 64));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->bytes(), copy);
  EXPECT_EQ(first->bytes(), trelm::testing::Frame(big.SerializeAsString()));
}

TEST(Framing, ABodyPastTwoGiBIsRefusedBeforeAnyMemoryIsTaken) {
  auto frame = EncodedFrame::ForBody(size_t{INT_MAX} + 1);
  ASSERT_FALSE(frame.ok());
  EXPECT_EQ(frame.error().Text(), "cannot encode envelope");
  EXPECT_TRUE(EncodedFrame::ForBody(16).ok());
}

// The frame of `head` and `body` built in writes of at most `step` bytes,
// each with `expected` as the projection of the whole.
std::string Built(std::string_view head, std::string_view body, size_t step, size_t expected) {
  FrameBuilder out;
  for (size_t at = 0; at < body.size(); at += step) {
    const size_t n = std::min(step, body.size() - at);
    if (n > out.room()) {
      EXPECT_FALSE(out.Grow(n, expected));
    }
    std::memcpy(out.end(), body.data() + at, n);
    out.Wrote(out.end() + n);
  }
  auto frame = std::move(out).Finish(head);
  EXPECT_TRUE(frame.ok());
  return frame.ok() ? std::string(frame->bytes()) : std::string();
}

TEST(Framing, ABuiltFrameIsItsHeadAndBodyFramed) {
  // Bodies that stay in the kept buffer, fill it to its last byte, cross it
  // in the middle of a write, and grow again and again once they own their
  // memory, with and without a projection that holds them.
  struct Case {
    const char* name;
    std::string head;
    size_t body, step, expected;
  };
  const Case cases[] = {
      {"nothing", "", 0, 1, 0},
      {"a head alone", std::string(FrameBuilder::kMaxHead, 'h'), 0, 1, 0},
      {"a two-byte length", "h", 200, 7, 0},
      {"the kept buffer to its last byte", "hh", 256 * 1024 - 34, 4096, 0},
      {"crossing the kept buffer mid-write", "hh", 256 * 1024, 1000, 0},
      {"growing in small writes", "hhh", 3 * 1024 * 1024 + 5, 999, 0},
      {"a projection that holds it", "h", 3 * 1024 * 1024, 4096, 3 * 1024 * 1024},
      {"a projection that falls short", "h", 3 * 1024 * 1024, 4096, 300 * 1024},
      {"one write past the kept buffer", "h", 1024 * 1024, 1024 * 1024, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body(c.body, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 >> 3);
    const std::string got = Built(c.head, body, c.step, c.expected);
    const std::string want = trelm::testing::Frame(c.head + body);
    // Where they part, rather than megabytes of both.
    EXPECT_EQ(static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin()),
              want.size());
  }
}

TEST(Framing, ALargeBuiltFrameOwnsItsBytes) {
  FrameBuilder big;
  ASSERT_FALSE(big.Grow(300 * 1024, 0));
  std::memset(big.end(), 'b', 300 * 1024);
  big.Wrote(big.end() + 300 * 1024);
  auto first = std::move(big).Finish("h");
  ASSERT_TRUE(first.ok());
  const std::string copy(first->bytes());
  FrameBuilder small;
  std::memset(small.end(), 's', 64);
  small.Wrote(small.end() + 64);
  ASSERT_TRUE(std::move(small).Finish("h").ok());
  EXPECT_EQ(first->bytes(), copy);
}

TEST(Framing, ABuilderRefusesToPassTwoGiB) {
  FrameBuilder out;
  EXPECT_EQ(out.Grow(size_t{INT_MAX} + 1, 0).Text(), "cannot encode envelope");
  out.Wrote(out.end() + 4);
  EXPECT_EQ(out.Grow(size_t{INT_MAX} - 3, 0).Text(), "cannot encode envelope");
}

TEST(Framing, DecodeFrameTakesOnlyAWholeFrame) {
  const std::string good(trelm::testing::Frame(OfSize(3, 200).SerializeAsString()));
  corev2::Envelope env;
  ASSERT_FALSE(decodeFrame(good, env));
  EXPECT_EQ(env.id(), 3u);

  const std::pair<const char*, std::string> bad[] = {
      {"empty", ""},
      {"length unfinished", "\xc8"},
      {"body cut short", good.substr(0, good.size() - 1)},
      {"bytes after the body", good + "x"},
      {"length past 64 bits", std::string(10, '\xff') + "\x01"},
      {"body not an envelope", "\x01\xff"},
  };
  for (const auto& [name, frame] : bad) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(decodeFrame(frame, env));
  }
}

}  // namespace
}  // namespace trelm::sdkcore
