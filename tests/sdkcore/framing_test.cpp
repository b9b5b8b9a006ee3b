// Envelope frames as written and read back, around the size up to which the
// writing thread reuses its frame buffer.
#include <gtest/gtest.h>

#include <climits>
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
