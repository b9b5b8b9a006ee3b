// MarshalJSON and UnmarshalJSON of the schema types: the byte-buffer forms of
// their Encode and Decode.
#pragma once

#include <string>
#include <string_view>

#include "internal/runtime/error.h"
#include "internal/runtime/json.h"

namespace trelm::generated {

// `Encode` into a fresh buffer.
template <class T>
std::string Marshal(const T& v) {
  rt::json::Writer w;
  v.Encode(w);
  return w.Take();
}

// `Decode` from the start of `data`; what follows the first value is not
// looked at (answer decoders make their own test for trailing data).
template <class T>
rt::Error Unmarshal(T& v, std::string_view data) {
  rt::json::Reader r(data);
  return v.Decode(r);
}

}  // namespace trelm::generated
