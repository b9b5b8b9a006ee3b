// A URI property of the API: the text of an HTTP request target, checked on
// reading (an absolute URI with a scheme, or an absolute path).
#pragma once

#include <string>
#include <string_view>

#include "internal/runtime/json.h"
#include "internal/runtime/result.h"
#include "pkg/api/runtime/codec.h"
#include "pkg/api/runtime/opt.h"

namespace trelm::generated {

class URI {
 public:
  URI() = default;
  // Parses `text` as a request target; an empty text, a relative reference
  // or a fragment fails.
  static rt::Result<URI> Parse(std::string_view text);

  const std::string& String() const { return text_; }
  friend bool operator==(const URI&, const URI&) = default;

 private:
  explicit URI(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Written as the JSON string of its text; read from a JSON string that
// parses as a request target.
template <>
struct ValueCodec<URI> {
  static void Encode(rt::json::Writer& w, const URI& v) { w.Str(v.String()); }
  static rt::Error Decode(rt::json::Reader& r, URI& v);
};

using OptURI = Opt<URI>;

}  // namespace trelm::generated
