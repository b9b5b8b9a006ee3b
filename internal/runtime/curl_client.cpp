#include "internal/runtime/curl_client.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "internal/runtime/curl_transfer.h"
#include "internal/runtime/gofmt.h"

namespace trelm::rt {

namespace {

using detail::CurlTransfer;
using detail::kResumeAt;

// Idle connections kept for reuse; the 16 workers each hold one or two.
constexpr long kMaxConnects = 64;
// Easy handles kept for later transfers.
constexpr size_t kPoolSize = 64;

// Go's http.Client prefixes failures with the method in this form ("Get").
std::string OpName(const std::string& method) {
  std::string op = method;
  for (size_t i = 1; i < op.size(); ++i) op[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(op[i])));
  return op;
}

std::string UrlPart(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* v = nullptr;
  if (curl_url_get(u, part, &v, flags) != CURLUE_OK) return {};
  std::string out(v);
  curl_free(v);
  return out;
}

enum class Op { kStart, kAbort, kResume };
struct Command {
  Op op;
  std::shared_ptr<CurlTransfer> t;
};

class CurlClient;

class CurlBody final : public Body {
 public:
  CurlBody(std::shared_ptr<CurlClient> client, std::shared_ptr<CurlTransfer> t, DoneRegistration on_done)
      : client_(std::move(client)), t_(std::move(t)), on_done_(std::move(on_done)) {}
  ~CurlBody() override { Close(); }

  Result<size_t> Read(char* buf, size_t n) override;
  void Close() override;

 private:
  std::shared_ptr<CurlClient> client_;
  std::shared_ptr<CurlTransfer> t_;
  DoneRegistration on_done_;  // declared after client_: unregistered first
  bool closed_ = false;
};

class CurlClient final : public Doer, public std::enable_shared_from_this<CurlClient> {
 public:
  explicit CurlClient(const ProxyConfig& proxy) : proxies_(proxy) {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxConnects);
    io_ = std::thread([this] { Loop(); });
  }

  ~CurlClient() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    io_.join();
    for (auto& [easy, t] : active_) {
      {
        std::lock_guard lock(t->mu);
        if (!t->finished) {
          t->finished = true;
          t->err = Error::New("http: client closed");
        }
      }
      t->cv.notify_all();
      curl_multi_remove_handle(multi_, easy);
      curl_easy_cleanup(easy);
    }
    for (CURL* easy : pool_) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi_);
  }

  Result<Response> Do(const Context& ctx, const Request& req) override;

  // Hands work to the I/O thread.
  void Post(Op op, std::shared_ptr<CurlTransfer> t) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back({op, std::move(t)});
    }
    curl_multi_wakeup(multi_);
  }

 private:
  Error Prepare(const Request& req, CurlTransfer& t) const;
  void Loop();
  void Start(const std::shared_ptr<CurlTransfer>& t);
  void Configure(CURL* easy, CurlTransfer& t);
  void Complete(CURL* easy, CURLcode code);
  void Release(CURL* easy);

  const ProxySelector proxies_;
  CURLM* multi_ = nullptr;
  std::thread io_;

  std::mutex mu_;
  std::vector<Command> queue_;
  bool stopping_ = false;

  // I/O thread only.
  std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>> active_;
  std::vector<CURL*> pool_;
};

Result<size_t> CurlBody::Read(char* buf, size_t n) {
  if (closed_) return Error::New("http: read on closed response body");
  if (n == 0) return size_t{0};
  CurlTransfer& t = *t_;
  std::unique_lock lock(t.mu);
  t.cv.wait(lock, [&] { return t.Buffered() > 0 || t.finished; });
  if (t.dropped) return t.err;
  if (t.Buffered() == 0) {
    if (t.err) return t.err;
    return size_t{0};
  }
  const size_t k = std::min(n, t.Buffered());
  std::memcpy(buf, t.buf.data() + t.buf_pos, k);
  t.buf_pos += k;
  if (t.buf_pos == t.buf.size()) {
    t.buf.clear();
    t.buf_pos = 0;
  }
  if (t.paused && t.Buffered() <= kResumeAt && !t.finished) {
    t.paused = false;
    lock.unlock();
    client_->Post(Op::kResume, t_);
  }
  return k;
}

void CurlBody::Close() {
  if (closed_) return;
  closed_ = true;
  on_done_.Reset();
  bool abort = false;
  {
    std::lock_guard lock(t_->mu);
    if (!t_->finished) {
      abort = true;
      t_->finished = t_->dropped = true;
      t_->err = Error::New("http: read on closed response body");
      t_->buf.clear();
      t_->buf_pos = 0;
    }
  }
  if (abort) client_->Post(Op::kAbort, t_);
}

// Checks the request and turns it into what the I/O thread needs.
Error CurlClient::Prepare(const Request& req, CurlTransfer& t) const {
  if (!IsToken(t.method)) return Error::New("net/http: invalid method " + Quote(t.method));

  t.url = curl_url();
  if (t.url == nullptr) return Error::New("out of memory");
  const CURLUcode uc = curl_url_set(t.url, CURLUPART_URL, req.url.c_str(), CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME);
  if (uc != CURLUE_OK) return Error::New(std::string("parse URL: ") + curl_url_strerror(uc));
  const std::string scheme = UrlPart(t.url, CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return Error::New("unsupported protocol scheme " + Quote(scheme));
  std::string host = UrlPart(t.url, CURLUPART_HOST);
  if (host.empty()) return Error::New("http: no Host in request URL");
  const std::string port = UrlPart(t.url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  t.dial_addr = host + ":" + port;
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  t.host = host;
  auto proxy = proxies_.For(scheme, host, port);
  if (!proxy.ok()) return proxy.error();
  t.proxy = std::move(*proxy);

  t.send_body = req.has_body || t.method == "POST" || t.method == "PUT" || t.method == "PATCH";
  if (req.has_body) t.body = req.body;

  // The request's own fields, then blanks that stop curl adding its defaults.
  auto add = [&t](const std::string& line) {
    curl_slist* next = curl_slist_append(t.headers, line.c_str());
    if (next == nullptr) return false;
    t.headers = next;
    return true;
  };
  for (const auto& [name, value] : req.header.fields()) {
    if (!IsToken(name)) return Error::New("net/http: invalid header field name " + Quote(name));
    if (!ValidHeaderValue(value)) return Error::New("net/http: invalid header field value for " + Quote(name));
    // "Name;" is how curl is told to send a field with an empty value.
    if (!add(value.empty() ? name + ";" : name + ": " + value)) return Error::New("out of memory");
  }
  bool ok = true;
  if (!req.header.Has("Accept")) ok = ok && add("Accept:");
  if (!req.header.Has("Expect")) ok = ok && add("Expect:");
  if (t.send_body && !req.header.Has("Content-Type")) ok = ok && add("Content-Type:");
  if (!ok) return Error::New("out of memory");
  return {};
}

Result<Response> CurlClient::Do(const Context& ctx, const Request& req) {
  auto t = std::make_shared<CurlTransfer>();
  t->method = req.method.empty() ? "GET" : req.method;
  const std::string op = OpName(t->method) + " " + Quote(req.url);
  if (Error err = Prepare(req, *t)) return Wrap(op, err);
  if (ctx.Done()) return Wrap(op, ctx.Err());
  t->ctx = ctx;

  Post(Op::kStart, t);
  DoneRegistration on_done = ctx.OnDone([this, weak = std::weak_ptr<CurlTransfer>(t)] {
    auto t = weak.lock();
    if (!t) return;
    {
      std::lock_guard lock(t->mu);
      if (t->finished) return;
      t->finished = t->dropped = true;
      t->err = t->ctx.Err();
    }
    t->cv.notify_all();
    Post(Op::kAbort, t);
  });

  Response resp;
  {
    std::unique_lock lock(t->mu);
    t->cv.wait(lock, [&] { return t->headers_done || t->finished; });
    if (!t->headers_done) return Wrap(op, t->err ? t->err : Error::New("malformed HTTP response"));
    resp.status = t->status;
    resp.header = std::move(t->header);
  }
  resp.body = std::make_unique<CurlBody>(shared_from_this(), std::move(t), std::move(on_done));
  return resp;
}

void CurlClient::Loop() {
  std::vector<Command> batch;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      batch.swap(queue_);
    }
    for (Command& c : batch) {
      switch (c.op) {
        case Op::kStart:
          Start(c.t);
          break;
        case Op::kAbort:
          if (c.t->easy != nullptr) Release(c.t->easy);
          break;
        case Op::kResume:
          if (c.t->easy != nullptr) curl_easy_pause(c.t->easy, CURLPAUSE_CONT);
          break;
      }
    }
    batch.clear();
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
      if (m->msg == CURLMSG_DONE) Complete(m->easy_handle, m->data.result);
    }
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
}

void CurlClient::Start(const std::shared_ptr<CurlTransfer>& t) {
  {
    std::lock_guard lock(t->mu);
    if (t->finished) return;  // cancelled before it began
  }
  CURL* easy = nullptr;
  if (pool_.empty()) {
    easy = curl_easy_init();
  } else {
    easy = pool_.back();
    pool_.pop_back();
  }
  if (easy == nullptr) {
    {
      std::lock_guard lock(t->mu);
      t->finished = true;
      t->err = Error::New("out of memory");
    }
    t->cv.notify_all();
    return;
  }
  Configure(easy, *t);
  t->easy = easy;
  active_.emplace(easy, t);
  const CURLMcode mc = curl_multi_add_handle(multi_, easy);
  if (mc != CURLM_OK) {
    {
      std::lock_guard lock(t->mu);
      t->finished = true;
      t->err = Error::New(curl_multi_strerror(mc));
    }
    t->cv.notify_all();
    active_.erase(easy);
    t->easy = nullptr;
    curl_easy_reset(easy);
    pool_.push_back(easy);
  }
}

void CurlClient::Configure(CURL* easy, CurlTransfer& t) {
  curl_easy_setopt(easy, CURLOPT_CURLU, t.url);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A name still being resolved must not hold up the I/O thread on abort.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  // The proxy was chosen already; curl must not consult the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, t.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 15L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 15L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, detail::CurlOnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, detail::CurlOnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errbuf);
  if (t.send_body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body.data());
    if (t.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  } else if (t.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (t.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  }
}

void CurlClient::Complete(CURL* easy, CURLcode code) {
  auto it = active_.find(easy);
  if (it == active_.end()) return;
  CurlTransfer& t = *it->second;
  Error err;
  if (code != CURLE_OK) err = detail::CurlTransportError(t, code);
  {
    std::lock_guard lock(t.mu);
    if (!t.finished) {
      t.finished = true;
      if (!err && !t.headers_done) err = Error::New("malformed HTTP response");
      t.err = std::move(err);
    }
  }
  t.cv.notify_all();
  Release(easy);
}

void CurlClient::Release(CURL* easy) {
  auto it = active_.find(easy);
  if (it == active_.end()) return;
  curl_multi_remove_handle(multi_, easy);
  // Reset before the transfer may go: the handle points into it.
  if (pool_.size() < kPoolSize) {
    curl_easy_reset(easy);
    pool_.push_back(easy);
  } else {
    curl_easy_cleanup(easy);
  }
  it->second->easy = nullptr;
  active_.erase(it);
}

}  // namespace

std::shared_ptr<Doer> NewCurlClient(const ProxyConfig& proxy) { return std::make_shared<CurlClient>(proxy); }

std::shared_ptr<Doer> DefaultClient() {
  static const std::shared_ptr<Doer> client = NewCurlClient(ProxyConfig::FromEnvironment());
  return client;
}

}  // namespace trelm::rt
