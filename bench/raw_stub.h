// The cheapest daemon stand-in there is, so that a benchmark measures its
// client and not the server: a blocking socket per connection on 127.0.0.1,
// requests read just far enough to find their end, answers written from
// memory in one write. A POST whose path ends in "/ask" gets an open chunked
// event stream instead, which the benchmark feeds through PushEvent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace trelm::bench {

class RawStub {
 public:
  RawStub() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener_, 128) != 0) std::abort();
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    base_url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    acceptor_ = std::thread([this] { Accept(); });
  }

  ~RawStub() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    std::lock_guard lock(mu_);
    for (int fd : conns_) shutdown(fd, SHUT_RDWR);
    for (auto& t : workers_) t.join();
    for (int fd : conns_) close(fd);
    close(listener_);
  }

  const std::string& base_url() const { return base_url_; }

  // Connections accepted so far: a client that reuses its connections keeps
  // this near the number of requests it has in flight.
  size_t Connections() {
    std::lock_guard lock(mu_);
    return conns_.size();
  }

  // Answers GET `path` with a 200 and `json`; set before the path is asked for.
  void OnGet(const std::string& path, const std::string& json) {
    std::lock_guard lock(mu_);
    answers_[path] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(json.size()) + "\r\n\r\n" + json;
  }

  // Waits for the next event stream to open and gives its socket.
  int NextStream() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !streams_.empty(); });
    const int fd = streams_.front();
    streams_.erase(streams_.begin());
    return fd;
  }

  // Sends `bytes` as one chunk of the stream on `fd`, in one write.
  static void PushChunk(int fd, std::string_view bytes) {
    char head[32];
    const int n = std::snprintf(head, sizeof head, "%zx\r\n", bytes.size());
    std::string chunk(head, static_cast<size_t>(n));
    chunk.append(bytes).append("\r\n");
    WriteAll(fd, chunk);
  }

  // Ends the stream on `fd`.
  static void EndStream(int fd) { WriteAll(fd, "0\r\n\r\n"); }

 private:
  static void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(fd, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  void Accept() {
    for (;;) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      if (stopping_) {
        close(fd);
        return;
      }
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mu_);
      conns_.push_back(fd);
      workers_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Reads requests off one connection and answers each.
  void Serve(int fd) {
    std::string in;
    char buf[16384];
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
      }
      const std::string_view head(in.data(), end);
      size_t body = 0;
      if (const size_t cl = head.find("Content-Length: "); cl != std::string_view::npos)
        body = std::strtoul(in.c_str() + cl + 16, nullptr, 10);
      while (in.size() < end + 4 + body) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
      }
      const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
      const std::string method(head.substr(0, sp1)), path(head.substr(sp1 + 1, sp2 - sp1 - 1));
      in.erase(0, end + 4 + body);
      if (method == "POST" && path.ends_with("/ask")) {
        WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        std::lock_guard lock(mu_);
        streams_.push_back(fd);
        cv_.notify_all();
        return;  // the benchmark writes the rest
      }
      const std::string* answer = &kNotFound;
      {
        std::lock_guard lock(mu_);
        if (auto it = answers_.find(path); it != answers_.end()) answer = &it->second;  // nodes never move
      }
      WriteAll(fd, *answer);
    }
  }

  inline static const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

  int listener_ = -1;
  std::string base_url_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::string> answers_;
  std::vector<int> conns_;
  std::vector<int> streams_;
  std::vector<std::thread> workers_;
};

}  // namespace trelm::bench
