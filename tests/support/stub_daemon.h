// A stub of the agent daemon for tests: an HTTP server on 127.0.0.1 at an
// ephemeral port that records every request as it arrived and answers from a
// script, streamed answers included.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace trelm::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // the request target exactly as it arrived
  std::string version;
  std::multimap<std::string, std::string> headers;  // names as sent, sorted
  std::string body;
  int remote_port = 0;  // tells connections apart

  bool HasHeader(const std::string& name) const;  // case-insensitive
  std::string Header(const std::string& name) const;
};

// A body that the test writes while the server is sending it: each Push goes
// out as one chunk; Close ends the body. The server waits for the next piece
// as long as the test wants (a stalled stream).
class Stream {
 public:
  void Push(std::string chunk);
  void Close();

 private:
  friend class StubDaemon;
  // Next chunk for the server; false once closed and drained.
  bool Next(std::string& chunk);
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> chunks_;
  bool closed_ = false;
};

// Holds answers back until opened (an answer that waits before its headers).
class Gate {
 public:
  void Open();
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::shared_ptr<Stream> stream;  // when set, the body comes from it, chunked
  std::shared_ptr<Gate> gate;      // when set, nothing is sent until it opens
  // When set, `body` is followed by blanks, chunked, until the client goes
  // away: an answer that never ends.
  bool endless = false;
};

class StubDaemon {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  StubDaemon();
  ~StubDaemon();
  StubDaemon(const StubDaemon&) = delete;
  StubDaemon& operator=(const StubDaemon&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;

  // Answers `method` on `path` (the raw target before any "?") with `reply`.
  void On(const std::string& method, const std::string& path, Reply reply);
  // Answers every request that no On entry matches (404 when unset).
  void OnAny(Handler handler);

  std::shared_ptr<Stream> NewStream();  // closed when the stub stops
  std::shared_ptr<Gate> NewGate();      // opened when the stub stops

  std::vector<RecordedRequest> requests() const;
  // Waits until `n` requests have arrived.
  bool WaitRequests(size_t n, std::chrono::milliseconds timeout) const;

 private:
  Reply Answer(const RecordedRequest& req);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<RecordedRequest> requests_;
  std::map<std::pair<std::string, std::string>, Reply> script_;
  Handler fallback_;
  std::vector<std::shared_ptr<Stream>> streams_;
  std::vector<std::shared_ptr<Gate>> gates_;
};

}  // namespace trelm::testing
