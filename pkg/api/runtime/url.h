// The server URL of the API client and the request URLs built from it: path
// parameters escaped as one segment each, query parameters form-encoded and
// sorted by name.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/runtime/result.h"

namespace trelm::generated {

// A parsed URL reference, reduced to what requests are built from: the query
// and the fragment are never carried over.
struct ServerURL {
  std::string Scheme;
  std::string UserInfo;   // escaped, without "@"
  std::string Host;       // escaped host with ":port" when one is given
  bool HasAuthority = false;
  std::string Path;       // unescaped
  std::string RawPath;    // escaped form of Path
  bool ForceQuery = false;  // the text ended in "?" with nothing after it

  // Parses `text` as a URL reference; the failure names the URL and the fault.
  static rt::Result<ServerURL> Parse(std::string_view text);
  // Removes every trailing "/" from Path and from RawPath.
  void TrimTrailingSlashes();
};

// Escapes one path segment: ASCII letters, digits and - _ . ~ $ & + : = @
// stay, every other byte becomes %XX.
std::string EscapePathSegment(std::string_view s);
// Escapes a query component: a blank becomes "+", ASCII letters, digits and
// - _ . ~ stay, every other byte becomes %XX.
std::string EscapeQueryComponent(std::string_view s);
// The query text of `pairs`: sorted by name (stable), "name=value" joined by "&".
std::string EncodeQuery(std::vector<std::pair<std::string_view, std::string>> pairs);

// Appends the path template to `url`, each "{name}" replaced by the next of
// `args` escaped as one segment. A value that is exactly "." or ".." would
// address another resource and is refused.
rt::Error AppendPath(ServerURL& url, std::string_view tmpl, const std::vector<std::string_view>& args);

// The URL text: scheme, authority, escaped path and the query when given.
std::string URLText(const ServerURL& url, std::string_view query);

}  // namespace trelm::generated
