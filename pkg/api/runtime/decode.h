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

// The key table of an object type: its JSON names in ascending byte order,
// each kept ready for the reader's comparison in place.
template <size_t N>
class Keys {
 public:
  template <class... Names>
    requires(sizeof...(Names) == N)
  constexpr Keys(const Names&... names) : keys_{rt::json::KnownKey(names)...} {}

  static constexpr size_t size() { return N; }
  constexpr std::string_view operator[](size_t i) const { return keys_[i].text(); }
  const rt::json::KnownKey* data() const { return keys_.data(); }

 private:
  std::array<rt::json::KnownKey, N> keys_;
};

// The index of `key` in `keys`, or N.
template <size_t N>
size_t KeyIndex(const Keys<N>& keys, std::string_view key) {
  const rt::json::KnownKey* end = keys.data() + N;
  auto it = std::lower_bound(keys.data(), end, key,
                             [](const rt::json::KnownKey& k, std::string_view s) { return k.text() < s; });
  return it != end && it->text() == key ? static_cast<size_t>(it - keys.data()) : N;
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
//
// Members usually come in key order (the daemon writes them sorted), some
// left out: the few keys after the previous member's are matched in place
// first, and only a member that is none of them is read by the general road
// and looked up in the whole table.
template <size_t N, class Read>
rt::Error DecodeObject(rt::json::Reader& r, std::string_view type, const Keys<N>& keys,
                       const std::bitset<N>& required, Read&& read,
                       UnknownKeys unknown = UnknownKeys::Refuse) {
  constexpr size_t kProbes = 4;
  if (rt::Error e = r.ObjStart()) return WrapDecodeType(type, std::move(e));
  std::bitset<N> seen;
  size_t next = 0;     // the index after the previous member's key
  bool first = true;   // no member was read yet
  for (;;) {
    const size_t probes = std::min(kProbes, N - next);
    size_t i = first ? r.TakeKnownKey(keys.data() + next, probes) : r.TakeNextKnownKey(keys.data() + next, probes);
    first = false;
    if (i < probes) {
      i += next;
    } else {
      std::string_view key;
      auto more = r.ObjNext(key);
      if (!more.ok()) return WrapDecodeType(type, more.error());
      if (!*more) break;
      i = KeyIndex(keys, key);
      if (i == N) {
        rt::Error e = unknown == UnknownKeys::Skip ? r.Skip() : UnexpectedField(key);
        if (e) return WrapDecodeType(type, rt::json::Reader::CallbackFailure(std::move(e)));
        continue;
      }
    }
    next = i + 1;
    seen[i] = true;
    if (rt::Error e = read(r, i)) {
      // The key as read, unescaped, is the declared one.
      return WrapDecodeType(type, rt::json::Reader::CallbackFailure(WrapDecodeField(keys[i], std::move(e))));
    }
  }
  return MissingFields(keys, required, seen);
}

}  // namespace trelm::generated
