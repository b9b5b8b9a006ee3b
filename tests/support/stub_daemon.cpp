#include "tests/support/stub_daemon.h"

#include <httplib.h>
#include <strings.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace trelm::testing {

bool RecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
  return false;
}

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return {};
}

void Stream::Push(std::string chunk) {
  {
    std::lock_guard lock(mu_);
    chunks_.push_back(std::move(chunk));
  }
  cv_.notify_all();
}

void Stream::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool Stream::Next(std::string& chunk) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !chunks_.empty() || closed_; });
  if (chunks_.empty()) return false;
  chunk = std::move(chunks_.front());
  chunks_.pop_front();
  return true;
}

void Gate::Open() {
  {
    std::lock_guard lock(mu_);
    open_ = true;
  }
  cv_.notify_all();
}

void Gate::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return open_; });
}

StubDaemon::StubDaemon() : server_(std::make_unique<httplib::Server>()) {
  // Each open connection holds a worker, idle keep-alive ones included: room
  // for the bridge's 16 streams and a 32-thread client, without paying for
  // many more threads in every test.
  server_->new_task_queue = [] { return new httplib::ThreadPool(40); };
  server_->set_keep_alive_max_count(1 << 20);
  // Headers and body go out in separate writes; without this every answer
  // waits for the client's delayed acknowledgement.
  server_->set_tcp_nodelay(true);
  auto handle = [this](const httplib::Request& in, httplib::Response& out) {
    RecordedRequest req{in.method, in.target, in.version, {in.headers.begin(), in.headers.end()}, in.body,
                        in.remote_port};
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    cv_.notify_all();
    Reply reply = Answer(req);
    if (reply.gate) reply.gate->Wait();
    out.status = reply.status;
    std::string content_type;
    for (const auto& [k, v] : reply.headers) {
      if (strcasecmp(k.c_str(), "Content-Type") == 0) content_type = v;
      else out.set_header(k, v);
    }
    if (reply.endless) {
      out.set_chunked_content_provider(
          content_type, [first = std::move(reply.body), blanks = std::string(64 * 1024, ' ')](
                            size_t offset, httplib::DataSink& sink) {
            const std::string& piece = offset == 0 && !first.empty() ? first : blanks;
            return sink.write(piece.data(), piece.size());
          });
    } else if (reply.stream) {
      out.set_chunked_content_provider(content_type, [stream = reply.stream](size_t, httplib::DataSink& sink) {
        std::string chunk;
        if (!stream->Next(chunk)) {
          sink.done();
          return true;
        }
        return sink.write(chunk.data(), chunk.size());
      });
    } else {
      if (!content_type.empty()) out.set_header("Content-Type", content_type);
      out.body = std::move(reply.body);
    }
  };
  const std::string any = "[\\s\\S]*";
  server_->Get(any, handle);
  server_->Post(any, handle);
  server_->Put(any, handle);
  server_->Patch(any, handle);
  server_->Delete(any, handle);
  server_->Options(any, handle);
  int listener = -1;
  server_->set_socket_options([&listener](int sock) {
    httplib::default_socket_options(sock);
    listener = sock;
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  server_->set_socket_options(httplib::default_socket_options);
  // The library listens with a backlog of 5: a burst of connects (a client
  // with 32 threads) would wait a second for SYN retransmits.
  if (listener >= 0) listen(listener, SOMAXCONN);
  if (port_ <= 0) ADD_FAILURE() << "stub daemon: cannot bind 127.0.0.1";
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that is not running yet.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StubDaemon::~StubDaemon() {
  {
    std::lock_guard lock(mu_);
    for (auto& s : streams_) s->Close();
    for (auto& g : gates_) g->Open();
  }
  server_->stop();
  thread_.join();
}

std::string StubDaemon::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void StubDaemon::On(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard lock(mu_);
  script_[{method, path}] = std::move(reply);
}

void StubDaemon::OnAny(Handler handler) {
  std::lock_guard lock(mu_);
  fallback_ = std::move(handler);
}

std::shared_ptr<Stream> StubDaemon::NewStream() {
  auto s = std::make_shared<Stream>();
  std::lock_guard lock(mu_);
  streams_.push_back(s);
  return s;
}

std::shared_ptr<Gate> StubDaemon::NewGate() {
  auto g = std::make_shared<Gate>();
  std::lock_guard lock(mu_);
  gates_.push_back(g);
  return g;
}

std::vector<RecordedRequest> StubDaemon::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

bool StubDaemon::WaitRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

Reply StubDaemon::Answer(const RecordedRequest& req) {
  Handler fallback;
  {
    std::lock_guard lock(mu_);
    auto it = script_.find({req.method, req.target.substr(0, req.target.find('?'))});
    if (it != script_.end()) return it->second;
    fallback = fallback_;
  }
  if (fallback) return fallback(req);
  return Reply{404, {{"Content-Type", "text/plain"}}, "404 page not found\n", nullptr, nullptr};
}

}  // namespace trelm::testing
