/*
 * Parses Go-style duration text into nanoseconds, one number-and-unit term at a time, adding up
 * the terms. Magnitudes are summed unsigned and checked against 2^63, the size of the most
 * negative int64. So "-9223372036854775808ns" fits, while the same number without a minus is
 * rejected. The sign is applied only at the end.
 */
#include "internal/runtime/duration.h"

#include <cstdint>
#include <string>

#include "internal/runtime/gofmt.h"

namespace trelm::rt {
namespace {

constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;  // |min int64|

// Nanoseconds per unit, or 0 for an unknown unit.
uint64_t UnitScale(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1000;
  if (u == "ms") return 1000000;
  if (u == "s") return 1000000000;
  if (u == "m") return 60ULL * 1000000000;
  if (u == "h") return 3600ULL * 1000000000;
  return 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Result<std::chrono::nanoseconds> ParseDuration(std::string_view orig) {
  const auto invalid = [&] { return Error::New("time: invalid duration " + Quote(orig)); };
  std::string_view s = orig;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // "0", "-0" and "+0" are the only inputs that may leave out a unit.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return invalid();
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(IsDigit(s[0]) || s[0] == '.')) return invalid();
    // Integer part.
    uint64_t whole = 0;
    size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      // Checked before multiplying, so whole * 10 cannot wrap; the check after adding catches the
      // last digit pushing past 2^63.
      if (whole > kMaxMagnitude / 10) return invalid();
      whole = whole * 10 + uint64_t(s[i] - '0');
      if (whole > kMaxMagnitude) return invalid();
    }
    const bool pre = i > 0;
    // Fraction, kept to as many digits as fit.
    uint64_t frac = 0;
    double fracScale = 1;
    bool post = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      size_t start = i;
      for (; i < s.size() && IsDigit(s[i]); ++i) {
        // Digits that would overflow frac are still consumed but dropped, so a long fraction loses
        // precision instead of failing. fracScale grows only with the digits kept.
        if (frac <= (kMaxMagnitude - 9) / 10) {
          frac = frac * 10 + uint64_t(s[i] - '0');
          fracScale *= 10;
        }
      }
      post = i > start;
    }
    // A digit is needed on at least one side of the point: ".5s" and "5.s" pass, ".s" fails.
    if (!pre && !post) return invalid();
    // Unit.
    size_t u = i;
    while (u < s.size() && s[u] != '.' && !IsDigit(s[u])) ++u;
    if (u == i) return Error::New("time: missing unit in duration " + Quote(orig));
    const std::string_view unit = s.substr(i, u - i);
    const uint64_t scale = UnitScale(unit);
    if (scale == 0) {
      return Error::New("time: unknown unit " + Quote(unit) + " in duration " + Quote(orig));
    }
    if (whole > kMaxMagnitude / scale) return invalid();
    uint64_t v = whole * scale;
    // Example: "1.5h" gives whole 1, frac 5, fracScale 10 and scale 3600e9, so v = 3600e9 + 5 *
    // 360e9 = 5400e9. The fraction is computed in double.
    if (frac > 0) v += uint64_t(double(frac) * (double(scale) / fracScale));
    if (v > kMaxMagnitude) return invalid();
    total += v;
    if (total > kMaxMagnitude) return invalid();
    s.remove_prefix(u);
  }
  // A positive total of exactly 2^63 has no int64 form; only its negation does.
  if (!neg && total > kMaxMagnitude - 1) return invalid();
  const int64_t n = neg ? int64_t(0 - total) : int64_t(total);
  return std::chrono::nanoseconds(n);
}

}  // namespace trelm::rt
