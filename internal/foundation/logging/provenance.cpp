#include "internal/foundation/logging/provenance.h"

#include <sys/stat.h>

#include <mutex>
#include <shared_mutex>

#include "internal/platform/platform.h"

namespace trelm::foundation::logging {

std::string computeBinaryStamp(const std::optional<std::string>& exePath) {
  if (!exePath || exePath->empty()) return "unknown";
  const std::string& path = *exePath;
  const std::string base = path.substr(path.rfind('/') + 1);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base;
  return base + "@" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtime);
}

std::string computeBuildID(const std::optional<BuildInfo>& info) {
  if (!info) return "";
  if (!info->mainVersion.empty() && info->mainVersion != "(devel)") return info->mainVersion;
  std::string revision;
  for (const auto& [key, value] : info->settings) {
    if (key == "vcs.revision" && !value.empty()) {
      revision = value.substr(0, 12);
      break;
    }
  }
  if (revision.empty()) return "";
  for (const auto& [key, value] : info->settings) {
    if (key == "vcs.modified") return value == "true" ? revision + "+dirty" : revision;
  }
  return revision;
}

const std::string& binaryStamp() {
  static const std::string stamp = computeBinaryStamp(platform::ExecutablePath());
  return stamp;
}

const std::string& buildID() {
  static const std::string id = computeBuildID(recordedBuildInfo());
  return id;
}

namespace {

// The provenance switch and the version text, read and set under one lock.
struct provenanceSettings {
  std::shared_mutex mu;
  Provenance current;
};

provenanceSettings& settings() {
  static provenanceSettings s;
  return s;
}

}  // namespace

Provenance currentProvenance() {
  std::shared_lock lock(settings().mu);
  return settings().current;
}

void setProvenance(bool on, std::string version) {
  std::unique_lock lock(settings().mu);
  settings().current = Provenance{on, std::move(version)};
}

}  // namespace trelm::foundation::logging
