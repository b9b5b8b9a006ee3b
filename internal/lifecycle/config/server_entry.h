// Per-server entries: one YAML file servers/<slug>.yaml in the per-user
// configuration directory for each server this installation knows. Other
// programs write them; this one only reads them.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "internal/runtime/error.h"
#include "internal/runtime/result.h"

namespace trelm::config {

using Timestamp = std::chrono::sys_time<std::chrono::nanoseconds>;

// What kind of server an entry names: "lan", "managed" or "own_domain".
class ServerKind {
 public:
  ServerKind() = default;
  ServerKind(std::string v) : v_(std::move(v)) {}  // NOLINT: a kind is its text
  const std::string& str() const { return v_; }
  // Exactly one of the three kinds (compared exactly).
  bool Valid() const;
  friend bool operator==(const ServerKind&, const ServerKind&) = default;

 private:
  std::string v_;
};
inline const ServerKind kServerKindLAN{"lan"};
inline const ServerKind kServerKindManaged{"managed"};
inline const ServerKind kServerKindOwnDomain{"own_domain"};

struct AuthEntry {
  std::string AccessToken;
  std::string RefreshToken;
  std::optional<Timestamp> ExpiresAt;
  std::string UserID;
  std::string UserEmail;
  std::string WorkspaceID;
  std::string WorkspaceName;
  bool HasToken = false;

  bool HasStoredToken() const {
    return HasToken || !AccessToken.empty() || !UserEmail.empty();
  }
  bool HasIdentityToFold() const {
    return !UserID.empty() || !UserEmail.empty() || !WorkspaceID.empty() ||
           !WorkspaceName.empty() || ExpiresAt.has_value();
  }
};

struct ServerEntry {
  std::string URL;
  std::string GRPCURL;
  bool TLS = false;
  ServerKind Kind;
  std::string DisplayName;
  AuthEntry Auth;
  std::optional<Timestamp> LastLogin;
  bool AllowAnonymous = false;
  std::string SPKIPin;
  std::string MachinePin;

  bool RequiresAuth() const { return !AllowAnonymous; }
  // The stored kind when valid, else the kind derived from the URL.
  ServerKind EffectiveKind() const;
};

// "server entry not found": the slug is valid but has no file.
const rt::Error& ErrServerEntryNotFound();

// Checks a slug: not empty, no path separator, not starting with ".", only
// a-z 0-9 . - _.
rt::Error validateSlug(std::string_view slug);

// Reads servers/<slug>.yaml from the per-user configuration directory. The
// slug is checked first, so no other file can be named through it.
rt::Result<ServerEntry> LoadServerEntry(std::string_view slug);

// In memory only: plain HTTP to a public host on a relay port becomes HTTPS
// on the default port. Returns the repaired copy, or nothing when the entry
// needs no repair.
std::optional<ServerEntry> repairPublicPlaintextEntry(const ServerEntry& entry);

ServerKind DeriveServerKind(std::string_view url);
std::string hostFromServerURL(std::string_view url);
bool isIPLiteral(std::string_view host);

}  // namespace trelm::config
