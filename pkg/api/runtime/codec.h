// The JSON codec pieces that every generated schema type shares: the value
// readers and writers per kind, the texts of object decoding ("decode field
// %q", "unexpected field %q", "decode <Type>"), the required-key check, and
// the codec operations of the optional wrappers.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/runtime/error.h"
#include "internal/runtime/json.h"
#include "pkg/api/runtime/opt.h"
#include "pkg/api/runtime/uri.h"
#include "pkg/api/runtime/validation.h"

namespace trelm::generated {

// The bytes of one JSON value, kept and written back exactly as received.
struct RawJSON {
  std::string Bytes;
  friend bool operator==(const RawJSON&, const RawJSON&) = default;
};

// `decode field "key": cause`.
rt::Error DecodeFieldError(std::string_view key, rt::Error cause);
// `unexpected field "key"`.
rt::Error UnexpectedField(std::string_view key);
// "decode <Type>: cause".
rt::Error DecodeTypeError(std::string_view type, rt::Error cause);

// After an object was read: one "field required" entry per required key
// that was not seen, in declaration order, as one validation error.
template <size_t N>
rt::Error CheckRequired(const std::bitset<N>& seen, const std::bitset<N>& required,
                        const std::array<std::string_view, N>& names) {
  if ((seen & required) == required) return {};
  std::vector<FieldError> missing;
  for (size_t i = 0; i < N; ++i)
    if (required[i] && !seen[i]) missing.push_back({std::string(names[i]), ErrFieldRequired()});
  return ValidationFailure(std::move(missing));
}

// Readers of one value per kind; a JSON null fails for every kind but lists.
rt::Error ReadValue(rt::json::Reader& r, std::string& v);
rt::Error ReadValue(rt::json::Reader& r, int64_t& v);
rt::Error ReadValue(rt::json::Reader& r, int32_t& v);
rt::Error ReadValue(rt::json::Reader& r, float& v);
rt::Error ReadValue(rt::json::Reader& r, double& v);
rt::Error ReadValue(rt::json::Reader& r, bool& v);
rt::Error ReadValue(rt::json::Reader& r, URI& v);
rt::Error ReadValue(rt::json::Reader& r, RawJSON& v);

template <class T>
concept Decodable = requires(T& t, rt::json::Reader& r) {
  { t.Decode(r) } -> std::same_as<rt::Error>;
};

template <Decodable T>
rt::Error ReadValue(rt::json::Reader& r, T& v) {
  return v.Decode(r);
}

// A list that may be absent: null leaves it as it is, an array replaces it
// by a new list of freshly read elements.
template <class T>
rt::Error ReadValue(rt::json::Reader& r, std::optional<std::vector<T>>& v) {
  if (r.Next() == rt::json::Type::Null) return r.Null();
  v.emplace();
  return r.Arr([&](rt::json::Reader& r) -> rt::Error {
    T elem{};
    if (rt::Error e = ReadValue(r, elem)) return e;
    v->push_back(std::move(elem));
    return {};
  });
}

// The wrapper is marked set before its value is read, so null fails.
template <class T>
rt::Error ReadValue(rt::json::Reader& r, Opt<T>& v) {
  v.Set = true;
  return ReadValue(r, v.Value);
}

template <class T>
rt::Error ReadValue(rt::json::Reader& r, OptNil<T>& v) {
  if (r.Next() == rt::json::Type::Null) {
    v.SetToNull();
    return r.Null();
  }
  v.SetTo({});
  return r.Arr([&](rt::json::Reader& r) -> rt::Error {
    T elem{};
    if (rt::Error e = ReadValue(r, elem)) return e;
    v.Value->push_back(std::move(elem));
    return {};
  });
}

void WriteValue(rt::json::Writer& w, const std::string& v);
void WriteValue(rt::json::Writer& w, int64_t v);
void WriteValue(rt::json::Writer& w, int32_t v);
void WriteValue(rt::json::Writer& w, float v);
void WriteValue(rt::json::Writer& w, double v);
void WriteValue(rt::json::Writer& w, bool v);
void WriteValue(rt::json::Writer& w, const URI& v);
void WriteValue(rt::json::Writer& w, const RawJSON& v);

template <class T>
concept Encodable = requires(const T& t, rt::json::Writer& w) { t.Encode(w); };

template <Encodable T>
void WriteValue(rt::json::Writer& w, const T& v) {
  v.Encode(w);
}

template <class T>
void WriteValue(rt::json::Writer& w, const std::vector<T>& v) {
  w.ArrStart();
  for (const T& e : v) WriteValue(w, e);
  w.ArrEnd();
}

template <class T>
void WriteValue(rt::json::Writer& w, const std::optional<std::vector<T>>& v) {
  if (!v) return w.Null();
  WriteValue(w, *v);
}

// The holder writes the key only when the wrapper is set.
template <class T>
void WriteValue(rt::json::Writer& w, const Opt<T>& v) {
  if (v.Set) WriteValue(w, v.Value);
}

template <class T>
void WriteValue(rt::json::Writer& w, const OptNil<T>& v) {
  if (!v.Set) return;
  if (v.Null) return w.Null();
  WriteValue(w, v.Value.value_or(std::vector<T>{}));
}

// MarshalJSON: `Encode` into a fresh buffer.
template <Encodable T>
std::string Marshal(const T& v) {
  rt::json::Writer w;
  v.Encode(w);
  return w.Take();
}

// UnmarshalJSON: `Decode` from the start of `data`; what follows the first
// value is not looked at.
template <Decodable T>
rt::Error Unmarshal(T& v, std::string_view data) {
  rt::json::Reader r(data);
  return v.Decode(r);
}

// The codec operations of the wrappers themselves.
template <class T>
std::string MarshalOpt(const Opt<T>& v) {
  if (!v.Set) return "null";
  rt::json::Writer w;
  WriteValue(w, v.Value);
  return w.Take();
}

template <class T>
rt::Error UnmarshalOpt(Opt<T>& v, std::string_view data) {
  rt::json::Reader r(data);
  return ReadValue(r, v);
}

template <class T>
std::string MarshalOptNil(const OptNil<T>& v) {
  if (!v.Set) return "null";
  rt::json::Writer w;
  WriteValue(w, v);
  return w.Take();
}

template <class T>
rt::Error UnmarshalOptNil(OptNil<T>& v, std::string_view data) {
  rt::json::Reader r(data);
  return ReadValue(r, v);
}

using OptString = Opt<std::string>;
using OptInt64 = Opt<int64_t>;
using OptInt32 = Opt<int32_t>;
using OptBool = Opt<bool>;
using OptFloat32 = Opt<float>;
using OptFloat64 = Opt<double>;
using OptURI = Opt<URI>;
using OptNilFloat64Array = OptNil<double>;
using OptNilStringArray = OptNil<std::string>;

}  // namespace trelm::generated
