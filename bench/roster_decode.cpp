// Decoding a roster snapshot of 10,000 machines (about 5 MB) the way the
// MachinesSnapshot answer is decoded (MachineListSnapshot's Decode, the
// trailing-data test and Validate), next to a plain validating Skip() of the
// same bytes in the same run. Both report bytes per second; their ratio is
// the cost of the generated decoder over the bare parse.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/roster.h"
#include "internal/runtime/json.h"
#include "pkg/api/generated/machines.gen.h"
#include "pkg/api/runtime/response.h"

namespace {

using namespace trelm;

const std::string& Bytes() {
  static const std::string bytes = bench::RosterJSON(10000);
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
