// The bridge end to end as a client library meets it, beside plain libcurl in
// the same run, both against the raw-socket stub (raw_stub.h) so that the
// server's own cost is as small as it gets:
//  - list machines, one request in flight: round-trip percentiles of the
//    bridge (frame in on stdin → answer frame out on stdout) and of a reused
//    libcurl easy handle doing the same GET, and the floor of any two-process
//    design (a `cat` child echoing an answer-sized frame, plus the direct GET);
//  - list machines, 16 in flight: requests per second of each, and how many
//    answer-sized frames per second a `cat` child streams back at most;
//  - ask: per-event latency from the stub's write to the event envelope read
//    from the bridge, beside a libcurl transfer receiving the same event.
// The counters carry the ratios (bridge over direct); the benchmark's own
// time per iteration is not the figure to read.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "bench/pipe_child.h"
#include "bench/raw_stub.h"
#include "bench/roster.h"
#include "support/bridge.h"
#include "support/envelopes.h"
#include "support/scratch.h"

namespace trelm::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kSnapshot = "/api/admin/machines/snapshot";

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The kind of an encoded envelope, read from the front of its encoding
// (fields are written in number order: id, then kind); -1 when malformed.
int KindOf(const std::string& body) {
  namespace pb = google::protobuf;
  pb::io::CodedInputStream in(reinterpret_cast<const uint8_t*>(body.data()), static_cast<int>(body.size()));
  for (uint32_t tag; (tag = in.ReadTag()) != 0;) {
    if (tag == pb::internal::WireFormatLite::MakeTag(corev2::Envelope::kKindFieldNumber,
                                                     pb::internal::WireFormatLite::WIRETYPE_VARINT)) {
      uint32_t kind = 0;
      return in.ReadVarint32(&kind) ? static_cast<int>(kind) : -1;
    }
    if (!pb::internal::WireFormatLite::SkipField(&in, tag)) return -1;
  }
  return corev2::Envelope::KIND_UNSPECIFIED;
}

// The bridge started against `stub` with a scratch HOME and a given token.
class BridgeChild {
 public:
  explicit BridgeChild(const RawStub& stub)
      : child_(TRELM_CORE_BINARY, {},
               {{"HOME", home_.str()},
                {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                {"TRELM_BASE_URL", stub.base_url()},
                {"TRELM_TOKEN", "tok"}}) {}

  void Send(const corev2::Envelope& env) { child_.Write(testing::Frame(env.SerializeAsString())); }
  bool SendFrame(const std::string& frame) { return child_.Write(frame); }

  std::optional<std::string> NextFrame() { return child_.ReadFrame(); }
  std::optional<double> CpuSeconds() const { return child_.CpuSeconds(); }

  // The next envelope's kind, or -1 at the end of the output. Only the kind
  // is read: the direct side does not decode its answer either.
  int NextKind() {
    auto body = child_.ReadFrame();
    return body ? KindOf(*body) : -1;
  }

 private:
  testing::ScratchDir home_;
  PipeChild child_;
};

size_t Collect(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// A plain libcurl easy handle sending one GET over and over, reusing its
// connection.
class DirectGet {
 public:
  explicit DirectGet(const std::string& url) {
    headers_ = curl_slist_append(nullptr, "Authorization: Bearer tok");
    easy_ = curl_easy_init();
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &body_);
  }
  ~DirectGet() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }
  bool Once() {
    body_.clear();
    long status = 0;
    return curl_easy_perform(easy_) == CURLE_OK && curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
           status == 200;
  }

 private:
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string body_;
};

std::string MachinesFrame(uint64_t id) { return testing::Frame(testing::MachinesRequest(id).SerializeAsString()); }

// Arg: machines in the roster.
void BM_ListMachinesLatency(benchmark::State& state) {
  RawStub stub;
  stub.OnGet(kSnapshot, RosterJSON(static_cast<int>(state.range(0))));
  BridgeChild bridge(stub);
  DirectGet direct(stub.base_url() + kSnapshot);
  PipeChild echo("/bin/cat", {}, {});

  uint64_t id = 0;
  // The first answer also gives the size of the frame the echo child copies.
  bridge.SendFrame(MachinesFrame(++id));
  const auto first = bridge.NextFrame();
  if (!first) return state.SkipWithError("no roster answer");
  const std::string echoFrame = testing::Frame(std::string(first->size(), 'x'));

  // The floor pairs each direct GET with the echo that followed it.
  std::vector<double> viaBridge, viaCurl, viaEcho, viaFloor;
  bool failed = false;
  const std::optional<double> cpu0 = bridge.CpuSeconds();
  for (auto _ : state) {
    const std::string frame = MachinesFrame(++id);
    const auto t0 = Clock::now();
    bridge.SendFrame(frame);
    const int kind = bridge.NextKind();
    const auto t1 = Clock::now();
    const bool ok = direct.Once();
    const auto t2 = Clock::now();
    echo.Write(echoFrame);
    const bool echoed = echo.ReadFrame().has_value();
    const auto t3 = Clock::now();
    failed |= kind != corev2::Envelope::KIND_RESPONSE || !ok || !echoed;
    viaBridge.push_back(Micros(t1 - t0));
    viaCurl.push_back(Micros(t2 - t1));
    viaEcho.push_back(Micros(t3 - t2));
    viaFloor.push_back(Micros(t3 - t1));
  }
  if (failed) return state.SkipWithError("a request failed");
  const double b50 = Percentile(viaBridge, 0.5), b99 = Percentile(viaBridge, 0.99);
  const double d50 = Percentile(viaCurl, 0.5), d99 = Percentile(viaCurl, 0.99);
  const double e50 = Percentile(viaEcho, 0.5);
  // CPU time is what the bridge spends whatever else the machine runs.
  if (const auto cpu = bridge.CpuSeconds(); cpu && cpu0) {
    state.counters["bridge_cpu_us"] = (*cpu - *cpu0) * 1e6 / static_cast<double>(state.iterations());
  }
  state.counters["bridge_p50_us"] = b50;
  state.counters["bridge_p99_us"] = b99;
  state.counters["curl_p50_us"] = d50;
  state.counters["curl_p99_us"] = d99;
  state.counters["ratio_p50"] = b50 / d50;
  state.counters["ratio_p99"] = b99 / d99;
  state.counters["floor_ratio_p50"] = (d50 + e50) / d50;
  state.counters["floor_ratio_p99"] = Percentile(viaFloor, 0.99) / d99;
  state.counters["connections"] = static_cast<double>(stub.Connections());
}
BENCHMARK(BM_ListMachinesLatency)->Arg(50)->Arg(1)->Iterations(3000)->Unit(benchmark::kMillisecond);

// Runs `job(i)` on `n` threads at once, once per Round.
class Pool {
 public:
  Pool(int n, std::function<void(int)> job) : start_(n + 1), end_(n + 1) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([this, job, i] {
        for (;;) {
          start_.arrive_and_wait();
          if (stop_) return;
          job(i);
          end_.arrive_and_wait();
        }
      });
  }
  ~Pool() {
    stop_ = true;
    start_.arrive_and_wait();
    for (auto& t : threads_) t.join();
  }
  void Round() {
    start_.arrive_and_wait();
    end_.arrive_and_wait();
  }

 private:
  std::barrier<> start_, end_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// 16 requests in flight all the time, 50-machine roster.
void BM_ListMachinesThroughput(benchmark::State& state) {
  constexpr int kInFlight = 16, kPerRound = 1600;
  RawStub stub;
  stub.OnGet(kSnapshot, RosterJSON(50));
  BridgeChild bridge(stub);
  std::vector<std::unique_ptr<DirectGet>> directs;
  for (int i = 0; i < kInFlight; ++i) directs.push_back(std::make_unique<DirectGet>(stub.base_url() + kSnapshot));
  std::atomic<bool> failed{false};
  Pool pool(kInFlight, [&](int i) {
    for (int k = 0; k < kPerRound / kInFlight; ++k)
      if (!directs[i]->Once()) failed = true;
  });

  // The floor of any two-process design here: answer-sized frames streamed
  // through a `cat` child and read back by this process's one reader, as
  // fast as the pipes go (a feeding thread writes them).
  PipeChild echo("/bin/cat", {}, {});
  uint64_t id = 0;
  bridge.SendFrame(MachinesFrame(++id));
  const auto first = bridge.NextFrame();
  if (!first) return state.SkipWithError("no roster answer");
  const std::string echoFrame = testing::Frame(std::string(first->size(), 'x'));

  Clock::duration viaBridge{}, viaCurl{}, viaEcho{};
  const std::optional<double> cpu0 = bridge.CpuSeconds();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    int sent = 0;
    for (; sent < kInFlight; ++sent) bridge.SendFrame(MachinesFrame(++id));
    for (int got = 0; got < kPerRound; ++got) {
      if (bridge.NextKind() != corev2::Envelope::KIND_RESPONSE) failed = true;
      if (sent < kPerRound) {
        bridge.SendFrame(MachinesFrame(++id));
        ++sent;
      }
    }
    const auto t1 = Clock::now();
    pool.Round();
    const auto t2 = Clock::now();
    std::thread feed([&] {
      for (int k = 0; k < kPerRound; ++k) echo.Write(echoFrame);
    });
    for (int got = 0; got < kPerRound; ++got) {
      if (!echo.ReadFrame()) failed = true;
    }
    feed.join();
    const auto t3 = Clock::now();
    viaBridge += t1 - t0;
    viaCurl += t2 - t1;
    viaEcho += t3 - t2;
  }
  if (failed) return state.SkipWithError("a request failed");
  const double n = static_cast<double>(state.iterations()) * kPerRound;
  const double bridgeRate = n / std::chrono::duration<double>(viaBridge).count();
  const double curlRate = n / std::chrono::duration<double>(viaCurl).count();
  state.counters["bridge_req_per_s"] = bridgeRate;
  if (const auto cpu = bridge.CpuSeconds(); cpu && cpu0) state.counters["bridge_cpu_us"] = (*cpu - *cpu0) * 1e6 / n;
  state.counters["curl_req_per_s"] = curlRate;
  state.counters["bridge_over_curl"] = bridgeRate / curlRate;
  // Pipes alone, with no HTTP at all: what a child could reach at most.
  state.counters["echo_req_per_s"] = n / std::chrono::duration<double>(viaEcho).count();
  state.counters["echo_over_curl"] = state.counters["echo_req_per_s"] / curlRate;
  state.counters["connections"] = static_cast<double>(stub.Connections());
}
BENCHMARK(BM_ListMachinesThroughput)->Iterations(10)->Unit(benchmark::kMillisecond);

const std::string kEvent = R"(data: {"type":"event","event_type":1,"payload":{"text":"a token of output"}})" "\n\n";

// A libcurl transfer reading an event stream on its own thread, noting when
// each chunk arrives.
class DirectStream {
 public:
  explicit DirectStream(const std::string& url) {
    easy_ = curl_easy_init();
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    thread_ = std::thread([this] { curl_easy_perform(easy_); });
  }
  ~DirectStream() {
    thread_.join();
    curl_easy_cleanup(easy_);
  }
  // Waits for chunk number `n` (from 1) and gives its arrival time.
  Clock::time_point WaitChunk(uint64_t n) {
    for (uint64_t seen; (seen = chunks_.load()) < n;) chunks_.wait(seen);
    return arrived_.load();
  }

 private:
  static size_t OnData(char*, size_t size, size_t count, void* self) {
    auto* s = static_cast<DirectStream*>(self);
    s->arrived_ = Clock::now();
    s->chunks_.fetch_add(1);
    s->chunks_.notify_one();
    return size * count;
  }

  CURL* easy_ = nullptr;
  std::atomic<uint64_t> chunks_{0};
  std::atomic<Clock::time_point> arrived_{};
  std::thread thread_;
};

void BM_AskEventLatency(benchmark::State& state) {
  RawStub stub;
  BridgeChild bridge(stub);
  bridge.Send(testing::AskRequest(1, "m", "go"));
  const int toBridge = stub.NextStream();
  DirectStream direct(stub.base_url() + "/api/admin/machines/m/ask");
  const int toCurl = stub.NextStream();

  std::vector<double> viaBridge, viaCurl;
  bool failed = false;
  uint64_t chunks = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    RawStub::PushChunk(toBridge, kEvent);
    failed |= bridge.NextKind() != corev2::Envelope::KIND_EVENT;
    const auto t1 = Clock::now();
    RawStub::PushChunk(toCurl, kEvent);
    const auto t2 = direct.WaitChunk(++chunks);
    viaBridge.push_back(Micros(t1 - t0));
    viaCurl.push_back(Micros(t2 - t1));
  }
  RawStub::PushChunk(toBridge, "data: {\"type\":\"done\",\"success\":true,\"text\":\"\"}\n\n");
  failed |= bridge.NextKind() != corev2::Envelope::KIND_DONE;
  RawStub::EndStream(toBridge);
  RawStub::EndStream(toCurl);
  if (failed) return state.SkipWithError("no event envelope");
  const double b50 = Percentile(viaBridge, 0.5), b99 = Percentile(viaBridge, 0.99);
  const double d50 = Percentile(viaCurl, 0.5), d99 = Percentile(viaCurl, 0.99);
  state.counters["bridge_p50_us"] = b50;
  state.counters["bridge_p99_us"] = b99;
  state.counters["curl_p50_us"] = d50;
  state.counters["curl_p99_us"] = d99;
  state.counters["added_p50_us"] = b50 - d50;
  state.counters["added_p99_us"] = b99 - d99;
}
BENCHMARK(BM_AskEventLatency)->Iterations(5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelm::bench

BENCHMARK_MAIN();
