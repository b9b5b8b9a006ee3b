#include "support/bridge.h"

#include "support/envelopes.h"

namespace trelm::testing {

Bridge::Bridge(const Env& env, StdioMode mode) {
  Env full = InheritEnv({"PATH"});
  full["HOME"] = home_.str();
  for (const auto& [k, v] : env) full[k] = v;
  proc_ = std::make_unique<Process>(TRELM_CORE_BINARY, std::vector<std::string>{}, full, mode);
}

bool Bridge::Send(const corev2::Envelope& env) { return proc_->Write(Frame(env.SerializeAsString())); }

std::optional<corev2::Envelope> Bridge::Next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(1), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       deadline - std::chrono::steady_clock::now()));
  };
  uint64_t len = 0;
  for (int shift = 0;; shift += 7) {
    std::string b = proc_->ReadStdout(1, left());
    if (b.empty() || shift > 63) return std::nullopt;
    const auto byte = static_cast<unsigned char>(b[0]);
    len |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) break;
  }
  std::string body = proc_->ReadStdout(len, left());
  corev2::Envelope env;
  if (body.size() != len || !env.ParseFromString(body)) return std::nullopt;
  return env;
}

std::optional<int> Bridge::Finish() {
  proc_->CloseStdin();
  return proc_->Wait(kWait);
}

Env StubEnv(const StubDaemon& stub, const std::string& token) {
  return {{"TRELM_BASE_URL", stub.base_url()}, {"TRELM_TOKEN", token}};
}

corev2::Envelope BootstrapRequest(uint64_t id) {
  corev2::Envelope env = RequestEnvelope(id);
  env.mutable_system_bootstrap_req();
  return env;
}

corev2::Envelope MachinesRequest(uint64_t id) {
  corev2::Envelope env = RequestEnvelope(id);
  env.mutable_list_machines_req();
  return env;
}

corev2::Envelope MessagesRequest(uint64_t id, const std::string& machine) {
  corev2::Envelope env = RequestEnvelope(id);
  env.mutable_list_machine_messages_req()->set_machine_id(machine);
  return env;
}

corev2::Envelope AskRequest(uint64_t id, const std::string& machine, const std::string& prompt) {
  corev2::Envelope env = RequestEnvelope(id);
  env.mutable_ask_machine_req()->set_machine_id(machine);
  env.mutable_ask_machine_req()->set_prompt(prompt);
  return env;
}

Reply JSONReply(int status, std::string body) {
  return Reply{status, {{"Content-Type", "application/json"}}, std::move(body), nullptr, nullptr};
}

Reply SSEReply(std::string body) {
  return Reply{200, {{"Content-Type", "text/event-stream"}}, std::move(body), nullptr, nullptr};
}

std::string ErrorLine(const corev2::Envelope& env) {
  if (env.kind() != corev2::Envelope::KIND_ERROR || !env.has_error()) return "not an error: " + env.ShortDebugString();
  const auto& e = env.error();
  return corev2::ErrorCode_Name(e.code()) + " " + e.message() + " " +
         (e.has_http_status() ? std::to_string(e.http_status()) : "-") + (e.retryable() ? " retryable" : "");
}

std::map<uint64_t, std::string> ErrorLinesById(Bridge& b, int count) {
  std::map<uint64_t, std::string> got;
  for (int i = 0; i < count; ++i) {
    auto env = b.Next();
    if (!env) break;
    got[env->id()] = ErrorLine(*env);
  }
  return got;
}

}  // namespace trelm::testing
