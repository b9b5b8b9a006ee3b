/*
 * The callbacks curl calls while a CurlTransfer runs, and the wording of its failures.
 * CurlOnHeader gathers each header block in parsing_fields and copies it into status and header
 * only when a final block ends, so interim 1xx blocks leave no trace. CurlOnBody appends body
 * bytes to buf and pauses the transfer when too many wait unread. CurlTransportError builds a
 * message from the CURLcode, errbuf, host, dial_addr and proxy.
 */
#include "internal/runtime/curl_transfer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace trelm::rt::detail {

namespace {

// Lowers only the first byte, so a strerror message starts in lower case after "connect: ".
std::string LowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

size_t CurlOnHeader(char* data, size_t size, size_t count, void* ud) {
  auto* t = static_cast<CurlTransfer*>(ud);
  // curl passes one whole header line per call, line ending included; returning len says it was
  // consumed, and any other value would abort the transfer.
  const size_t len = size * count;
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A status line opens a block; a 1xx block is followed by the real one,
    // except 101, after which the connection carries another protocol: it is
    // the answer, and what follows is its body.
    const size_t sp = line.find(' ');
    int code = 0;
    // Reads at most three digits after the first space: "HTTP/1.1 404 Not Found" gives 404. A line
    // without a space leaves code 0, and a 0 block is never published.
    for (size_t i = sp + 1; sp != std::string_view::npos && i < line.size() && i < sp + 4; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(line[i]))) break;
      code = code * 10 + (line[i] - '0');
    }
    t->parsing = true;
    t->parsing_status = code;
    t->parsing_fields.clear();
    return len;
  }
  if (!t->parsing) return len;  // trailers after the body
  if (line.empty()) {
    t->parsing = false;
    // Example: a "100 Continue" block ends here with parsing_status 100 and is dropped; the 200
    // block after it fills status and header.
    if (t->parsing_status >= 200 || t->parsing_status == 101) {
      t->status = t->parsing_status;
      for (auto& [k, v] : t->parsing_fields) t->header.Add(k, std::move(v));
      t->headers_done = true;
    }
    t->parsing_fields.clear();
    return len;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // Obsolete line folding: the value continues.
    if (!t->parsing_fields.empty()) {
      const size_t start = line.find_first_not_of(" \t");
      // The continuation replaces its leading whitespace with one space and is appended to the
      // previous field's value.
      t->parsing_fields.back().second.append(" ").append(line.substr(start));
    }
    return len;
  }
  const size_t colon = line.find(':');
  // A line without a colon is skipped instead of failing the transfer.
  if (colon == std::string_view::npos) return len;
  // The value is trimmed of spaces and tabs at both ends: "Content-Type:  text/plain " stores
  // "text/plain".
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->parsing_fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return len;
}

size_t CurlOnBody(char* data, size_t size, size_t count, void* ud) {
  auto* t = static_cast<CurlTransfer*>(ud);
  const size_t len = size * count;
  // Back-pressure: once kPauseAt bytes wait unread, this whole chunk is refused by pausing, and
  // kResumeAt marks where the transfer is resumed.
  if (t->Buffered() >= kPauseAt) {
    // curl keeps these bytes and hands them over again on resume.
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // sized is set even when no length is known, so curl is asked only once per transfer; a missing
  // length (-1) or 0 leaves buf to grow as data arrives.
  if (!t->sized) {
    // One allocation for the whole answer, which a reader can then take
    // over without copying.
    t->sized = true;
    curl_off_t length = -1;
    // A 100 MiB Content-Length reserves only kMaxReserve, 64 MiB.
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
      t->buf.reserve(std::min(static_cast<size_t>(length), kMaxReserve));
  }
  // Compacts once the consumed prefix is at least half of buf: with buf_pos 150 of 200 bytes, the
  // 150 are erased and buf_pos returns to 0. Memory then follows the unread bytes, and each erase
  // moves no more bytes than it frees.
  if (t->buf_pos > 0 && t->buf_pos >= t->buf.size() / 2) {
    t->buf.erase(0, t->buf_pos);
    t->buf_pos = 0;
  }
  t->buf.append(data, len);
  return len;
}

Error CurlTransportError(const CurlTransfer& t, CURLcode code) {
  // curl's errbuf is preferred over the generic text for the code. The "proxyconnect tcp: " prefix
  // is added to connect, timeout and other errors, but not to lookup or EOF errors.
  const std::string detail = t.errbuf[0] != '\0' ? t.errbuf : curl_easy_strerror(code);
  const std::string via = t.proxy.empty() ? "" : "proxyconnect tcp: ";
  switch (code) {
    case CURLE_COULDNT_CONNECT: {
      long os_errno = 0;
      curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &os_errno);
      // Without an OS errno there is no system cause to name, so curl's own text is used.
      if (os_errno == 0) return Error::New(via + detail);
      return Error::New(via + "dial tcp " + t.dial_addr + ": connect: " + LowerFirst(std::strerror(os_errno)));
    }
    case CURLE_COULDNT_RESOLVE_HOST:
      return Error::New("dial tcp: lookup " + t.host + ": no such host");
    case CURLE_OPERATION_TIMEDOUT:
      // Every CURLE_OPERATION_TIMEDOUT is worded as a dial timeout, whatever stage it came from.
      return Error::New(via + "dial tcp " + t.dial_addr + ": i/o timeout");
    case CURLE_GOT_NOTHING:
      return Error::New("EOF");
    case CURLE_PARTIAL_FILE:
      return Error::New("unexpected EOF");
    default:
      return Error::New(via + detail);
  }
}

}  // namespace trelm::rt::detail
