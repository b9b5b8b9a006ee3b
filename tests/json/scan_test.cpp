// The reader scans string text sixteen bytes at a time and compares a
// member's `,"name":` with the next 32 input bytes at once (SSE2 on x86, NEON
// on Arm), and finishes byte by byte where fewer bytes are left. These tests
// put what the scans look for at every place around the block edges and the
// end of the input, so that every build's scanning, vector or scalar, is held
// to the same results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/runtime/json.h"

namespace trelm::rt::json {
namespace {

// Every byte value at every position of inputs of 0 to 48 bytes, scanned
// from an aligned and an unaligned start: the scan stops at the first byte
// that ends plain text, a later one never hides it, and a plain byte is
// passed over. The input is a vector of its exact size, so that a sanitizer
// build sees any read past its end.
TEST(JsonScan, PlainRunEndsAtTheFirstStopByte) {
  for (size_t size = 0; size <= 48; ++size) {
    for (size_t start : {0, 3}) {
      if (start > size) continue;
      std::vector<char> d(size, 'a');
      const auto scan = [&] { return detail::PlainRunEnd(std::string_view(d.data(), d.size()), start); };
      EXPECT_EQ(scan(), size) << size << " bytes from " << start;
      for (size_t at = start; at < size; ++at) {
        // A quote at the last byte, after the one placed at `at`.
        const size_t later = at + 1 < size ? size - 1 : size;
        if (later < size) d[later] = '"';
        for (int b = 0; b < 256; ++b) {
          d[at] = static_cast<char>(b);
          const bool stops = b == '"' || b == '\\' || b < 0x20 || b >= 0x80;
          ASSERT_EQ(scan(), stops ? at : later) << size << " bytes from " << start << ", byte " << b << " at " << at;
        }
        d[at] = 'a';
        if (later < size) d[later] = 'a';
      }
    }
  }
}

// A member after the first is taken in place only when each of its bytes
// matches: the comma, both quotes, the colon and every byte of the name, for
// names of every length around the 8-, 16- and 32-byte compares, with 0 to 40
// bytes of input after it (so that the input left is below, at and above the
// 32 bytes compared at once). Taking it consumes exactly `,"name":`; refusing
// it consumes nothing.
TEST(JsonScan, NextKnownKeyMatchesEveryByteOfTheMember) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  for (size_t n = 0; n <= 40; ++n) {
    const std::string name = letters.substr(0, n);
    const KnownKey key(name);
    const std::string member = ",\"" + name + "\":";
    for (size_t after = 0; after <= 40; ++after) {
      // `at` is the byte changed; member.size() leaves the member whole.
      for (size_t at = 0; at <= member.size(); ++at) {
        std::string changed = member;
        if (at < changed.size()) changed[at] ^= 0x20;
        const std::string in = R"({"z":"0")" + changed + std::string(after, 'x');
        Reader r(in);
        std::string_view first;
        ASSERT_FALSE(r.ObjStart());
        ASSERT_TRUE(*r.ObjNext(first));
        ASSERT_TRUE(r.Str().ok());
        const size_t offset = r.Offset();
        const bool whole = at == member.size();
        const std::string where = "name of " + std::to_string(n) + (whole ? "" : ", byte " + std::to_string(at) + " changed") +
                                  ", " + std::to_string(after) + " bytes after";
        EXPECT_EQ(r.TakeNextKnownKey(&key, 1), whole ? 0u : 1u) << where;
        EXPECT_EQ(r.Offset(), whole ? offset + member.size() : offset) << where;
      }
    }
  }
}

}  // namespace
}  // namespace trelm::rt::json
