/*
 * Implements the answer-reading steps: a media-type parser that checks type, subtype and
 * parameters but returns only the lower-cased base, a body read capped at kMaxAnswerBody, a JSON
 * request-body setter, and the undeclared-status error, which keeps the bytes read in a new
 * response.
 */
#include "pkg/api/runtime/response.h"

#include <cctype>

namespace trelm::generated {
namespace {

bool isTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Control characters, space, DEL and every byte from 0x80 up are not token characters; neither
  // are the separators listed on the next line.
  if (u <= ' ' || u >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Consumes a token; empty when none starts `s`.
std::string_view consumeToken(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && isTokenChar(s[n])) ++n;
  std::string_view tok = s.substr(0, n);
  s.remove_prefix(n);
  return tok;
}

// Consumes a token or a quoted string; false when neither is there.
bool consumeValue(std::string_view& s) {
  if (s.empty()) return false;
  if (s.front() != '"') return !consumeToken(s).empty();
  // Scans a quoted string: a backslash skips the character after it, so an escaped quote does not
  // end it; an unclosed quote returns false and leaves `s` as it was.
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
  }
  return false;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string UnexpectedStatusCodeError::Text() const {
  std::string out = "unexpected status code: " + std::to_string(StatusCode);
  if (ReadErr) out += "\n" + ReadErr.Text();
  return out;
}

rt::Result<std::string> ParseMediaType(std::string_view value) {
  const size_t semi = value.find(';');
  // Only the text before the first ';' is the media type: "Application/JSON; charset=utf-8" gives
  // base "Application/JSON", returned as "application/json".
  std::string_view base = trimSpace(value.substr(0, semi));
  std::string_view rest = base;
  if (consumeToken(rest).empty()) return rt::Error::New("mime: no media type");
  // A single token with no slash is accepted as the whole type.
  if (!rest.empty()) {
    if (rest.front() != '/') return rt::Error::New("mime: expected slash after first token");
    rest.remove_prefix(1);
    if (consumeToken(rest).empty()) return rt::Error::New("mime: expected token after slash");
    if (!rest.empty()) return rt::Error::New("mime: unexpected content after media subtype");
  }
  std::vector<std::string> seen;
  std::string_view params = semi == std::string_view::npos ? std::string_view() : value.substr(semi);
  while (!params.empty()) {
    params = trimSpace(params);
    if (params.empty()) break;
    if (params.front() != ';') return rt::Error::New("mime: invalid media parameter");
    params.remove_prefix(1);
    params = trimSpace(params);
    if (params.empty()) break;  // a trailing ";" is allowed
    std::string_view name = consumeToken(params);
    params = trimSpace(params);
    if (name.empty() || params.empty() || params.front() != '=') return rt::Error::New("mime: invalid media parameter");
    params.remove_prefix(1);
    params = trimSpace(params);
    if (!consumeValue(params)) return rt::Error::New("mime: invalid media parameter");
    // Names are compared lower-cased, so "charset=a; CHARSET=b" fails as a duplicate.
    std::string key = lower(name);
    for (const auto& s : seen)
      if (s == key) return rt::Error::New("mime: duplicate parameter name");
    seen.push_back(std::move(key));
  }
  return lower(base);
}

rt::Result<std::string> ReadAnswerBody(rt::Response& resp, std::string_view want) {
  auto media = ParseMediaType(resp.header.Get("Content-Type"));
  if (!media.ok()) return rt::Wrap("parse media type", media.error());
  // The comparison is exact, so `want` only matches when it is lower-case and has no parameters.
  if (*media != want) return rt::MakeError<InvalidContentTypeError>(*media);
  auto body = rt::ReadAll(*resp.body, kMaxAnswerBody);
  if (!body.ok()) return body.error();
  // A truncated read means the body went past kMaxAnswerBody; the error carries an empty body, not
  // the partial bytes.
  if (body->truncated)
    return rt::MakeError<DecodeBodyError>(std::string(want), std::string(),
                                          rt::Error::New("answer body larger than 64 MiB"));
  return std::move(body->data);
}

void SetJSONBody(rt::Request& req, std::string bytes) {
  req.body = std::move(bytes);
  req.has_body = true;
  req.header.Set("Content-Type", std::string(kApplicationJSON));
}

rt::Error UnexpectedStatus(rt::Response& resp) {
  // Everything read is kept, also when the read fails part-way, so that the
  // holder of the error sees what arrived.
  std::string data;
  rt::Error read_err;
  char buf[16384];
  for (;;) {
    auto n = resp.body->Read(buf, sizeof buf);
    if (!n.ok()) {
      read_err = n.error();
      break;
    }
    // A read of zero bytes ends the body.
    if (*n == 0) break;
    // The chunk that would pass the limit is dropped whole, so the kept data never exceeds
    // kMaxAnswerBody.
    if (data.size() + *n > kMaxAnswerBody) {
      read_err = rt::Error::New("answer body larger than 64 MiB");
      break;
    }
    data.append(buf, *n);
  }
  // The new response copies status and headers and gets a body over the collected bytes, readable
  // from the start by whoever holds the error.
  auto payload = std::make_shared<rt::Response>();
  payload->status = resp.status;
  payload->header = resp.header;
  payload->body = rt::StringBody(std::move(data));
  return rt::MakeError<UnexpectedStatusCodeError>(resp.status, std::move(payload), std::move(read_err));
}

}  // namespace trelm::generated
