// Lenient records: the bridge's own files and the frames of the daemon's
// event stream, read the way the programs that write them expect. Members the
// record does not know are skipped (with validation), JSON null leaves a field
// as it is (an optional field becomes absent), and any other value must have
// the field's type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "internal/runtime/error.h"
#include "internal/runtime/gofmt.h"
#include "internal/runtime/json.h"

namespace trelm::rt::json {

// Reads one field of a lenient record: text, bool, int32_t, int64_t, float or
// double, or a std::optional of one of them.
template <class T>
Error ReadField(Reader& r, T& out) {
  if (r.Next() == Type::Null) return r.Null();
  if constexpr (std::is_same_v<T, std::string>) {
    return r.StrInto(out);
  } else {
    Result<T> v = [&r]() -> Result<T> {
      if constexpr (std::is_same_v<T, bool>) {
        return r.Bool();
      } else if constexpr (std::is_same_v<T, int32_t>) {
        return r.Int32();
      } else if constexpr (std::is_same_v<T, int64_t>) {
        return r.Int64();
      } else if constexpr (std::is_same_v<T, float>) {
        return r.Float32();
      } else {
        static_assert(std::is_same_v<T, double>, "no lenient reading for this field type");
        return r.Float64();
      }
    }();
    if (!v.ok()) return v.error();
    out = *v;
    return {};
  }
}

template <class T>
Error ReadField(Reader& r, std::optional<T>& out) {
  if (r.Next() == Type::Null) {
    out.reset();
    return r.Null();
  }
  T v{};
  if (Error e = ReadField(r, v)) return e;
  out = std::move(v);
  return {};
}

// Reads the whole of `json` as one lenient record: an object, or null, which
// leaves the record as it is. `field(reader, key, handled)` reads the value of
// each member it knows and clears `handled` for one it does not, which is then
// skipped. A member's failure reads "decode field %q: <cause>" behind the
// reader's "callback"; every failure comes back as "decode <name>: ...".
// Nothing but whitespace may follow the value.
template <class F>
Error DecodeRecord(std::string_view json, std::string_view name, F&& field) {
  Reader r(json);
  Error err;
  if (r.Next() == Type::Null) {
    err = r.Null();
  } else {
    err = r.Obj([&](Reader& in, std::string_view key) -> Error {
      bool handled = true;
      Error e = field(in, key, handled);
      if (!handled) e = in.Skip();
      if (e) return Wrap("decode field " + Quote(key), std::move(e));
      return {};
    });
  }
  if (!err && !r.AtEnd()) {
    err = Error::New("invalid character after top-level value at offset " + std::to_string(r.Offset()));
  }
  if (err) return Wrap("decode " + std::string(name), std::move(err));
  return {};
}

}  // namespace trelm::rt::json
