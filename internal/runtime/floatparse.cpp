#include "internal/runtime/floatparse.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <system_error>

namespace trelm::rt {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the matched text [first, end) is a number, not an "inf" or "nan"
// word, whose digits before any exponent are not all zero.
bool NonZeroNumber(const char* first, const char* end) {
  if (first != end && *first == '-') ++first;
  if (first == end || !(IsDigit(*first) || *first == '.')) return false;
  for (; first != end && *first != 'e' && *first != 'E'; ++first) {
    if (*first >= '1' && *first <= '9') return true;
  }
  return false;
}

// fast_float reads as std::from_chars does, with the same correctly rounded
// result, but gives a number out of range as infinity or zero with no
// error; those are told apart here from the words "inf" and a written zero.
template <class T>
std::from_chars_result Read(const char* first, const char* last, T& value) {
  T v;
  const auto [end, ec] = fast_float::from_chars(first, last, v);
  if (ec != std::errc()) return {end, ec};
  if ((std::isinf(v) || v == 0) && NonZeroNumber(first, end)) return {end, std::errc::result_out_of_range};
  value = v;
  return {end, std::errc()};
}

}  // namespace

std::from_chars_result FromChars(const char* first, const char* last, float& value) {
  return Read(first, last, value);
}

std::from_chars_result FromChars(const char* first, const char* last, double& value) {
  return Read(first, last, value);
}

}  // namespace trelm::rt
