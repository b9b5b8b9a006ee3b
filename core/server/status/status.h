// The daemon's status file "server.status" in the run directory: written by
// the daemon, only read here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "internal/runtime/result.h"

namespace trelm::status {

// One JSON object; unknown keys are ignored and missing keys leave their
// field empty, zero or absent.
struct Status {
  std::string InstanceID;              // "instance_id"
  bool Running = false;                // "running"
  std::string Engine;                  // "engine"
  std::string EngineError;             // "engine_error"
  std::string Mode;                    // "mode"
  std::string BindAddress;             // "bind_address": the relay's gRPC listen address
  std::string HTTPBind;                // "http_bind": its REST listen address
  std::string PublicURL;               // "public_url"
  std::string PublicRefusal;           // "public_refusal"
  std::string StorageRefusal;          // "storage_refusal"
  std::optional<bool> RemoteSignIn;    // "remote_sign_in"
  int64_t ConnectedAgents = 0;         // "connected_agents"
  std::string SPKIPinHex;              // "spki_pin_hex"
  int64_t PID = 0;                     // "pid"
  std::string Version;                 // "version"
  int64_t StartedAtUnix = 0;           // "started_at_unix"
  int64_t UpdatedAtUnix = 0;           // "updated_at_unix"
};

// The status in `dir`/"server.status": none (and no error) when the file does
// not exist; "status: read: <cause>" or "status: unmarshal: <cause>" when it
// cannot be read or decoded.
rt::Result<std::optional<Status>> Read(const std::string& dir);

// Whether the status was updated at most 90 seconds before `now`. A time in
// the future counts as fresh; no status, or no update time, does not.
bool Fresh(const std::optional<Status>& s,
           std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace trelm::status
