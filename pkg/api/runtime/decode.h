// The object-reading procedure that every generated Decode of a schema object
// follows, and the error texts of decoding. A generated Decode is a call of
// DecodeObject with the type's name, its key table (ascending byte order,
// which is declaration order), its required mask and a switch that reads the
// field of one key index with ReadValue.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "internal/runtime/error.h"
#include "internal/runtime/json.h"
#include "pkg/api/runtime/validation.h"

namespace trelm::generated {

// "decode field %q: <cause>"; no error for no cause.
rt::Error WrapDecodeField(std::string_view key, rt::Error cause);
// "decode <Type>: <cause>"; no error for no cause.
rt::Error WrapDecodeType(std::string_view type, rt::Error cause);
// "unexpected field %q".
rt::Error UnexpectedField(std::string_view key);
// "unexpected trailing data", the failure of CheckTrailing; compare with Is.
const rt::Error& ErrUnexpectedTrailingData();
// After a whole answer body was decoded: nothing but whitespace may remain.
rt::Error CheckTrailing(rt::json::Reader& r);

// The key table of an object type: its JSON names in ascending byte order.
template <size_t N>
using Keys = std::array<std::string_view, N>;

// The index of `key` in `keys`, or N.
template <size_t N>
size_t KeyIndex(const Keys<N>& keys, std::string_view key) {
  auto it = std::lower_bound(keys.begin(), keys.end(), key);
  return it != keys.end() && *it == key ? static_cast<size_t>(it - keys.begin()) : N;
}

namespace detail {
inline uint64_t Load8(std::string_view s, size_t at) {
  uint64_t v;
  std::memcpy(&v, s.data() + at, sizeof v);
  return v;
}
}  // namespace detail

// Whether two keys are the same bytes. Keys are short: compared inline, eight
// bytes at a time, they cost less than a call of memcmp.
inline bool SameKey(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  // The last block may overlap the one before it.
  for (size_t i = 0; i + 8 < n; i += 8) {
    if (detail::Load8(a, i) != detail::Load8(b, i)) return false;
  }
  return detail::Load8(a, n - 8) == detail::Load8(b, n - 8);
}

// The index of `key` in `keys`, or N, for a member that follows the one of
// index `from - 1`. Members usually come in key order (the daemon writes them
// sorted), so the few keys after the previous member's are compared first,
// and the table is searched only when none of them matches.
template <size_t N>
size_t KeyIndexAfter(const Keys<N>& keys, std::string_view key, size_t from) {
  constexpr size_t kProbes = 4;
  for (size_t i = from; i < N && i < from + kProbes; ++i) {
    if (SameKey(keys[i], key)) return i;
  }
  return KeyIndex(keys, key);
}

// One "field required" entry per required key that did not occur, in key
// order; no error when all occurred.
template <size_t N>
rt::Error MissingFields(const Keys<N>& keys, const std::bitset<N>& required,
                        const std::bitset<N>& seen) {
  std::bitset<N> missing = required & ~seen;
  if (missing.none()) return {};
  std::vector<FieldError> fields;
  for (size_t i = 0; i < N; ++i) {
    if (missing[i]) fields.push_back({std::string(keys[i]), ErrFieldRequired()});
  }
  return ValidationFailure(std::move(fields));
}

// What an object does with a key it does not declare: refuse it with
// "unexpected field %q", or skip its value (the tolerant types).
enum class UnknownKeys { Refuse, Skip };

// Reads one JSON object: for each member in document order, a declared key
// marks its bit and `read(reader, index)` reads its value, a failure wrapped
// as "decode field %q"; an undeclared key is refused or skipped. Any failure
// ends the read and comes back as "decode <Type>: ...", with the reader's
// "callback" inside it for a member's failure. After the closing brace, the
// required keys that did not occur are returned as one validation error,
// not wrapped.
template <size_t N, class Read>
rt::Error DecodeObject(rt::json::Reader& r, std::string_view type, const Keys<N>& keys,
                       const std::bitset<N>& required, Read&& read,
                       UnknownKeys unknown = UnknownKeys::Refuse) {
  std::bitset<N> seen;
  size_t next = 0;  // the index after the previous member's key
  rt::Error err = r.Obj([&](rt::json::Reader& mr, std::string_view key) -> rt::Error {
    const size_t i = KeyIndexAfter(keys, key, next);
    if (i == N) return unknown == UnknownKeys::Skip ? mr.Skip() : UnexpectedField(key);
    next = i + 1;
    seen.set(i);
    if (rt::Error e = read(mr, i)) return WrapDecodeField(key, std::move(e));
    return {};
  });
  if (err) return WrapDecodeType(type, std::move(err));
  return MissingFields(keys, required, seen);
}

}  // namespace trelm::generated
