#include "core/server/status/status.h"

#include <cerrno>

#include "internal/runtime/files.h"
#include "internal/runtime/filepath.h"
#include "internal/runtime/json_record.h"
#include "internal/runtime/oserror.h"

namespace trelm::status {
namespace {

constexpr auto kFreshWindow = std::chrono::seconds(90);

using rt::json::ReadField;
using rt::json::Reader;

rt::Result<Status> decode(std::string_view data) {
  Status s;
  rt::Error err = rt::json::DecodeRecord(data, "Status", [&s](Reader& in, std::string_view key,
                                                               bool& handled) -> rt::Error {
    if (key == "instance_id") return ReadField(in, s.InstanceID);
    if (key == "running") return ReadField(in, s.Running);
    if (key == "engine") return ReadField(in, s.Engine);
    if (key == "engine_error") return ReadField(in, s.EngineError);
    if (key == "mode") return ReadField(in, s.Mode);
    if (key == "bind_address") return ReadField(in, s.BindAddress);
    if (key == "http_bind") return ReadField(in, s.HTTPBind);
    if (key == "public_url") return ReadField(in, s.PublicURL);
    if (key == "public_refusal") return ReadField(in, s.PublicRefusal);
    if (key == "storage_refusal") return ReadField(in, s.StorageRefusal);
    if (key == "remote_sign_in") return ReadField(in, s.RemoteSignIn);
    if (key == "connected_agents") return ReadField(in, s.ConnectedAgents);
    if (key == "spki_pin_hex") return ReadField(in, s.SPKIPinHex);
    if (key == "pid") return ReadField(in, s.PID);
    if (key == "version") return ReadField(in, s.Version);
    if (key == "started_at_unix") return ReadField(in, s.StartedAtUnix);
    if (key == "updated_at_unix") return ReadField(in, s.UpdatedAtUnix);
    handled = false;
    return {};
  });
  if (err) return err;
  return s;
}

}  // namespace

rt::Result<std::optional<Status>> Read(const std::string& dir) {
  auto data = rt::ReadFile(rt::JoinPath({dir, "server.status"}), rt::kMaxSmallFileSize);
  if (!data.ok()) {
    if (rt::ErrnoOf(data.error()) == ENOENT) return std::optional<Status>();
    return rt::Wrap("status: read", data.error());
  }
  auto s = decode(*data);
  if (!s.ok()) return rt::Wrap("status: unmarshal", s.error());
  return std::optional<Status>(std::move(*s));
}

bool Fresh(const std::optional<Status>& s, std::chrono::system_clock::time_point now) {
  if (!s || s->UpdatedAtUnix == 0) return false;
  // In nanoseconds on 128 bits: any 64-bit Unix time is compared without overflow.
  const __int128 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const __int128 updatedNs = static_cast<__int128>(s->UpdatedAtUnix) * 1'000'000'000;
  return nowNs - updatedNs <= std::chrono::nanoseconds(kFreshWindow).count();
}

}  // namespace trelm::status
