// Decoding throughput of the JSON reader: typed reads of a large roster-like
// document against a plain validating Skip() of the same bytes in the same
// run. Both report bytes per second; their ratio is the cost of the typed
// decode over the bare parse.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/runtime/json.h"

namespace {

using trelm::rt::Error;
using trelm::rt::json::Reader;
using trelm::rt::json::Writer;

struct Item {
  std::string id;
  std::string name;
  std::string os;
  bool online = false;
  int64_t uptime = 0;
  float cpu = 0;
  double load = 0;
  std::vector<std::string> tags;
};

// About 5 MB: 10,000 items with texts, numbers, a list and one escape each.
std::string Document() {
  Writer w;
  w.ObjStart();
  w.Field("items");
  w.ArrStart();
  for (int i = 0; i < 10000; ++i) {
    w.ObjStart();
    w.Field("cpu_percent");
    w.Float32(static_cast<float>(i % 100) + 0.25f);
    w.Field("display_name");
    w.Str("machine \"" + std::to_string(i) + "\" in the lab with a longer display name");
    w.Field("load");
    w.Float64(i / 7.0);
    w.Field("machine_id");
    w.Str("m-" + std::to_string(1000000 + i) + "-0123456789abcdef0123456789abcdef");
    w.Field("online");
    w.Bool(i % 2 == 0);
    w.Field("os");
    w.Str("linux");
    w.Field("tags");
    w.ArrStart();
    for (int t = 0; t < 4; ++t) w.Str("tag-" + std::to_string(t) + "-somewhat-long-value");
    w.ArrEnd();
    w.Field("unread");
    w.Int(i * 3);
    w.Field("uptime_seconds");
    w.Int(int64_t{1} << 40 | i);
    w.Field("version");
    w.Str("1.42.0-rc.1+build.0123456789");
    w.ObjEnd();
  }
  w.ArrEnd();
  w.ObjEnd();
  return w.Take();
}

const std::string& Doc() {
  static const std::string doc = Document();
  return doc;
}

Error ReadItem(Reader& r, Item& it) {
  return r.Obj([&](Reader& rr, std::string_view key) -> Error {
    if (key == "cpu_percent") {
      auto v = rr.Float32();
      it.cpu = v.ok() ? *v : 0;
      return v.error();
    }
    if (key == "display_name") return rr.StrInto(it.name);
    if (key == "load") {
      auto v = rr.Float64();
      it.load = v.ok() ? *v : 0;
      return v.error();
    }
    if (key == "machine_id") return rr.StrInto(it.id);
    if (key == "online") {
      auto v = rr.Bool();
      it.online = v.ok() && *v;
      return v.error();
    }
    if (key == "os") return rr.StrInto(it.os);
    if (key == "tags") {
      it.tags.clear();
      return rr.Arr([&](Reader& ar) -> Error { return ar.StrInto(it.tags.emplace_back()); });
    }
    if (key == "unread" || key == "uptime_seconds") {
      auto v = rr.Int64();
      it.uptime = v.ok() ? *v : 0;
      return v.error();
    }
    return rr.Skip();
  });
}

void BM_TypedDecode(benchmark::State& state) {
  const std::string& doc = Doc();
  for (auto _ : state) {
    std::vector<Item> items;
    Reader r(doc);
    Error e = r.Obj([&](Reader& rr, std::string_view) -> Error {
      return rr.Arr([&](Reader& ar) { return ReadItem(ar, items.emplace_back()); });
    });
    if (e) state.SkipWithError(e.Text().c_str());
    benchmark::DoNotOptimize(items.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_TypedDecode)->Unit(benchmark::kMillisecond);

void BM_Skip(benchmark::State& state) {
  const std::string& doc = Doc();
  for (auto _ : state) {
    Reader r(doc);
    if (Error e = r.Skip()) state.SkipWithError(e.Text().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_Skip)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Document());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Doc().size()));
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
