// Reading a config.yaml of many keys through the layered reader (parse,
// key folding, every key's value by the layers), in keys per second: the rate
// stays of one order from a thousand keys to 65,536, since keys are looked up
// by an index (a linear lookup made the largest file take about a minute).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "internal/lifecycle/config/layered_reader.h"

namespace {

using namespace trelm;

void ReadManyKeys(benchmark::State& state) {
  char dir[] = "/tmp/trelm-bench-config-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string file = std::string(dir) + "/config.yaml";
  {
    std::ofstream out(file);
    out << "group:\n";
    for (int64_t i = 0; i < state.range(0); ++i) out << "  Key" << i << ": v\n";
  }
  const foundation::envknob::Lookup noEnv = [](const std::string&) -> std::optional<std::string> {
    return std::nullopt;
  };
  for (auto _ : state) {
    config::LayeredReader reader(file, "TRELM", noEnv);
    if (reader.ReadInConfig()) state.SkipWithError("read");
    benchmark::DoNotOptimize(reader.AllSettings());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::remove(file.c_str());
  ::rmdir(dir);
}
BENCHMARK(ReadManyKeys)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
