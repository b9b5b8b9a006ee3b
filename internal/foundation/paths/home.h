// The home-directory rule and the user lookups behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "internal/foundation/envknob/envknob.h"

namespace trelm::foundation::paths {

// A user of the operating system's user database.
struct User {
  std::string Uid;
  std::string Gid;
  std::string Username;
  std::string Name;
  std::string HomeDir;
};

// User lookups by name and by numeric id (as text); nullopt when the user
// is unknown or the lookup fails.
class userLookuper {
 public:
  virtual ~userLookuper() = default;
  virtual std::optional<User> Lookup(const std::string& username) const = 0;
  virtual std::optional<User> LookupId(const std::string& uid) const = 0;
};

// The operating system's user database.
class osUserLookuper final : public userLookuper {
 public:
  std::optional<User> Lookup(const std::string& username) const override;
  std::optional<User> LookupId(const std::string& uid) const override;
};

// What the home-directory rule reads from the system.
struct HomeSources {
  std::function<uint32_t()> effectiveUID;
  envknob::Lookup env;
  const userLookuper* users;
};

// The real process: geteuid, the process environment, osUserLookuper.
HomeSources ProcessHomeSources();

// When the effective user id is 0: the user named by SUDO_USER, else by
// DOAS_USER (neither counts when it is "root"), else the user with the id
// PKEXEC_UID, the first one found with a non-empty home directory. Values
// are taken as they stand. Reads none of them for another user id.
std::optional<User> resolveElevatedUserImpl(const std::function<uint32_t()>& effectiveUID,
                                            const envknob::Lookup& env,
                                            const userLookuper& users);

// The elevated user's home directory, else HOME, else the home directory of
// the effective user id in the user database, else "/tmp".
std::string GetHomeDir(const HomeSources& src);

}  // namespace trelm::foundation::paths
