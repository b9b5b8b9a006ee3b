#include "internal/foundation/paths/home.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <vector>

namespace trelm::foundation::paths {
namespace {

template <class Call>
std::optional<User> passwdEntry(Call call) {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 1024);
  passwd pw{};
  passwd* found = nullptr;
  for (;;) {
    const int rc = call(&pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return std::nullopt;
    break;
  }
  User u;
  u.Uid = std::to_string(pw.pw_uid);
  u.Gid = std::to_string(pw.pw_gid);
  u.Username = pw.pw_name ? pw.pw_name : "";
  // The GECOS field's first comma-separated part is the full name.
  std::string gecos = pw.pw_gecos ? pw.pw_gecos : "";
  u.Name = gecos.substr(0, gecos.find(','));
  u.HomeDir = pw.pw_dir ? pw.pw_dir : "";
  return u;
}

bool hasHome(const std::optional<User>& u) { return u && !u->HomeDir.empty(); }

}  // namespace

std::optional<User> osUserLookuper::Lookup(const std::string& username) const {
  if (username.find('\0') != std::string::npos) return std::nullopt;
  return passwdEntry([&](passwd* pw, char* buf, size_t len, passwd** out) {
    return ::getpwnam_r(username.c_str(), pw, buf, len, out);
  });
}

std::optional<User> osUserLookuper::LookupId(const std::string& uid) const {
  uid_t id = 0;
  auto [end, ec] = std::from_chars(uid.data(), uid.data() + uid.size(), id);
  if (uid.empty() || ec != std::errc() || end != uid.data() + uid.size()) return std::nullopt;
  return passwdEntry([&](passwd* pw, char* buf, size_t len, passwd** out) {
    return ::getpwuid_r(id, pw, buf, len, out);
  });
}

HomeSources ProcessHomeSources() {
  static const osUserLookuper users;
  return HomeSources{[] { return static_cast<uint32_t>(::geteuid()); }, envknob::ProcessEnv,
                     &users};
}

std::optional<User> resolveElevatedUserImpl(const std::function<uint32_t()>& effectiveUID,
                                            const envknob::Lookup& env,
                                            const userLookuper& users) {
  if (effectiveUID() != 0) return std::nullopt;
  for (const char* var : {"SUDO_USER", "DOAS_USER"}) {
    auto name = env(var);
    if (!name || name->empty() || *name == "root") continue;
    if (auto u = users.Lookup(*name); hasHome(u)) return u;
  }
  if (auto uid = env("PKEXEC_UID"); uid && !uid->empty()) {
    if (auto u = users.LookupId(*uid); hasHome(u)) return u;
  }
  return std::nullopt;
}

std::string GetHomeDir(const HomeSources& src) {
  if (auto u = resolveElevatedUserImpl(src.effectiveUID, src.env, *src.users)) return u->HomeDir;
  if (auto home = src.env("HOME"); home && !home->empty()) return *home;
  // Per-user files must not land in a world-writable directory when the
  // user's home can still be known.
  if (auto u = src.users->LookupId(std::to_string(src.effectiveUID())); hasHome(u)) {
    return u->HomeDir;
  }
  return "/tmp";
}

}  // namespace trelm::foundation::paths
