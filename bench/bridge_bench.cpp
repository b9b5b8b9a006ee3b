// The bridge's start-up, against the stub daemon in the same process: from
// spawning the bridge to its first answered request, beside a bare process
// start (--version, which exits before serving). The hot paths are measured
// in bridge_vs_curl.cpp.
#include <benchmark/benchmark.h>

#include <chrono>

#include "support/bridge.h"

namespace trelm::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::string Roster() {
  return R"({"epoch":"e1","sequence":42,"machines":[{"machine_id":"m1","display_name":"Studio","portable_name":"studio",)"
         R"("fleet_id":"fleet","connected":true,"requires_pin":false,"last_seen_at":"2026-01-01T00:00:00Z","unread":0}]})";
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
