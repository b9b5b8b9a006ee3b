#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "internal/lifecycle/config/value.h"
#include "internal/lifecycle/migrate/wipe.h"
#include "internal/runtime/filepath.h"
#include "internal/runtime/files.h"

namespace trelm::migrate {
namespace {

// Exists when it can be examined (following symbolic links), whatever its kind.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool isVersionless(const std::string& version) {
  return version.empty() || version == "dev" || version == "unknown";
}

}  // namespace

bool shouldWipe(const std::string& version, const wipePaths& p, const WipeEnv& env) {
  if (isVersionless(version)) {
    auto force = env.env("TRELM_FORCE_LEGACY_WIPE");
    if (!force || *force != "true") return false;
  }
  if (!readMarker(p.configDir).version.empty()) return false;
  if (legacyMarkersPresent(p)) return true;
  return configHasLegacyAlias(p.configDir);
}

bool legacyMarkersPresent(const wipePaths& p) {
  if (hasPlainJSON(rt::JoinPath({p.dataDir, "history"}), {"sessions.json"})) return true;
  if (exists(rt::JoinPath({p.dataDir, "sessions.json"}))) return true;
  if (exists(rt::JoinPath({p.dataDir, "monitor", "monitor.jsonl"}))) return true;
  if (exists(rt::JoinPath({p.configDir, "token_prod.json"}))) return true;
  if (exists(rt::JoinPath({p.configDir, "token_dev.json"}))) return true;
  if (!p.legacyDir.empty()) {
    for (const char* name : {"config.yaml", "sessions.json", "history"}) {
      if (exists(rt::JoinPath({p.legacyDir, name}))) return true;
    }
  }
  return false;
}

bool hasPlainJSON(const std::string& dir, const std::vector<std::string>& ignore) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = ::lstat(rt::JoinPath({dir, name}).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (isDir || std::find(ignore.begin(), ignore.end(), name) != ignore.end()) continue;
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

bool configHasLegacyAlias(const std::string& configDir) {
  auto data = rt::ReadFile(rt::JoinPath({configDir, "config.yaml"}), rt::kMaxConfigFileSize);
  if (!data.ok()) return false;
  const std::string model = parseChatModel(*data);
  return !model.empty() && isWipeTriggerAlias(model);
}

bool isWipeTriggerAlias(std::string_view model) {
  if (!model.empty() && model.front() == '@') return true;
  for (std::string_view word : {"+agents", "+vision", "+tools", "+web"}) {
    if (model.find(word) != std::string_view::npos) return true;
  }
  return false;
}

std::string parseChatModel(std::string_view yaml) {
  // The same reader as the configuration loader: a document that it refuses
  // (duplicate keys, hostile aliases) names no model.
  auto doc = config::ParseYAML(yaml);
  if (!doc.ok()) return "";
  const config::Value* chat = doc->Find("chat");
  if (chat == nullptr || chat->kind != config::Value::Kind::Map) return "";
  const config::Value* model = chat->Find("default_model");
  if (model == nullptr || model->kind != config::Value::Kind::Scalar) return "";
  return model->text;
}

}  // namespace trelm::migrate
