// One libcurl transfer as the platform client runs it: the request part that
// the caller fills, and what curl's callbacks write into it while the calling
// thread drives the transfer.
#pragma once

#include <curl/curl.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/runtime/error.h"
#include "internal/runtime/http.h"

namespace trelm::rt::detail {

// Body bytes buffered ahead of the reader before the transfer pauses, and the
// level at which it resumes.
constexpr size_t kPauseAt = 256 * 1024;
constexpr size_t kResumeAt = kPauseAt / 2;
// The most a Content-Length is trusted for when sizing the body buffer: the
// largest answer a caller reads whole (the API client's cap). Beyond it the
// buffer grows as bytes arrive.
constexpr size_t kMaxReserve = size_t{64} << 20;

// One request in flight. Only the thread driving it touches it (the caller
// of Do, then whoever reads the body), so it needs no lock.
struct CurlTransfer {
  ~CurlTransfer() {
    curl_slist_free_all(headers);
    curl_url_cleanup(url);
  }

  // Fixed before the transfer starts.
  CURLU* url = nullptr;
  std::string method;
  std::string host;
  std::string dial_addr;  // host:port, as a dial error names it
  std::string proxy;      // "" to go direct
  curl_slist* headers = nullptr;
  bool send_body = false;  // a body and Content-Length go out, possibly empty
  std::string body;

  // Written by curl's callbacks.
  CURL* easy = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  bool parsing = false;  // inside a header block
  int parsing_status = 0;
  std::vector<std::pair<std::string, std::string>> parsing_fields;
  bool headers_done = false;
  int status = 0;
  Header header;
  std::string buf;  // received body bytes from buf_pos on
  size_t buf_pos = 0;
  bool sized = false;  // buf was reserved from the answer's Content-Length
  bool paused = false;

  size_t Buffered() const { return buf.size() - buf_pos; }
};

// curl's CURLOPT_HEADERFUNCTION and CURLOPT_WRITEFUNCTION for a CurlTransfer.
size_t CurlOnHeader(char* data, size_t size, size_t count, void* transfer);
size_t CurlOnBody(char* data, size_t size, size_t count, void* transfer);

// The cause of a failed transfer, worded the way Go's client words it where
// the two meet.
Error CurlTransportError(const CurlTransfer& t, CURLcode code);

}  // namespace trelm::rt::detail
