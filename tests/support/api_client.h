// What the tests of every API area share: a client that talks to a stub
// daemon over real HTTP, a credential source that records who asked, one
// entry per operation (how to call it and the request it must send), and a
// one-line description of any result.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <map>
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

// Reads `json` into a fresh T and writes it back: "error: <text>" or the JSON.
template <class T>
std::string RoundTrip(std::string_view json) {
  T v{};
  if (rt::Error e = v.UnmarshalJSON(json)) return "error: " + e.Text();
  return v.MarshalJSON();
}

// Reads `json` into a fresh T, checks it when T has rules and writes it back:
// "error: <text>" when reading fails, the validation error's text, or the
// JSON written back.
template <class T>
std::string Read(std::string_view json) {
  T v{};
  if (rt::Error e = v.UnmarshalJSON(json)) return "error: " + e.Text();
  if constexpr (requires { v.Validate(); }) {
    if (rt::Error e = v.Validate()) return e.Text();
  }
  return v.MarshalJSON();
}

// One record read by `run` (Read<T>) from `json`, and what it must give.
struct ReadCase {
  const char* name;
  std::string (*run)(std::string_view);
  std::string json, want;
};
void ExpectReads(const std::vector<ReadCase>& cases);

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
  // Headers the request carries besides Host, Authorization and those of its body.
  std::multimap<std::string, std::string> headers = {};
  std::string url_template = {};  // "url.template" of its span; see ExpectEveryRequest when empty
};

const OperationCase& Named(const std::vector<OperationCase>& ops, std::string_view name);

// The call of operation `m` with the arguments after the context fixed.
template <class Res, class... Args>
std::function<std::string(const Client&, const rt::Context&)> Call(rt::Result<Res> (Client::*m)(const rt::Context&,
                                                                                                Args...) const,
                                                                   std::decay_t<Args>... args) {
  return [m, ... args = std::move(args)](const Client& c, const rt::Context& ctx) {
    return Describe((c.*m)(ctx, args...));
  };
}

// Calls every operation once against a stub daemon and checks what arrived:
// method, raw target, exact body, the headers (Host, the bearer header when
// the operation has a credential, Content-Type and Content-Length exactly
// when a body is sent, the case's own `headers`), the operation name handed
// to the credential source, and the span's name and attributes. An
// operation's "url.template" is its case's `url_template`, else what
// `url_template` gives for it, else its target up to the query.
void ExpectEveryRequest(const std::vector<OperationCase>& ops,
                        const std::function<std::string(const OperationCase&)>& url_template = {});

// One answer of the stub daemon and what the operation `op` must make of it.
struct ResultRow {
  std::string op;
  int status;
  std::string content_type;  // none when empty
  std::string body;
  std::string want;  // Describe of the result
};

inline constexpr char kJSON[] = "application/json";
inline constexpr char kProblemJSON[] = "application/problem+json";
// How a result reads when its application/json body does not decode.
inline constexpr char kDecodeJSON[] = "error: decode response: decode application/json: ";

// A problem-details body with a title and `status`, and how it is written back.
std::string ProblemBody(int status);
std::string ProblemOut(int status);
// A declared error status: its own record `type`.
ResultRow Declared(std::string op, int status, std::string type);
// An undeclared status of an operation with a default answer.
ResultRow Default(std::string op, int status);
// An undeclared status of an operation without a default answer, whatever
// its body (none for 204, which a server may not send with one).
ResultRow Unexpected(std::string op, int status, std::string content_type = kProblemJSON);

// Statuses per operation.
using StatusTable = std::vector<std::pair<std::string, std::vector<int>>>;
// Appends a Declared row for each operation and status, its record type named
// after the operation and the status's reason phrase ("MachineDeleteNotFound").
void AddDeclared(std::vector<ResultRow>& rows, const StatusTable& declared);
// For operations without a default answer, given the statuses each declares
// with its success status first: appends a Declared row for each declared
// error status and an Unexpected row for each common status, success-like
// ones included, that the operation does not declare.
void AddStatusTable(std::vector<ResultRow>& rows, const StatusTable& declared);

// Runs each row against one stub daemon: the result must read `want`, and the
// operation's one span fails (at "DecodeResponse", counted as an error)
// exactly when the result is an error: a declared status or a default answer
// is a result.
void ExpectResults(const std::vector<OperationCase>& ops, const std::vector<ResultRow>& rows);

// Answers every operation fails on: a success in HTML, a malformed success,
// an undeclared status in HTML, a refusal with an unknown code and a
// malformed problem.
const std::vector<testing::Reply>& FailingAnswers();

// Calls every operation on each failing answer and on a daemon that is gone:
// no result text, span error, status or attribute, or log event may hold
// `mark`, which every secret of the operations' requests holds.
void ExpectSecretsKept(const std::vector<OperationCase>& ops, const std::vector<testing::Reply>& failures,
                       std::string_view mark);

}  // namespace trelm::generated::apitest
