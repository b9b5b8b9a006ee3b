#include "internal/lifecycle/migrate/log.h"
#include "internal/lifecycle/migrate/wipe.h"
#include "internal/runtime/json.h"

namespace trelm::migrate {
namespace {

struct machinePasswordIndex {
  std::vector<std::string> ids;
  std::vector<std::string> hosts;
};

// Decodes what it can: a list element of another type counts as an empty
// text, a member of another type stays empty, and the first such problem is
// reported. Text that is not JSON at all decodes nothing.
rt::Error decodeIndex(std::string_view text, machinePasswordIndex& out) {
  {
    rt::json::Reader check(text);
    if (rt::Error e = check.Skip()) return e;
    if (!check.AtEnd()) return rt::Error::New("invalid data after top-level value");
  }
  rt::Error firstProblem;
  auto note = [&](rt::Error e) {
    if (!firstProblem) firstProblem = std::move(e);
  };
  rt::json::Reader r(text);
  if (r.Next() != rt::json::Type::Object) {
    if (r.Next() != rt::json::Type::Null) note(rt::Error::New("index is not an object"));
    return firstProblem;
  }
  rt::Error err = r.Obj([&](rt::json::Reader& in, std::string_view key) -> rt::Error {
    std::vector<std::string>* list = key == "ids" ? &out.ids : key == "hosts" ? &out.hosts : nullptr;
    if (list == nullptr || in.Next() == rt::json::Type::Null) return in.Skip();
    if (in.Next() != rt::json::Type::Array) {
      note(rt::Error::New(std::string(key) + " is not a list"));
      return in.Skip();
    }
    return in.Arr([&](rt::json::Reader& el) -> rt::Error {
      if (el.Next() == rt::json::Type::String) {
        auto v = el.Str();
        if (!v.ok()) return v.error();
        list->push_back(std::move(*v));
        return {};
      }
      if (el.Next() != rt::json::Type::Null) note(rt::Error::New(std::string(key) + " holds a non-text element"));
      list->emplace_back();
      return el.Skip();
    });
  });
  return err ? err : firstProblem;
}

}  // namespace

void clearKeychain(const WipeEnv& env) {
  auto opened = env.openSecrets("trelm");
  if (!opened.ok()) {
    wipeLog().Warn().Err(opened.error()).Msg("open secret store for keychain clear (best-effort)");
    return;
  }
  secretstore::Store& store = **opened;
  for (const char* key : {"token_prod", "token_dev"}) {
    if (rt::Error e = store.Delete(key)) {
      wipeLog().Warn().Err(e).Str("key", key).Msg("clear keychain token (best-effort)");
    }
  }
  auto index = store.Get("machinepw:index");
  if (!index.ok()) return;
  machinePasswordIndex idx;
  if (rt::Error e = decodeIndex(*index, idx)) {
    wipeLog().Warn().Err(e).Msg("parse machinepw index for clear (best-effort)");
  }
  for (const std::string& id : idx.ids) {
    if (rt::Error e = store.Delete("machinepw:id:" + id)) {
      wipeLog().Warn().Err(e).Str("id", id).Msg("clear machinepw id entry (best-effort)");
    }
  }
  for (const std::string& host : idx.hosts) {
    if (rt::Error e = store.Delete("machinepw:host:" + host)) {
      wipeLog().Warn().Err(e).Str("host", host).Msg("clear machinepw host entry (best-effort)");
    }
  }
  if (rt::Error e = store.Delete("machinepw:index")) {
    wipeLog().Warn().Err(e).Msg("clear machinepw index (best-effort)");
  }
}

}  // namespace trelm::migrate
