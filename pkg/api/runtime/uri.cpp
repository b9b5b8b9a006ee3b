/*
 * Checks request-target text for URI values and decodes them from JSON strings. Parse only
 * validates: on success it stores the input exactly as given, so String() returns what was read.
 */
#include "pkg/api/runtime/uri.h"

#include <boost/url/parse.hpp>

#include "internal/runtime/gofmt.h"

namespace trelm::generated {

rt::Result<URI> URI::Parse(std::string_view text) {
  auto invalid = [&] { return rt::Error::New("parse " + rt::Quote(text) + ": invalid URI for request"); };
  if (text.empty()) return rt::Error::New("parse \"\": empty url");
  if (text.front() == '/') {
    // An absolute path, with an optional query.
    auto ref = boost::urls::parse_origin_form(text);
    if (!ref) return invalid();
    return URI(std::string(text));
  }
  auto abs = boost::urls::parse_uri(text);
  // parse_uri demands a scheme, so a relative reference such as "m1" fails here with "invalid URI
  // for request".
  if (!abs || abs->has_fragment()) return invalid();
  return URI(std::string(text));
}

rt::Error ValueCodec<URI>::Decode(rt::json::Reader& r, URI& v) {
  auto text = r.Str();
  if (!text.ok()) return text.error();
  auto uri = URI::Parse(*text);
  if (!uri.ok()) return uri.error();
  v = std::move(uri).value();
  return {};
}

}  // namespace trelm::generated
