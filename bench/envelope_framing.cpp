// Envelope framing against the bare protobuf encoding of the same envelopes:
// the ratio of each pair is what the framing layer costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/runtime/io.h"
#include "internal/sdkcore/framing.h"

namespace {

using namespace trelm;

// A roster answer of `machines` items, the bridge's largest usual envelope.
corev2::Envelope Roster(int machines) {
  corev2::Envelope env;
  env.set_id(1);
  env.set_kind(corev2::Envelope::KIND_RESPONSE);
  auto* roster = env.mutable_machine_roster_snapshot();
  roster->set_epoch("epoch-1");
  for (int i = 0; i < machines; ++i) {
    auto* m = roster->add_machines();
    m->set_machine_id("machine-" + std::to_string(i));
    m->set_display_name("Machine " + std::to_string(i));
    m->set_connected(true);
    m->set_os("darwin");
    m->set_cpu_percent(12.5f);
    m->set_memory_total_bytes(int64_t{1} << 34);
  }
  return env;
}

class MemReader final : public rt::Reader {
 public:
  explicit MemReader(const std::string& data) : data_(data) {}
  rt::Result<size_t> Read(char* buf, size_t n) override {
    size_t take = std::min(n, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return take;
  }

 private:
  const std::string& data_;
  size_t pos_ = 0;
};

class NullWriter final : public rt::Writer {
 public:
  rt::Error Write(std::string_view data) override {
    benchmark::DoNotOptimize(data.data());
    return {};
  }
};

constexpr int kEnvelopes = 100;

void BM_ReadFramed(benchmark::State& state) {
  std::string stream;
  struct Collect final : rt::Writer {
    std::string& out;
    explicit Collect(std::string& o) : out(o) {}
    rt::Error Write(std::string_view d) override {
      out.append(d);
      return {};
    }
  } collect(stream);
  const corev2::Envelope env = Roster(static_cast<int>(state.range(0)));
  for (int i = 0; i < kEnvelopes; ++i) (void)sdkcore::writeEnvelope(collect, env);
  for (auto _ : state) {
    MemReader src(stream);
    rt::BufReader in(src);
    corev2::Envelope out;
    while (true) {
      auto more = sdkcore::readEnvelope(in, out);
      if (!more.ok() || !*more) break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.size());
}
BENCHMARK(BM_ReadFramed)->Arg(1)->Arg(200);

// Baseline: parsing the same bodies straight from memory.
void BM_ParseOnly(benchmark::State& state) {
  const std::string body = Roster(static_cast<int>(state.range(0))).SerializeAsString();
  for (auto _ : state) {
    corev2::Envelope out;
    for (int i = 0; i < kEnvelopes; ++i) out.ParseFromString(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size() * kEnvelopes);
}
BENCHMARK(BM_ParseOnly)->Arg(1)->Arg(200);

void BM_WriteFramed(benchmark::State& state) {
  NullWriter out;
  const corev2::Envelope env = Roster(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < kEnvelopes; ++i) (void)sdkcore::writeEnvelope(out, env);
  }
}
BENCHMARK(BM_WriteFramed)->Arg(1)->Arg(200);

// Baseline: encoding the same envelope.
void BM_SerializeOnly(benchmark::State& state) {
  const corev2::Envelope env = Roster(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < kEnvelopes; ++i) benchmark::DoNotOptimize(env.SerializeAsString());
  }
}
BENCHMARK(BM_SerializeOnly)->Arg(1)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
