// Round trip of a small GET through the platform client, against a plain
// libcurl easy handle reused on one thread as the baseline.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "internal/runtime/curl_client.h"
#include "tests/support/stub_daemon.h"

namespace {

using trelm::testing::Reply;
using trelm::testing::StubDaemon;

StubDaemon& Stub() {
  static StubDaemon* stub = [] {
    auto* s = new StubDaemon();
    s->On("GET", "/api/bootstrap", Reply{200, {{"Content-Type", "application/json"}}, std::string(512, 'x'), nullptr, nullptr});
    return s;
  }();
  return *stub;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_BaselineCurlEasy(benchmark::State& state) {
  const std::string url = Stub().base_url() + "/api/bootstrap";
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
  for (auto _ : state) {
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("request failed");
  }
  curl_easy_cleanup(easy);
}
BENCHMARK(BM_BaselineCurlEasy)->UseRealTime();

void BM_CurlClient(benchmark::State& state) {
  static const auto client = trelm::rt::NewCurlClient({});
  const trelm::rt::Request req{"GET", Stub().base_url() + "/api/bootstrap", {}, {}, false};
  for (auto _ : state) {
    auto resp = client->Do(trelm::rt::Context::Background(), req);
    if (!resp.ok() || !trelm::rt::ReadAll(*resp->body).ok()) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_CurlClient)->UseRealTime()->Threads(1)->Threads(16);

}  // namespace

BENCHMARK_MAIN();
