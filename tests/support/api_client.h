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

// The case named `name` in `ops` (a test failure, and the first case, when
// there is none).
const OperationCase& FindOperation(const std::vector<OperationCase>& ops, std::string_view name);

// Calls each labelled case on a stub daemon that answers 418 and checks what
// arrives: method, raw target, exact body and exactly the headers Host,
// Authorization (for a bearer operation), Content-Type and Content-Length
// with a body, Content-Length 0 for a POST without; which operation name the
// credential source is asked for; the span's name and attributes, its
// "url.template" given by `url_template`.
void ExpectRequests(const std::vector<std::pair<std::string, OperationCase>>& cases,
                    const std::function<std::string(const OperationCase&)>& url_template);

// Reads `json` into a fresh T and writes it back: "error: <text>" or the JSON.
template <class T>
std::string RoundTrip(std::string_view json) {
  T v{};
  if (rt::Error e = v.UnmarshalJSON(json)) return "error: " + e.Text();
  return v.MarshalJSON();
}

// One answer of the stub daemon and what an operation must make of it.
struct ResultRow {
  std::string op;
  int status;
  std::string content_type;  // none when empty
  std::string body;
  std::string want;  // Describe of the result
};

inline constexpr char kJSON[] = "application/json";
inline constexpr char kProblemJSON[] = "application/problem+json";

// A problem body holding a title and `status`, and how a record writes it back.
std::string ProblemBody(int status);
std::string ProblemOut(int status);
// The reason phrase of a status in UpperCamel, as in per-status type names
// ("UnprocessableEntity" for 422).
std::string ReasonWord(int status);
// A documented error status: its own record type.
ResultRow Declared(std::string op, int status, std::string type);
// An undocumented status of an operation with a default answer.
ResultRow Default(std::string op, int status);
// An undocumented status of an operation without a default answer.
ResultRow Unexpected(std::string op, int status);

// Answers each row's operation (looked up by `named`) with the row's answer
// and checks the result; a documented status or a default answer is no error
// for telemetry either, a failure marks the span at "DecodeResponse" and
// counts once.
void ExpectResults(const std::vector<ResultRow>& rows,
                   const std::function<const OperationCase&(std::string_view)>& named);

// Describe of the operation `m` called with `args` after the context.
template <class Res, class... P, class... A>
std::function<std::string(const Client&, const rt::Context&)> Call(rt::Result<Res> (Client::*m)(const rt::Context&,
                                                                                                P...) const,
                                                                   A... args) {
  return [m, args...](const Client& c, const rt::Context& ctx) { return Describe((c.*m)(ctx, args...)); };
}

}  // namespace trelm::generated::apitest
