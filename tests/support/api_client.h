// What the tests of every API area share: a client that talks to a stub
// daemon over real HTTP, a credential source that records who asked, one
// entry per operation (how to call it and the request it must send), and a
// one-line description of any result.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

#include "internal/runtime/context.h"
#include "pkg/api/generated/client.gen.h"
#include "pkg/api/generated/core.gen.h"
#include "pkg/api/runtime/problem.h"
#include "support/stub_daemon.h"

namespace trelm::generated::apitest {

// Hands out one token and records the operation names it was asked for.
class RecordingSource final : public SecuritySource {
 public:
  explicit RecordingSource(rt::Result<generated::BearerAuth> answer) : answer_(std::move(answer)) {}
  rt::Result<generated::BearerAuth> BearerAuth(const rt::Context&, std::string_view op) override;
  std::vector<std::string> asked() const;

 private:
  rt::Result<generated::BearerAuth> answer_;
  mutable std::mutex mu_;
  std::vector<std::string> asked_;
};

// A source handing out the token "tok-S3CRET".
std::shared_ptr<RecordingSource> TokenSource();

// A stub daemon and a client on it, sending through the platform HTTP client.
struct StubClient {
  explicit StubClient(std::shared_ptr<RecordingSource> src = TokenSource());
  // Another client on the same stub and HTTP client (it takes the telemetry
  // providers installed at the time of the call).
  Client NewClientOnStub() const;

  testing::StubDaemon stub;
  std::shared_ptr<rt::Doer> doer;
  std::shared_ptr<RecordingSource> source;
  std::optional<Client> client;
};

// Makes `stub` answer every request with the reply last given to Set; tests
// change it between calls while the stub serves from its own threads.
class SettableReply {
 public:
  explicit SettableReply(testing::StubDaemon& stub);
  void Set(testing::Reply reply);

 private:
  struct State {
    std::mutex mu;
    testing::Reply reply;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A context with a generous deadline, so that a fault fails the test instead
// of hanging it.
rt::Context Bounded();

template <class T>
std::string TypeName() {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status), std::free);
  std::string name = d ? d.get() : typeid(T).name();
  constexpr std::string_view ns = "trelm::generated::";
  return name.rfind(ns, 0) == 0 ? name.substr(ns.size()) : name;
}

// "error: <text>", or the variant's type name followed by its JSON (the
// status first for ErrorModelStatusCode; nothing for a record without fields).
template <class Res>
std::string Describe(const rt::Result<Res>& r) {
  if (!r.ok()) return "error: " + r.error().Text();
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        std::string out = TypeName<T>();
        if constexpr (std::is_same_v<T, ErrorModelStatusCode>) {
          out += " " + std::to_string(v.StatusCode) + " " + v.Response.MarshalJSON();
        } else if constexpr (requires { v.MarshalJSON(); }) {
          out += " " + v.MarshalJSON();
        }
        return out;
      },
      *r);
}

// One operation: how to call it with the request values below, and what must
// arrive at the daemon.
struct OperationCase {
  std::string name;
  std::string id;  // "oas.operation"
  std::string method;
  std::string target;
  bool bearer = false;
  std::optional<std::string> body;                                     // exact bytes; none for a request without body
  std::function<std::string(const Client&, const rt::Context&)> call;  // Describe of the result
};

}  // namespace trelm::generated::apitest
