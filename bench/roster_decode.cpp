// Decoding a roster snapshot of 10,000 machines (about 5 MB) the way the
// MachinesSnapshot answer is decoded (MachineListSnapshot's Decode, the
// trailing-data test and Validate), next to a plain validating Skip() of the
// same bytes in the same run. Both report bytes per second; their ratio is
// the cost of the generated decoder over the bare parse.
#include <benchmark/benchmark.h>

#include <string>

#include "internal/runtime/json.h"
#include "pkg/api/generated/machines.gen.h"
#include "pkg/api/runtime/response.h"

namespace {

using namespace trelm;

std::string Roster() {
  generated::MachineListSnapshot snap;
  snap.Epoch = "2f9c1e4a-7b1d-4c0e-9a55-0d3f6b8e2c71";
  snap.Sequence = 1234567;
  snap.Machines.emplace();
  for (int i = 0; i < 10000; ++i) {
    generated::MachineListItem m;
    const std::string n = std::to_string(i);
    m.AgentVersion.SetTo("2.0.0");
    m.Architecture.SetTo("arm64");
    m.Connected = i % 3 != 0;
    m.CPUPercent.SetTo(static_cast<float>(i % 100) + 0.25f);
    m.DiskPercent.SetTo(61.5f);

    m.DisplayName = "Studio \"" + n + "\"";
    m.FleetID = "fleet-0123456789abcdef";
    m.IPAddress.SetTo("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    if (i < 2) {
      m.IsCoordinator.SetTo(i == 0);
      m.IsThisDevice.SetTo(i == 1);
    }
    m.LastSeenAt = "2026-12-13T14:22:00.123456Z";
    m.MachineID = "m-" + std::to_string(1000000 + i) + "-0123456789abcdef";
    m.MemoryPercent.SetTo(42.125f);

    if (i % 2 == 0) {  // half the roster reports everything
      m.MetricsCollectedAt.SetTo("2026-12-13T14:21:58Z");
      m.ModelAlias.SetTo("default");
      m.PublicKeyFingerprint.SetTo("SHA256:0123456789abcdefghijklmnopqrstuvwxyzABCDE");
      m.PublicKeyStatus.SetTo("trusted");
    }
    m.MetricsReported.SetTo(true);
    m.Os.SetTo("darwin");
    m.OsVersion.SetTo("15.2");
    m.PortableName = "studio-" + n;
    m.Presence.SetTo(i % 2 ? "online" : "idle");
    m.RequiresPin = i % 5 == 0;
    m.Unread = i % 17;
    m.UptimeSeconds.SetTo(int64_t{86400} * (i % 30));
    snap.Machines->push_back(std::move(m));
  }
  return snap.MarshalJSON();
}

const std::string& Bytes() {
  static const std::string bytes = Roster();
  return bytes;
}

void BM_RosterDecode(benchmark::State& state) {
  const std::string& body = Bytes();
  for (auto _ : state) {
    auto snap = generated::DecodeAnswerBody<generated::MachineListSnapshot>(body, generated::kApplicationJSON);
    if (!snap.ok()) state.SkipWithError(snap.error().Text().c_str());
    benchmark::DoNotOptimize(snap);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["document_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_RosterDecode)->Unit(benchmark::kMillisecond);

void BM_RosterSkipBaseline(benchmark::State& state) {
  const std::string& body = Bytes();
  for (auto _ : state) {
    rt::json::Reader r(body);
    rt::Error err = r.Skip();
    if (err || !r.AtEnd()) state.SkipWithError("skip failed");
    benchmark::DoNotOptimize(err);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RosterSkipBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
