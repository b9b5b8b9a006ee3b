// Decoding a roster snapshot of 10,000 machines (about 5 MB) the way the
// MachinesSnapshot answer is decoded (MachineListSnapshot's Decode, the
// trailing-data test and Validate), next to a plain validating Skip() of the
// same bytes in the same run. Both report bytes per second; their ratio is
// the cost of the generated decoder over the bare parse. Where simdjson is
// installed (libsimdjson-dev), the decode with the mapping into the contract
// message's encoding (as the bridge answers) is also timed beside
// simdjson's DOM parse, alternately, and the ratio printed. Like the bridge,
// the benchmark allocates with mimalloc.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/roster.h"
#include "internal/runtime/json.h"
#include "internal/sdkcore/roster_frame.h"
#include "pkg/api/generated/machines.gen.h"
#include "pkg/api/runtime/response.h"

#ifdef TRELM_BENCH_SIMDJSON
#include <simdjson.h>
#endif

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

// The mapping alone: the answer envelope written from the decoded records.
void BM_RosterFrame(benchmark::State& state) {
  auto snap = generated::DecodeAnswerBody<generated::MachineListSnapshot>(Bytes(), generated::kApplicationJSON);
  if (!snap.ok()) return state.SkipWithError(snap.error().Text().c_str());
  size_t size = 0;
  for (auto _ : state) {
    auto frame = sdkcore::encodeRosterFrame(1, *snap);
    if (!frame.ok()) return state.SkipWithError(frame.error().Text().c_str());
    size = frame->bytes().size();
    benchmark::DoNotOptimize(frame->bytes().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_RosterFrame)->Unit(benchmark::kMicrosecond);

#ifdef TRELM_BENCH_SIMDJSON
void BM_RosterDecodeAndMapVsSimdjson(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& body = Bytes();
  const simdjson::padded_string padded(body);  // simdjson's input must be padded; not timed
  simdjson::dom::parser parser;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto snap = generated::DecodeAnswerBody<generated::MachineListSnapshot>(body, generated::kApplicationJSON);
    if (!snap.ok()) return state.SkipWithError(snap.error().Text().c_str());
    {
      // Mapped the way the bridge answers: encoded as the answer envelope.
      auto frame = sdkcore::encodeRosterFrame(1, *snap);
      if (!frame.ok()) return state.SkipWithError(frame.error().Text().c_str());
      benchmark::DoNotOptimize(frame->bytes().data());
    }
    const auto t1 = Clock::now();
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) return state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(doc);
    const auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(body.size());
  const double oursRate = bytes / std::chrono::duration<double>(ours).count();
  const double theirsRate = bytes / std::chrono::duration<double>(theirs).count();
  state.counters["decode_map_MBps"] = oursRate / 1e6;
  state.counters["simdjson_dom_MBps"] = theirsRate / 1e6;
  state.counters["ratio"] = oursRate / theirsRate;
}
BENCHMARK(BM_RosterDecodeAndMapVsSimdjson)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
