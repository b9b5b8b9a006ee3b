// The bridge end to end, against the stub daemon in the same process:
//  - a list-machines round trip through the bridge (envelope in on stdin,
//    envelope out on stdout) beside a direct HTTP request for the same answer,
//    with 1 and 16 requests in flight;
//  - ask events: how many per second reach stdout, and how long one takes from
//    the stub's write to its envelope;
//  - start-up: from spawning the bridge to its first answered request, beside
//    a bare process start (--version, which exits before serving).
#include <benchmark/benchmark.h>

#include <barrier>
#include <chrono>
#include <functional>
#include <thread>

#include "internal/runtime/curl_client.h"
#include "support/bridge.h"

namespace trelm::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A roster of 20 machines, about 10 KB of JSON: a typical answer.
std::string Roster() {
  std::string machines;
  for (int i = 0; i < 20; ++i) {
    if (i) machines += ",";
    const std::string n = std::to_string(i);
    machines += R"({"machine_id":"machine-)" + n + R"(","display_name":"Machine )" + n +
                R"(","portable_name":"machine-)" + n + R"(","fleet_id":"fleet","connected":true,)"
                R"("requires_pin":false,"last_seen_at":"2026-01-01T00:00:00Z","unread":3,"os":"darwin",)"
                R"("architecture":"arm64","agent_version":"2.0.0","presence":"online","cpu_percent":12.5,)"
                R"("memory_percent":40.25,"memory_total_bytes":34359738368,"disk_percent":55.5,)"
                R"("disk_total_bytes":1000000000000,"os_version":"15.1","ip_address":"10.0.0.)" + n +
                R"(","uptime_seconds":86400,"virtual":false,"is_coordinator":false,"is_this_device":false})";
  }
  return R"({"epoch":"e1","sequence":42,"machines":[)" + machines + "]}";
}

StubDaemon& Stub() {
  static StubDaemon* stub = [] {
    auto* s = new StubDaemon();
    s->On("GET", "/api/admin/machines/snapshot", JSONReply(200, Roster()));
    s->On("POST", "/api/auth/loopback", JSONReply(200, R"({"access_token":"minted"})"));
    return s;
  }();
  return *stub;
}

// `n` threads that each run `job` once per Round, all together.
class Pool {
 public:
  Pool(int n, std::function<void()> job) : start_(n + 1), end_(n + 1) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([this, job] {
        for (;;) {
          start_.arrive_and_wait();
          if (stop_) return;
          job();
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

void BM_ListMachines_Bridge(benchmark::State& state) {
  const int inFlight = static_cast<int>(state.range(0));
  Bridge b(StubEnv(Stub()));
  uint64_t id = 0;
  for (auto _ : state) {
    for (int i = 0; i < inFlight; ++i) b.Send(MachinesRequest(++id));
    for (int i = 0; i < inFlight; ++i) {
      auto env = b.Next();
      if (!env || env->kind() != corev2::Envelope::KIND_RESPONSE) {
        state.SkipWithError("no roster answer");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * inFlight);
  b.Finish();
}
BENCHMARK(BM_ListMachines_Bridge)->Arg(1)->Arg(16)->UseRealTime();

void BM_ListMachines_DirectHTTP(benchmark::State& state) {
  const int inFlight = static_cast<int>(state.range(0));
  auto client = rt::DefaultClient();
  rt::Request req;
  req.method = "GET";
  req.url = Stub().base_url() + "/api/admin/machines/snapshot";
  req.header.Set("Authorization", "Bearer tok");
  std::atomic<bool> failed{false};
  auto once = [&] {
    auto resp = client->Do(rt::Context::Background(), req);
    if (!resp.ok() || resp->status != 200 || !rt::ReadAll(*resp->body).ok()) failed = true;
    if (resp.ok()) resp->body->Close();
  };
  Pool pool(inFlight, once);
  for (auto _ : state) pool.Round();
  if (failed) state.SkipWithError("direct request failed");
  state.SetItemsProcessed(state.iterations() * inFlight);
}
BENCHMARK(BM_ListMachines_DirectHTTP)->Arg(1)->Arg(16)->UseRealTime();

const std::string kEvent = R"(data: {"type":"event","event_type":1,"payload":{"text":"a token of output"}})" "\n\n";

// An ask whose stream the benchmark writes, frame by frame.
struct RunningAsk {
  StubDaemon stub;
  std::shared_ptr<Stream> stream = stub.NewStream();
  Bridge bridge{StubEnv(stub)};

  RunningAsk() {
    stub.On("POST", "/api/admin/machines/m/ask",
            Reply{200, {{"Content-Type", "text/event-stream"}}, "", stream, nullptr});
    bridge.Send(AskRequest(1, "m", "go"));
    stub.WaitRequests(1, kWait);
  }
  ~RunningAsk() {
    stream->Push("data: {\"type\":\"done\",\"success\":true,\"text\":\"\"}\n");
    bridge.Next();
    stream->Close();
    bridge.Finish();
  }
};

void BM_AskEventLatency(benchmark::State& state) {
  RunningAsk ask;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ask.stream->Push(kEvent);
    auto env = ask.bridge.Next();
    const auto t1 = Clock::now();
    if (!env || env->kind() != corev2::Envelope::KIND_EVENT) {
      state.SkipWithError("no event envelope");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AskEventLatency)->UseManualTime();

void BM_AskEventThroughput(benchmark::State& state) {
  const int batch = 1000;
  RunningAsk ask;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) ask.stream->Push(kEvent);
    for (int i = 0; i < batch; ++i) {
      if (!ask.bridge.Next()) {
        state.SkipWithError("no event envelope");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_AskEventThroughput)->UseRealTime()->Unit(benchmark::kMillisecond);

// Spawn to first answer: arg 0 with TRELM_TOKEN given, arg 1 with a minted
// loopback token (one more request before serving).
void BM_StartupToFirstAnswer(benchmark::State& state) {
  const bool mint = state.range(0) == 1;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Bridge b(StubEnv(Stub(), mint ? "" : "tok"));
    b.Send(MachinesRequest(1));
    auto env = b.Next();
    const auto t1 = Clock::now();
    if (!env || env->kind() != corev2::Envelope::KIND_RESPONSE) {
      state.SkipWithError("no roster answer");
      return;
    }
    b.Finish();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}
BENCHMARK(BM_StartupToFirstAnswer)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The baseline of start-up: loading the program and its libraries, up to the
// version line on stdout (exiting is not timed, as above).
void BM_ProcessStartVersion(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Process p(TRELM_CORE_BINARY, {"--version"}, InheritEnv({"PATH"}));
    const std::string line = p.ReadStdout(6, kWait);
    const auto t1 = Clock::now();
    if (line != "2.0.0\n" || p.Wait(kWait) != 0) {
      state.SkipWithError("--version failed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}
BENCHMARK(BM_ProcessStartVersion)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelm::testing

BENCHMARK_MAIN();
