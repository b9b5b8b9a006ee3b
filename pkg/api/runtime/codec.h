// How one value of each kind is written and read. Generated schema types use
// ValueCodec for their properties, elements and map values, and ReadValue /
// EncodeField to read or write one property in a single line.
//
// Kinds: std::string, int32_t, int64_t, float (read at single precision),
// double, bool, RawJSON, lists (std::optional<std::vector<T>>: null when
// absent) and any type with `void Encode(rt::json::Writer&) const` and
// `rt::Error Decode(rt::json::Reader&)` (objects, enumerations, maps). Other
// kinds add a ValueCodec specialization beside their type.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/error.h"
#include "internal/runtime/json.h"
#include "internal/runtime/result.h"

namespace trelm::generated {

// The bytes of exactly one JSON value, kept as received (`null` included)
// and written back unchanged; empty means "no value" and is not written.
struct RawJSON {
  std::string Bytes;

  bool empty() const { return Bytes.empty(); }
  friend bool operator==(const RawJSON&, const RawJSON&) = default;
};

namespace detail {
// Elements from this size on (records) are costly to move when a list grows
// by doubling: the list is grown to the count that the rest of the input
// suggests instead.
inline constexpr size_t kLargeElement = 128;
// The memory that one such guess may always take, however short the rest.
inline constexpr size_t kReserveAheadBytes = 64 * 1024;
// A guess takes at most this many bytes of memory per byte of input left, so
// that many tiny elements (`{},{},...`) cannot make it reserve far more than
// the input could fill, while a long list of real records is reserved once.
inline constexpr size_t kReserveAheadPerInputByte = 4;

// For a full list of `read` elements that took `bytes` bytes of input, with
// `remaining` bytes after them: room for as many more as the rest would hold
// at that average size (a quarter more, since sizes vary), within the bounds
// above, and never less than doubling.
template <class T>
void ReserveAhead(std::vector<T>& v, size_t read, size_t bytes, size_t remaining) {
  const size_t average = std::max<size_t>(bytes / read, 1);
  const size_t guess = remaining / average + remaining / average / 4 + 1;
  const size_t budget = std::max(kReserveAheadBytes, remaining * kReserveAheadPerInputByte);
  const size_t most = std::max<size_t>(budget / sizeof(T), 1);
  v.reserve(v.size() + std::max(std::min(guess, most), v.size()));
}

// The most elements a thread keeps for reuse per element type (see
// GiveBackElements), so that a huge list read once does not stay held.
inline constexpr size_t kMaxSpareElements = 512;

// Elements of a decoded list that their holder handed back, kept per thread
// and element type until the next such list is decoded on the thread.
template <class T>
std::vector<T>& SpareElements() {
  thread_local std::vector<T> spare;
  return spare;
}
}  // namespace detail

// Sets `v` to its value in a new record, keeping the memory that texts (and
// records' texts) hold: for reading a record again into used storage.
inline void ClearValue(std::string& v) { v.clear(); }
template <class T>
void ClearValue(T& v) {
  if constexpr (requires { v.clearFields(); }) {
    v.clearFields();
  } else {
    v = T{};
  }
}

// Hands the elements of a decoded list back once their holder is done with
// them. The next list of T decoded on this thread (through its
// ValueCodec<std::optional<std::vector<T>>>::Decode) is read into them, each
// reset to a fresh T first, so that the memory their strings hold is used
// again instead of being freed now and allocated anew. For a caller that
// reads the same kind of list again and again, such as a roster refreshed
// every few seconds. A list with room for more than kMaxSpareElements is
// freed instead.
template <class T>
void GiveBackElements(std::vector<T>&& v) {
  if (v.capacity() > detail::kMaxSpareElements) {
    std::vector<T>().swap(v);
    return;
  }
  detail::SpareElements<T>() = std::move(v);
}

template <class T>
struct ValueCodec {
  static void Encode(rt::json::Writer& w, const T& v) { v.Encode(w); }
  static rt::Error Decode(rt::json::Reader& r, T& v) { return v.Decode(r); }
};

template <>
struct ValueCodec<std::string> {
  static void Encode(rt::json::Writer& w, const std::string& v) { w.Str(v); }
  static rt::Error Decode(rt::json::Reader& r, std::string& v) { return r.StrInto(v); }
};

template <>
struct ValueCodec<int64_t> {
  static void Encode(rt::json::Writer& w, int64_t v) { w.Int(v); }
  static rt::Error Decode(rt::json::Reader& r, int64_t& v) { return r.Int64Into(v); }
};

template <>
struct ValueCodec<int32_t> {
  static void Encode(rt::json::Writer& w, int32_t v) { w.Int(v); }
  static rt::Error Decode(rt::json::Reader& r, int32_t& v) { return r.Int32Into(v); }
};

template <>
struct ValueCodec<double> {
  static void Encode(rt::json::Writer& w, double v) { w.Float64(v); }
  static rt::Error Decode(rt::json::Reader& r, double& v) { return r.Float64Into(v); }
};

template <>
struct ValueCodec<float> {
  static void Encode(rt::json::Writer& w, float v) { w.Float32(v); }
  static rt::Error Decode(rt::json::Reader& r, float& v) { return r.Float32Into(v); }
};

template <>
struct ValueCodec<bool> {
  static void Encode(rt::json::Writer& w, bool v) { w.Bool(v); }
  static rt::Error Decode(rt::json::Reader& r, bool& v) { return r.BoolInto(v); }
};

template <>
struct ValueCodec<RawJSON> {
  // Where the value cannot be left out (a list element), an empty one is
  // written as `null` so that the output stays well-formed.
  static void Encode(rt::json::Writer& w, const RawJSON& v) {
    if (v.empty()) {
      w.Null();
    } else {
      w.Raw(v.Bytes);
    }
  }
  static rt::Error Decode(rt::json::Reader& r, RawJSON& v) {
    auto raw = r.Raw();
    if (!raw.ok()) return raw.error();
    v.Bytes.assign(*raw);
    return {};
  }
};

// A list: `null` for an absent list, else an array (`[]` when empty). A
// failing element ends the read with its error behind the reader's
// "callback"; the element's index is not named.
template <class T>
struct ValueCodec<std::optional<std::vector<T>>> {
  static void Encode(rt::json::Writer& w, const std::optional<std::vector<T>>& v) {
    if (!v) {
      w.Null();
      return;
    }
    EncodeElements(w, *v);
  }
  static void EncodeElements(rt::json::Writer& w, const std::vector<T>& v) {
    w.ArrStart();
    for (const T& e : v) ValueCodec<T>::Encode(w, e);
    w.ArrEnd();
  }
  static rt::Error Decode(rt::json::Reader& r, std::optional<std::vector<T>>& v) {
    if (r.Next() == rt::json::Type::Null) {
      v.reset();
      return r.Null();
    }
    v.emplace();
    if (std::vector<T>& spare = detail::SpareElements<T>(); !spare.empty()) {
      v->swap(spare);
      return DecodeReusing(r, *v);
    }
    return DecodeElements(r, *v);
  }
  // A failing element is dropped again: the list keeps the elements read
  // whole before it.
  static rt::Error DecodeElements(rt::json::Reader& r, std::vector<T>& v) {
    const size_t start = r.Offset();
    const size_t first = v.size();
    rt::Error err = r.Arr([&](rt::json::Reader& er) {
      if constexpr (sizeof(T) >= detail::kLargeElement) {
        if (v.size() > first && v.size() == v.capacity()) {
          detail::ReserveAhead(v, v.size() - first, er.Offset() - start, er.Remaining());
        }
      }
      rt::Error e = ValueCodec<T>::Decode(er, v.emplace_back());
      if (e) v.pop_back();
      return e;
    });
    if constexpr (sizeof(T) >= detail::kLargeElement) {
      // A guess far above the count gives its memory back.
      if (v.capacity() > 2 * v.size() + 8) v.shrink_to_fit();
    }
    return err;
  }

 private:
  // DecodeElements into a list of given-back elements: each is reset to a
  // fresh T before it is read, the list grows when the input holds more, and
  // what is left over goes at the end, as does a failing element.
  static rt::Error DecodeReusing(rt::json::Reader& r, std::vector<T>& v) {
    size_t n = 0;  // elements read whole
    rt::Error err = r.Arr([&](rt::json::Reader& er) {
      if (n == v.size()) {
        v.emplace_back();
      } else {
        ClearValue(v[n]);
      }
      rt::Error e = ValueCodec<T>::Decode(er, v[n]);
      if (!e) ++n;
      return e;
    });
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(n), v.end());
    return err;
  }
};

// Reads one property's value into `field`. Wrappers (Opt, OptNil) overload it
// to reset first, so a key given twice keeps only its last value.
template <class T>
rt::Error ReadValue(rt::json::Reader& r, T& field) {
  return ValueCodec<T>::Decode(r, field);
}

// Writes one member: the key and the value. Wrappers overload it to write
// nothing while unset; a raw value is written only when it holds bytes.
template <class T>
void EncodeField(rt::json::Writer& w, std::string_view key, const T& v) {
  w.Field(key);
  ValueCodec<T>::Encode(w, v);
}

inline void EncodeField(rt::json::Writer& w, std::string_view key, const RawJSON& v) {
  if (v.empty()) return;
  w.Field(key);
  w.Raw(v.Bytes);
}

}  // namespace trelm::generated
