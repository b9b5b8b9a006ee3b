#include "internal/runtime/curl_client.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "internal/platform/wake_fd.h"
#include "internal/runtime/curl_transfer.h"
#include "internal/runtime/gofmt.h"
#include "internal/runtime/input_watch.h"

namespace trelm::rt {

namespace {

using detail::CurlTransfer;
using detail::kResumeAt;

// Idle connections kept for reuse; the 16 workers each hold one or two.
constexpr long kMaxConnects = 64;
// Bytes curl receives at once per transfer.
constexpr long kReceiveBuffer = 64 * 1024;
// Lanes kept for later transfers.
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

// The longest a driving thread waits without looking at its transfer again.
constexpr int kMaxWaitMs = 1000;

// What one transfer is driven with: an easy handle in a multi handle of its
// own, driven by curl_multi_socket_action. curl names the sockets it wants
// watched (its socket callback) and the driving thread polls them itself,
// beside a wake descriptor that a cancelled context signals. Telling curl
// which socket is ready spares the poll curl_multi_perform would make before
// each read: a streamed answer costs one wait and one read per chunk.
// The multi handle also keeps the lane's idle connections: lanes go back to
// a pool and the next transfer takes the one returned last, so connections
// are reused without a lock shared by every transfer (a connection cache in
// the share handle cost each of 16 busy workers several contended lock round
// trips per request).
struct Lane {
  struct Watched {
    curl_socket_t fd;
    short events;
  };

  // A lane with its handles and wake descriptor, or null when one cannot be made.
  static std::unique_ptr<Lane> New() {
    auto lane = std::make_unique<Lane>();
    lane->multi = curl_multi_init();
    lane->easy = curl_easy_init();
    if (lane->multi == nullptr || lane->easy == nullptr || !lane->wake.Open()) return nullptr;
    curl_multi_setopt(lane->multi, CURLMOPT_MAXCONNECTS, kMaxConnects);
    curl_multi_setopt(lane->multi, CURLMOPT_SOCKETFUNCTION, OnSocket);
    curl_multi_setopt(lane->multi, CURLMOPT_SOCKETDATA, lane.get());
    return lane;
  }

  Lane() = default;
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;
  ~Lane() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    // Closing the idle connections reports their sockets, so `sockets`
    // is still alive here.
    if (multi != nullptr) curl_multi_cleanup(multi);
  }

  // Called from any thread: ends the driving thread's wait.
  void Wake() const { wake.Signal(); }

  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  platform::WakeFd wake;
  std::vector<Watched> sockets;  // what curl asked to have watched
  std::vector<pollfd> fds;       // one wait's descriptors, kept for the next

 private:
  static int OnSocket(CURL*, curl_socket_t fd, int what, void* self, void*) {
    auto& sockets = static_cast<Lane*>(self)->sockets;
    auto it = std::find_if(sockets.begin(), sockets.end(), [fd](const Watched& w) { return w.fd == fd; });
    if (what == CURL_POLL_REMOVE) {
      if (it != sockets.end()) sockets.erase(it);
      return 0;
    }
    const short events = static_cast<short>(((what & CURL_POLL_IN) != 0 ? POLLIN : 0) |
                                            ((what & CURL_POLL_OUT) != 0 ? POLLOUT : 0));
    if (it != sockets.end()) it->events = events;
    else sockets.push_back({fd, events});
    return 0;
  }
};

class CurlClient;

// One transfer from its start to its end, driven by whichever thread calls
// Do or reads the body: that thread runs curl, so a request costs no hand-off
// to another thread.
class Running {
 public:
  Running(CurlClient& client, Context ctx) : client_(client), ctx_(std::move(ctx)), watch_(InputWatchOf(ctx_)) {}
  ~Running() { End(); }

  CurlTransfer& transfer() { return t_; }
  const Error& err() const { return err_; }

  // Adds the transfer to a lane; a failure ends it.
  Error Start();
  // Runs curl on this thread until `ready()`, the end of the transfer or the
  // end of the context; the latter ends the transfer with the context's error
  // and drops what was received.
  template <class Ready>
  void Drive(Ready ready);
  // Ends the transfer when its context is done, with the context's error,
  // dropping what was received; true then.
  bool StopIfCancelled();
  // Lets a paused transfer go on once its reader caught up.
  void ResumeIfDrained();
  // Removes the transfer from its lane (a transfer not finished loses its
  // connection) and gives the lane back.
  void End();

 private:
  void Finished(CURLcode code);
  // Runs curl once: a timer that is due, or else the sockets that a wait
  // finds ready.
  void Step();

  CurlClient& client_;
  Context ctx_;
  const InputWatch* watch_;  // watched beside the transfer while it lasts
  CurlTransfer t_;
  std::unique_ptr<Lane> lane_;
  DoneRegistration wake_;  // reset before the lane goes back
  bool ended_ = false;
  Error err_;
};

class CurlBody final : public Body {
 public:
  CurlBody(std::shared_ptr<CurlClient> client, std::unique_ptr<Running> run)
      : client_(std::move(client)), run_(std::move(run)) {}
  ~CurlBody() override { Close(); }

  Result<size_t> Read(char* buf, size_t n) override;
  Result<size_t> AppendTo(std::string& out, size_t max) override;
  void Close() override;

 private:
  // Runs the transfer until bytes are buffered for the reader; false at its
  // end, which Ended words.
  bool Fill();
  Result<size_t> Ended() const;
  // After the reader took buffered bytes: lets a paused transfer go on.
  void Took();

  std::shared_ptr<CurlClient> client_;
  std::unique_ptr<Running> run_;  // declared after client_: ended first
  bool closed_ = false;
};

class CurlClient final : public Doer, public std::enable_shared_from_this<CurlClient> {
 public:
  explicit CurlClient(const ProxyConfig& proxy) : proxies_(proxy) {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }

  ~CurlClient() override {
    // Every body holds the client, so no transfer is running any more.
    pool_.clear();
    curl_share_cleanup(share_);
  }

  Result<Response> Do(const Context& ctx, const Request& req) override;
  bool WatchesInput() const override { return true; }

  // A lane for one transfer: an idle one, or a new one; null when none can
  // be made.
  std::unique_ptr<Lane> Acquire() {
    {
      std::lock_guard lock(pool_mu_);
      if (!pool_.empty()) {
        std::unique_ptr<Lane> lane = std::move(pool_.back());
        pool_.pop_back();
        return lane;
      }
    }
    return Lane::New();
  }

  // Takes back a lane whose easy handle left its multi handle.
  void Recycle(std::unique_ptr<Lane> lane) {
    curl_easy_reset(lane->easy);
    std::lock_guard lock(pool_mu_);
    // A lane beyond the pool's room is closed with its connections.
    if (pool_.size() < kPoolSize) pool_.push_back(std::move(lane));
  }

  void Configure(CURL* easy, CurlTransfer& t);

 private:
  Error Prepare(const Request& req, CurlTransfer& t) const;
  Error PrepareURL(const std::string& text, CurlTransfer& t) const;

  static uint64_t NextSerial() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CurlClient*>(self)->LockOf(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) { static_cast<CurlClient*>(self)->LockOf(data).unlock(); }
  std::mutex& LockOf(curl_lock_data data) { return share_locks_[static_cast<size_t>(data)]; }

  const ProxySelector proxies_;
  const uint64_t serial_ = NextSerial();
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks_;

  std::mutex pool_mu_;
  std::vector<std::unique_ptr<Lane>> pool_;
};

Error Running::Start() {
  lane_ = client_.Acquire();
  if (lane_ == nullptr) {
    ended_ = true;
    return err_ = Error::New("out of memory");
  }
  client_.Configure(lane_->easy, t_);
  t_.easy = lane_->easy;
  if (const CURLMcode mc = curl_multi_add_handle(lane_->multi, lane_->easy); mc != CURLM_OK) {
    t_.easy = nullptr;
    client_.Recycle(std::move(lane_));
    ended_ = true;
    return err_ = Error::New(curl_multi_strerror(mc));
  }
  wake_ = ctx_.OnDone([lane = lane_.get()] { lane->Wake(); });
  return {};
}

template <class Ready>
void Running::Drive(Ready ready) {
  while (!ended_) {
    int left = 0;
    // The lane holds one transfer: its message is the only one.
    if (CURLMsg* m = curl_multi_info_read(lane_->multi, &left); m != nullptr && m->msg == CURLMSG_DONE) {
      Finished(m->data.result);
      return;
    }
    if (ready() || StopIfCancelled()) return;
    Step();
  }
}

void Running::Step() {
  Lane& lane = *lane_;
  int running = 0;
  long timeout = -1;
  curl_multi_timeout(lane.multi, &timeout);
  if (timeout == 0) {
    curl_multi_socket_action(lane.multi, CURL_SOCKET_TIMEOUT, 0, &running);
    return;
  }
  if (timeout < 0 || timeout > kMaxWaitMs) timeout = kMaxWaitMs;

  // curl's sockets (one, or a few while a connection is being made), the
  // wake-up and the input watch.
  std::vector<pollfd>& fds = lane.fds;
  fds.clear();
  for (const Lane::Watched& w : lane.sockets) fds.push_back({w.fd, w.events, 0});
  const size_t watched = fds.size();
  fds.push_back({lane.wake.PollFd(), POLLIN, 0});
  if (watch_ != nullptr) fds.push_back({watch_->fd, POLLIN, 0});

  const int ready = poll(fds.data(), fds.size(), static_cast<int>(timeout));
  if (ready < 0) return;  // interrupted: the caller looks again
  if (ready == 0) {
    // A timer is due, or the longest wait is over.
    curl_multi_socket_action(lane.multi, CURL_SOCKET_TIMEOUT, 0, &running);
    return;
  }
  if (fds[watched].revents != 0) lane.wake.Drain();
  if (watch_ != nullptr && fds[watched + 1].revents != 0 && !watch_->ready()) {
    watch_ = nullptr;
  }
  for (size_t i = 0; i < watched; ++i) {
    const short r = fds[i].revents, asked = fds[i].events;
    if (r == 0) continue;
    // A hang-up or an error ends a wait in either direction: curl's read or
    // write then finds out what happened.
    constexpr short kEnded = POLLHUP | POLLERR;
    int bits = 0;
    if ((asked & POLLIN) != 0 && (r & (POLLIN | POLLPRI | kEnded)) != 0) bits |= CURL_CSELECT_IN;
    if ((asked & POLLOUT) != 0 && (r & (POLLOUT | kEnded)) != 0) bits |= CURL_CSELECT_OUT;
    if ((r & (POLLERR | POLLNVAL)) != 0) bits |= CURL_CSELECT_ERR;
    curl_multi_socket_action(lane.multi, fds[i].fd, bits, &running);
  }
}

bool Running::StopIfCancelled() {
  if (ended_ || !ctx_.Done()) return false;
  End();
  err_ = ctx_.Err();
  t_.buf.clear();
  t_.buf_pos = 0;
  return true;
}

void Running::Finished(CURLcode code) {
  if (code != CURLE_OK) err_ = detail::CurlTransportError(t_, code);
  else if (!t_.headers_done) err_ = Error::New("malformed HTTP response");
  End();
}

void Running::ResumeIfDrained() {
  if (t_.paused && !ended_ && t_.Buffered() <= kResumeAt) {
    t_.paused = false;
    curl_easy_pause(lane_->easy, CURLPAUSE_CONT);
  }
}

void Running::End() {
  ended_ = true;
  if (lane_ == nullptr) return;
  wake_.Reset();
  curl_multi_remove_handle(lane_->multi, lane_->easy);
  t_.easy = nullptr;
  client_.Recycle(std::move(lane_));
}

bool CurlBody::Fill() {
  CurlTransfer& t = run_->transfer();
  run_->StopIfCancelled();
  if (t.Buffered() == 0) run_->Drive([&t] { return t.Buffered() > 0; });
  return t.Buffered() > 0;
}

Result<size_t> CurlBody::Ended() const {
  if (run_->err()) return run_->err();
  return size_t{0};
}

void CurlBody::Took() {
  CurlTransfer& t = run_->transfer();
  if (t.buf_pos == t.buf.size()) {
    t.buf.clear();
    t.buf_pos = 0;
  }
  run_->ResumeIfDrained();
}

Result<size_t> CurlBody::Read(char* buf, size_t n) {
  if (closed_) return Error::New("http: read on closed response body");
  if (n == 0) return size_t{0};
  if (!Fill()) return Ended();
  CurlTransfer& t = run_->transfer();
  const size_t k = std::min(n, t.Buffered());
  std::memcpy(buf, t.buf.data() + t.buf_pos, k);
  t.buf_pos += k;
  Took();
  return k;
}

Result<size_t> CurlBody::AppendTo(std::string& out, size_t max) {
  if (closed_) return Error::New("http: read on closed response body");
  if (max == 0) return size_t{0};
  if (!Fill()) return Ended();
  CurlTransfer& t = run_->transfer();
  const size_t k = std::min(max, t.Buffered());
  if (out.empty() && t.buf_pos == 0 && k == t.buf.size()) {
    // The reader takes the buffer; what still arrives goes into out's
    // former (empty) storage.
    out.swap(t.buf);
  } else {
    out.append(t.buf, t.buf_pos, k);
    t.buf_pos += k;
  }
  Took();
  return k;
}

void CurlBody::Close() {
  if (closed_) return;
  closed_ = true;
  run_->End();
  run_->transfer().buf.clear();
}

// Parses the request's URL and picks its proxy. The last URL that a thread
// prepared for this client is kept: a request made again and again (a roster
// refreshed every few seconds) gets a copy of the parsed URL and the same
// proxy instead of parsing and choosing again. Both depend only on the text
// and on the client's proxy settings, hence the client's serial number.
Error CurlClient::PrepareURL(const std::string& text, CurlTransfer& t) const {
  struct Prepared {
    uint64_t client = 0;
    std::string text;
    CURLU* url = nullptr;
    std::string host, dial_addr, proxy;
    ~Prepared() { curl_url_cleanup(url); }
  };
  thread_local Prepared last;
  if (last.url != nullptr && last.client == serial_ && last.text == text) {
    t.url = curl_url_dup(last.url);
    if (t.url == nullptr) return Error::New("out of memory");
    t.host = last.host;
    t.dial_addr = last.dial_addr;
    t.proxy = last.proxy;
    return {};
  }

  t.url = curl_url();
  if (t.url == nullptr) return Error::New("out of memory");
  const CURLUcode uc = curl_url_set(t.url, CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME);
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

  if (CURLU* kept = curl_url_dup(t.url); kept != nullptr) {
    curl_url_cleanup(last.url);
    last.url = kept;
    last.client = serial_;
    last.text = text;
    last.host = t.host;
    last.dial_addr = t.dial_addr;
    last.proxy = t.proxy;
  }
  return {};
}

// Checks the request and turns it into what curl needs.
Error CurlClient::Prepare(const Request& req, CurlTransfer& t) const {
  if (!IsToken(t.method)) return Error::New("net/http: invalid method " + Quote(t.method));

  if (Error err = PrepareURL(req.url, t)) return err;

  t.send_body = req.has_body || t.method == "POST" || t.method == "PUT" || t.method == "PATCH";
  if (req.has_body) t.body = req.body;

  // The request's own fields, then blanks that stop curl adding its defaults.
  auto add = [&t](const char* line) {
    curl_slist* next = curl_slist_append(t.headers, line);
    if (next == nullptr) return false;
    t.headers = next;
    return true;
  };
  // Field names are stored canonical, so plain comparisons find these.
  bool has_accept = false, has_expect = false, has_content_type = false;
  std::string line;
  for (const auto& [name, value] : req.header.fields()) {
    if (!IsToken(name)) return Error::New("net/http: invalid header field name " + Quote(name));
    if (!ValidHeaderValue(value)) return Error::New("net/http: invalid header field value for " + Quote(name));
    has_accept = has_accept || name == "Accept";
    has_expect = has_expect || name == "Expect";
    has_content_type = has_content_type || name == "Content-Type";
    // "Name;" is how curl is told to send a field with an empty value.
    line.assign(name).append(value.empty() ? ";" : ": ").append(value);
    if (!add(line.c_str())) return Error::New("out of memory");
  }
  const bool ok = (has_accept || add("Accept:")) && (has_expect || add("Expect:")) &&
                  (!t.send_body || has_content_type || add("Content-Type:"));
  if (!ok) return Error::New("out of memory");
  return {};
}

Result<Response> CurlClient::Do(const Context& ctx, const Request& req) {
  auto run = std::make_unique<Running>(*this, ctx);
  CurlTransfer& t = run->transfer();
  t.method = req.method.empty() ? "GET" : req.method;
  // Go's client names the call in front of a failure ("Get \"url\": ...").
  auto failed = [&](Error err) { return Wrap(OpName(t.method) + " " + Quote(req.url), std::move(err)); };
  if (Error err = Prepare(req, t)) return failed(std::move(err));
  if (ctx.Done()) return failed(ctx.Err());
  if (Error err = run->Start()) return failed(std::move(err));
  run->Drive([&t] { return t.headers_done; });
  if (!t.headers_done) return failed(run->err());

  Response resp;
  resp.status = t.status;
  resp.header = std::move(t.header);
  resp.body = std::make_unique<CurlBody>(shared_from_this(), std::move(run));
  return resp;
}

void CurlClient::Configure(CURL* easy, CurlTransfer& t) {
  curl_easy_setopt(easy, CURLOPT_SHARE, share_);
  curl_easy_setopt(easy, CURLOPT_CURLU, t.url);
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  // A 3xx is an answer: following it could carry the token to another origin.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A name still being resolved must not hold up an aborting caller.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  // The proxy was chosen already; curl must not consult the environment.
  curl_easy_setopt(easy, CURLOPT_PROXY, t.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, 15L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, 15L);
  // A typical answer (a roster of tens of machines) arrives in one receive.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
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

}  // namespace

std::shared_ptr<Doer> NewCurlClient(const ProxyConfig& proxy) { return std::make_shared<CurlClient>(proxy); }

std::shared_ptr<Doer> DefaultClient() {
  static const std::shared_ptr<Doer> client = NewCurlClient(ProxyConfig::FromEnvironment());
  return client;
}

}  // namespace trelm::rt
