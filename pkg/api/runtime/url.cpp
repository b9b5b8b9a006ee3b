/*
 * Builds request URLs from a parsed server URL. ServerURL::Parse splits a URL reference into
 * scheme, authority and path, leaving out query and fragment. AppendPath then extends Path and its
 * escaped twin RawPath from a template. URLText joins the parts with a query that EncodeQuery
 * forms from sorted, escaped pairs. Path and RawPath are always extended together here, and
 * URLText writes only RawPath.
 */
#include "pkg/api/runtime/url.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "internal/runtime/gofmt.h"

namespace trelm::generated {
namespace {

// Uppercase hex digits, indexed by a 4-bit value, for the %XX escapes.
constexpr char kHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

void appendEscaped(std::string& out, unsigned char c) {
  out += '%';
  // High nibble first, then low: the byte 0x2F ('/') has 0x2F >> 4 = 2 and 0x2F & 15 = 15, giving
  // "%2F".
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

rt::Result<ServerURL> ServerURL::Parse(std::string_view text) {
  auto ref = boost::urls::parse_uri_reference(text);
  if (!ref) return rt::Error::New("parse " + rt::Quote(text) + ": " + ref.error().message());
  const boost::urls::url_view& u = *ref;
  ServerURL out;
  out.Scheme = std::string(u.scheme());
  out.HasAuthority = u.has_authority();
  if (u.has_userinfo()) out.UserInfo = std::string(u.encoded_userinfo());
  out.Host = std::string(u.encoded_host_and_port());
  // path() is the decoded form and encoded_path() keeps the escapes, so "/a%20b" gives Path "/a b"
  // and RawPath "/a%20b".
  out.Path = std::string(u.path());
  out.RawPath = std::string(u.encoded_path());
  out.ForceQuery = u.has_query() && u.encoded_query().empty();
  return out;
}

void ServerURL::TrimTrailingSlashes() {
  while (!Path.empty() && Path.back() == '/') Path.pop_back();
  while (!RawPath.empty() && RawPath.back() == '/') RawPath.pop_back();
}

std::string EscapePathSegment(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // '/' is not kept, so a value stays one segment: "a/b" becomes "a%2Fb".
    if (isUnreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@') {
      out += static_cast<char>(c);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::string EscapeQueryComponent(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (isUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::string EncodeQuery(std::vector<std::pair<std::string_view, std::string>> pairs) {
  // A stable sort keeps repeated names in their given order: ("b","1"), ("a","2"), ("b","3")
  // becomes "a=2&b=1&b=3". Only names are compared, never values.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += EscapeQueryComponent(name);
    out += '=';
    out += EscapeQueryComponent(value);
  }
  return out;
}

rt::Error AppendPath(ServerURL& url, std::string_view tmpl, const std::vector<std::string_view>& args) {
  size_t next = 0;
  while (!tmpl.empty()) {
    // Each pass copies the literal text up to the next "{" to both paths, then one parameter. With
    // "/m/{id}/s" and args {"x y"}, Path gets "/m/x y/s" and RawPath gets "/m/x%20y/s".
    const size_t open = tmpl.find('{');
    const std::string_view literal = tmpl.substr(0, open);
    url.Path += literal;
    url.RawPath += literal;
    if (open == std::string_view::npos) break;
    const size_t close = tmpl.find('}', open);
    const std::string_view name = tmpl.substr(open + 1, close - open - 1);
    // Arguments are consumed in order, one per placeholder, whatever the placeholder names; when
    // there are fewer args than placeholders, the extra ones receive an empty value.
    const std::string_view value = next < args.size() ? args[next] : std::string_view();
    ++next;
    // The test runs on the unescaped value: "." and ".." hold only unreserved bytes, so escaping
    // would leave them as dot segments.
    if (value == "." || value == "..")
      return rt::Error::New("path parameter " + rt::Quote(name) + ": " + rt::Quote(value) +
                            " would address another resource");
    url.Path += value;
    url.RawPath += EscapePathSegment(value);
    tmpl = close == std::string_view::npos ? std::string_view() : tmpl.substr(close + 1);
  }
  return {};
}

std::string URLText(const ServerURL& url, std::string_view query) {
  std::string out;
  if (!url.Scheme.empty()) {
    out += url.Scheme;
    out += ':';
  }
  // An authority is written when the parse saw one or when a host or user info was set. A RawPath
  // without a leading "/" gets one, so host "h" with RawPath "v1" gives "//h/v1".
  if (url.HasAuthority || !url.Host.empty() || !url.UserInfo.empty()) {
    out += "//";
    if (!url.UserInfo.empty()) {
      out += url.UserInfo;
      out += '@';
    }
    out += url.Host;
    if (!url.RawPath.empty() && url.RawPath.front() != '/') out += '/';
  }
  out += url.RawPath;
  // A non-empty query takes precedence over ForceQuery; with no query, ForceQuery alone yields a
  // trailing "?".
  if (!query.empty()) {
    out += '?';
    out += query;
  } else if (url.ForceQuery) {
    out += '?';
  }
  return out;
}

}  // namespace trelm::generated
