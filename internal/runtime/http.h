// The HTTP seam of the program: one interface from a request to a response
// with a streamed body, so that transports chain and tests inject fakes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/runtime/context.h"
#include "internal/runtime/result.h"

namespace trelm::rt {

// Header fields with Go's canonical key form ("content-type" is stored as
// "Content-Type"); several values per key keep their order.
class Header {
 public:
  // Go's textproto.CanonicalMIMEHeaderKey.
  static std::string Canonical(std::string_view key);

  void Set(std::string_view key, std::string value);
  void Add(std::string_view key, std::string value);
  void Del(std::string_view key);
  // The first value of `key`, or "".
  std::string Get(std::string_view key) const;
  std::vector<std::string> Values(std::string_view key) const;
  bool Has(std::string_view key) const;
  bool empty() const { return fields_.empty(); }

  // Fields in insertion order (key canonical).
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// A response body read in pieces. Read blocks until at least one byte, the
// end (0) or an error; Close releases the connection (drained or not).
class Body {
 public:
  virtual ~Body() = default;
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  virtual void Close() = 0;
  // Like Read, but appends at most `max` (> 0) bytes to `out`. A body that
  // holds what it received in a string hands it over without copying where
  // it can (into an empty `out`); this default copies what Read gives.
  virtual Result<size_t> AppendTo(std::string& out, size_t max);
};

// Reads at most `limit` bytes of `body` (all of it when limit is 0);
// `truncated` tells whether more was left.
struct ReadAllResult {
  std::string data;
  bool truncated = false;
};
Result<ReadAllResult> ReadAll(Body& body, size_t limit = 0);

// How much of an answer's unread rest is read before closing it: enough for
// the connection to be reused after a short remainder, while a body that
// never ends cannot hold the caller.
inline constexpr size_t kDrainLimit = 64 * 1024;

// Reads and discards at most kDrainLimit bytes of what is left of `body`;
// read errors are of no use to anyone at this point. The caller closes it.
void Drain(Body& body);

// A body over bytes held in memory.
std::unique_ptr<Body> StringBody(std::string data);

struct Request {
  std::string method;  // "GET", "POST", ...
  std::string url;     // absolute, sent with its path exactly as written
  Header header;
  std::string body;
  bool has_body = false;  // a POST with has_body false sends no body and no Content-Type
};

struct Response {
  int status = 0;
  Header header;
  std::unique_ptr<Body> body;  // never null on success
};

// Sends one request. Redirects are never followed: a 3xx is an answer.
// Cancelling `ctx` aborts the call and any later read of the body.
class Doer {
 public:
  virtual ~Doer() = default;
  virtual Result<Response> Do(const Context& ctx, const Request& req) = 0;
  // Whether a transfer, while it waits, also watches the input that its
  // context carries (InputWatch, input_watch.h). The platform client does.
  virtual bool WatchesInput() const { return false; }
};

// Refuses header values holding a control byte other than HTAB (CR, LF and
// NUL would split or cut the header; the others are not field content):
// "invalid header field value for \"Name\"" (text fixed by the callers that
// set the header).
bool ValidHeaderValue(std::string_view value);

// An RFC 7230 token: what a method or a header field name is made of.
bool IsToken(std::string_view s);

}  // namespace trelm::rt
