// Optional values of the API schema types and operation parameters: a value
// with a presence flag (Opt), and an optional list that may also be sent as
// null (OptNil). Generated types hold their optional properties in them,
// write them with EncodeField (nothing while unset) and read them with
// ReadValue (reset, then Decode); operations test optional parameters with
// IsSet / Get.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/runtime/error.h"
#include "internal/runtime/json.h"
#include "pkg/api/runtime/codec.h"
#include "pkg/api/runtime/marshal.h"

namespace trelm::generated {

// A generated map type (a std::map underneath): its own Decode adds to the
// entries it holds, its optional wrapper's starts from an empty map.
template <class T>
concept MapType = requires { typename T::key_type; typename T::mapped_type; };

template <class T>
struct Opt {
  T Value{};
  bool Set = false;

  Opt() = default;
  // A set wrapper holding `v`.
  Opt(T v) : Value(std::move(v)), Set(true) {}  // NOLINT: implicit like assigning the value

  bool IsSet() const { return Set; }
  void Reset() {
    Value = T{};
    Set = false;
  }
  void SetTo(T v) {
    Value = std::move(v);
    Set = true;
  }
  // (value, true) when set; (zero value, false) otherwise.
  std::pair<T, bool> Get() const {
    return Set ? std::pair<T, bool>{Value, true} : std::pair<T, bool>{T{}, false};
  }
  T Or(T d) const { return Set ? Value : std::move(d); }

  // Writes the value in its kind's form; nothing while unset.
  void Encode(rt::json::Writer& w) const {
    if (Set) ValueCodec<T>::Encode(w, Value);
  }
  // Marks the wrapper set, then reads the value; `null` is refused like any
  // other wrong token. A record is read on top of what it holds; a map is
  // emptied first, so the wrapper holds exactly what it last read. A failure
  // is the reader's (or the value type's) error, unchanged, and leaves the
  // wrapper set.
  rt::Error Decode(rt::json::Reader& r) {
    Set = true;
    if constexpr (MapType<T>) Value.clear();
    return ValueCodec<T>::Decode(r, Value);
  }
  // `null` while unset, else the bytes Encode writes.
  std::string MarshalJSON() const { return Set ? Marshal(*this) : "null"; }
  // Decode of the value at the start of `data`; what follows is not examined.
  rt::Error UnmarshalJSON(std::string_view data) { return Unmarshal(*this, data); }

  friend bool operator==(const Opt&, const Opt&) = default;
};

// Three states: unset; null (Set and Null, no list); present (Set, a list
// that may be empty).
template <class T>
struct OptNil {
  std::optional<std::vector<T>> Value;
  bool Set = false;
  bool Null = false;

  bool IsSet() const { return Set; }
  bool IsNull() const { return Null; }
  bool IsEmpty() const { return !Set && !Null; }
  void Reset() {
    Value.reset();
    Set = false;
    Null = false;
  }
  void SetTo(std::vector<T> v) {
    Value = std::move(v);
    Set = true;
    Null = false;
  }
  void SetToNull() {
    Value.reset();
    Set = true;
    Null = true;
  }
  // (the list, true) when set and not null; (no list, false) otherwise.
  std::pair<std::optional<std::vector<T>>, bool> Get() const {
    if (Set && !Null) return {Value, true};
    return {std::nullopt, false};
  }
  std::optional<std::vector<T>> Or(std::optional<std::vector<T>> d) const {
    return Set && !Null ? Value : std::move(d);
  }

  // Nothing while unset, `null` when null, else the array (`[]` when empty,
  // also for a set wrapper that holds no list).
  void Encode(rt::json::Writer& w) const {
    if (!Set) return;
    if (Null) {
      w.Null();
      return;
    }
    static const std::vector<T> none;
    ValueCodec<std::optional<std::vector<T>>>::EncodeElements(w, Value ? *Value : none);
  }
  // `null` gives the null state; anything else the present state with an
  // empty list, filled element by element from the array.
  rt::Error Decode(rt::json::Reader& r) {
    if (r.Next() == rt::json::Type::Null) {
      SetToNull();
      return r.Null();
    }
    SetTo({});
    return ValueCodec<std::optional<std::vector<T>>>::DecodeElements(r, *Value);
  }
  // `null` while unset or null, else the bytes Encode writes.
  std::string MarshalJSON() const { return Set ? Marshal(*this) : "null"; }
  rt::Error UnmarshalJSON(std::string_view data) { return Unmarshal(*this, data); }

  friend bool operator==(const OptNil&, const OptNil&) = default;
};

template <class T>
void ClearValue(Opt<T>& v) {
  ClearValue(v.Value);
  v.Set = false;
}

template <class T>
rt::Error ReadValue(rt::json::Reader& r, Opt<T>& field) {
  // Text is replaced whole by Decode: emptying it keeps its memory for that.
  if constexpr (std::is_same_v<T, std::string>) {
    field.Value.clear();
  } else {
    field.Reset();
  }
  return field.Decode(r);
}

template <class T>
rt::Error ReadValue(rt::json::Reader& r, OptNil<T>& field) {
  field.Reset();
  return field.Decode(r);
}

template <class T>
void EncodeField(rt::json::Writer& w, std::string_view key, const Opt<T>& v) {
  if (!v.Set) return;
  w.Field(key);
  v.Encode(w);
}

template <class T>
void EncodeField(rt::json::Writer& w, std::string_view key, const OptNil<T>& v) {
  if (!v.Set) return;
  w.Field(key);
  v.Encode(w);
}

using OptBool = Opt<bool>;
using OptFloat32 = Opt<float>;
using OptFloat64 = Opt<double>;
using OptInt32 = Opt<int32_t>;
using OptInt64 = Opt<int64_t>;
using OptString = Opt<std::string>;
using OptNilFloat64Array = OptNil<double>;
using OptNilStringArray = OptNil<std::string>;

}  // namespace trelm::generated
