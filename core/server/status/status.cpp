#include "core/server/status/status.h"

#include <cerrno>

#include "internal/runtime/files.h"
#include "internal/runtime/filepath.h"
#include "internal/runtime/json.h"
#include "internal/runtime/oserror.h"

namespace trelm::status {
namespace {

constexpr auto kFreshWindow = std::chrono::seconds(90);

using rt::json::Reader;
using rt::json::Type;

// Lenient fields: JSON null leaves the zero value.
rt::Error readText(Reader& r, std::string& out) {
  if (r.Next() == Type::Null) return r.Null();
  auto v = r.Str();
  if (!v.ok()) return v.error();
  out = std::move(*v);
  return {};
}

rt::Error readInt(Reader& r, int64_t& out) {
  if (r.Next() == Type::Null) return r.Null();
  auto v = r.Int64();
  if (!v.ok()) return v.error();
  out = *v;
  return {};
}

rt::Error readBool(Reader& r, bool& out) {
  if (r.Next() == Type::Null) return r.Null();
  auto v = r.Bool();
  if (!v.ok()) return v.error();
  out = *v;
  return {};
}

rt::Error readOptBool(Reader& r, std::optional<bool>& out) {
  if (r.Next() == Type::Null) {
    out.reset();
    return r.Null();
  }
  bool v = false;
  if (rt::Error e = readBool(r, v)) return e;
  out = v;
  return {};
}

rt::Result<Status> decode(std::string_view data) {
  Status s;
  Reader r(data);
  rt::Error err = r.Obj([&](Reader& in, std::string_view key) -> rt::Error {
    if (key == "instance_id") return readText(in, s.InstanceID);
    if (key == "running") return readBool(in, s.Running);
    if (key == "engine") return readText(in, s.Engine);
    if (key == "engine_error") return readText(in, s.EngineError);
    if (key == "mode") return readText(in, s.Mode);
    if (key == "bind_address") return readText(in, s.BindAddress);
    if (key == "http_bind") return readText(in, s.HTTPBind);
    if (key == "public_url") return readText(in, s.PublicURL);
    if (key == "public_refusal") return readText(in, s.PublicRefusal);
    if (key == "storage_refusal") return readText(in, s.StorageRefusal);
    if (key == "remote_sign_in") return readOptBool(in, s.RemoteSignIn);
    if (key == "connected_agents") return readInt(in, s.ConnectedAgents);
    if (key == "spki_pin_hex") return readText(in, s.SPKIPinHex);
    if (key == "pid") return readInt(in, s.PID);
    if (key == "version") return readText(in, s.Version);
    if (key == "started_at_unix") return readInt(in, s.StartedAtUnix);
    if (key == "updated_at_unix") return readInt(in, s.UpdatedAtUnix);
    return in.Skip();
  });
  if (err) return err;
  if (!r.AtEnd()) return rt::Error::New("invalid data after top-level value at offset " +
                                        std::to_string(r.Offset()));
  return s;
}

}  // namespace

rt::Result<std::optional<Status>> Read(const std::string& dir) {
  auto data = rt::ReadFile(rt::JoinPath({dir, "server.status"}));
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
