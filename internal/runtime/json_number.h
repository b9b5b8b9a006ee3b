// The reader's road for the common forms of numbers and literals: a number
// of at most 19 digits without an exponent, "true" or "false" followed by a
// byte that ends it. These are read in place, inline in the decoders; any
// other form leaves the general road of json.cpp to read or refuse it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace trelm::rt::json::detail {

// The bytes that may occur in the text of a number.
inline constexpr std::array<bool, 256> kNumberByte = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("0123456789-+.eE")) t[c] = true;
  return t;
}();

inline bool ContinuesNumber(char c) { return kNumberByte[static_cast<unsigned char>(c)]; }

// isalnum of the "C" locale, which the process keeps.
inline bool IsAlnum(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
}

// The most digits that a uint64_t mantissa always holds.
inline constexpr size_t kMaxDigits = 19;

// 10^k for k in 0..kMaxDigits.
inline constexpr std::array<uint64_t, kMaxDigits + 1> kPow10U64 = [] {
  std::array<uint64_t, kMaxDigits + 1> t{};
  t[0] = 1;
  for (size_t k = 1; k < t.size(); ++k) t[k] = t[k - 1] * 10;
  return t;
}();

// A run of decimal digits, kMaxDigits at most: its length and its value.
struct DigitRun {
  size_t count = 0;
  uint64_t value = 0;
};

// The run of digits at `p`, with `left` bytes of input from there on. It
// stops after kMaxDigits digits, so that the value cannot overflow; the
// caller sees a digit where the run ended.
[[gnu::always_inline]] inline DigitRun ScanDigits(const char* p, size_t left) {
  DigitRun run;
  const size_t limit = std::min(left, kMaxDigits);
  for (uint64_t v; run.count < limit && (v = static_cast<unsigned char>(p[run.count]) - uint64_t{'0'}) < 10;
       ++run.count) {
    run.value = run.value * 10 + v;
  }
  return run;
}

// A number of the short form: decimal digits, at most 19 of them, with
// `fraction` of them after the point; it ends at offset `end`.
struct ShortNumber {
  uint64_t mantissa;
  size_t fraction;
  size_t end;
  bool negative;
};

// The number at offset `pos` of `d` when it has the short form: an integer
// part without a leading zero (or "0"), an optional fraction, no exponent,
// at most 19 digits in all. Nothing for any other form.
[[gnu::always_inline]] inline std::optional<ShortNumber> ScanShortNumber(std::string_view d, size_t pos) {
  const size_t size = d.size();
  const bool negative = pos < size && d[pos] == '-';
  size_t i = pos + negative;
  const DigitRun whole = ScanDigits(d.data() + i, size - i);
  if (whole.count == 0 || (whole.count > 1 && d[i] == '0')) return std::nullopt;
  i += whole.count;
  uint64_t m = whole.value;
  size_t fraction = 0;
  if (i < size && d[i] == '.') {
    ++i;
    const DigitRun part = ScanDigits(d.data() + i, size - i);
    fraction = part.count;
    if (fraction == 0 || whole.count + fraction > kMaxDigits) return std::nullopt;
    m = m * kPow10U64[fraction] + part.value;
    i += fraction;
  }
  // An exponent, a digit past the nineteenth or a stray byte of a number.
  if (i < size && ContinuesNumber(d[i])) return std::nullopt;
  return ShortNumber{m, fraction, i, negative};
}

// The value of mantissa * 10^exp10 at T's precision without a general
// conversion, where that is exact: a mantissa that T represents exactly,
// scaled by a power of ten that T represents exactly, is one correctly
// rounded operation away from the value. Nothing where that does not hold.
template <class T>
[[gnu::always_inline]] inline std::optional<T> ExactFloat(uint64_t mantissa, long long exp10, bool negative) {
  constexpr int kDigits = std::numeric_limits<T>::digits;  // 24 or 53
  // 10^e is exact while 5^e fits in the mantissa: e <= 10 or 22.
  constexpr long long kMaxPow = kDigits == 24 ? 10 : 22;
  static constexpr T kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (mantissa > (uint64_t{1} << kDigits) || exp10 < -kMaxPow || exp10 > kMaxPow) return std::nullopt;
  T v = static_cast<T>(mantissa);
  v = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
  return negative ? -v : v;
}

// The integer of magnitude `m` and sign `negative` as a T: nothing when T
// cannot hold it.
template <class T>
std::optional<T> IntegerOf(uint64_t m, bool negative) {
  using Limits = std::numeric_limits<T>;
  if (!negative) {
    if (m > static_cast<uint64_t>(Limits::max())) return std::nullopt;
    return static_cast<T>(m);
  }
  if (m == 0) return T{0};  // "-0"
  if constexpr (std::is_signed_v<T>) {
    if (m <= static_cast<uint64_t>(Limits::max()) + 1) return static_cast<T>(-static_cast<int64_t>(m - 1) - 1);
  }
  return std::nullopt;
}

// The integer `s` as a T: nothing when it has a fraction or T cannot hold it.
template <class T>
std::optional<T> ShortInteger(const ShortNumber& s) {
  if (s.fraction != 0) return std::nullopt;
  return IntegerOf<T>(s.mantissa, s.negative);
}

// The value of `s` at T's precision, where one exact operation gives it.
template <class T>
std::optional<T> ShortFloat(const ShortNumber& s) {
  return ExactFloat<T>(s.mantissa, -static_cast<long long>(s.fraction), s.negative);
}

// The literal "true" or "false" at offset `pos` of `d` with a byte after it
// that ends it, and its length: each word is compared as one load. Nothing
// for anything else, the literal at the very end of the input included.
inline std::optional<std::pair<bool, size_t>> ShortBool(std::string_view d, size_t pos) {
  if (d.size() - pos < 6) return std::nullopt;
  const char* const p = d.data() + pos;
  if (std::memcmp(p, "true", 4) == 0 && !IsAlnum(p[4])) return std::pair{true, size_t{4}};
  if (std::memcmp(p, "false", 5) == 0 && !IsAlnum(p[5])) return std::pair{false, size_t{5}};
  return std::nullopt;
}

}  // namespace trelm::rt::json::detail
