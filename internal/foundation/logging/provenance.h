// Where the running executable comes from, stamped on every log event.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trelm::foundation::logging {

// "<base name>@<size in bytes>:<modification time in Unix seconds>" of the
// executable at `exePath`; the base name alone when its metadata cannot be
// read; "unknown" without a path.
std::string computeBinaryStamp(const std::optional<std::string>& exePath);

// The build information recorded in an executable: the main module's
// version and its build settings (key, value) in order.
struct BuildInfo {
  std::string mainVersion;
  std::vector<std::pair<std::string, std::string>> settings;
};

// The module version unless it is empty or "(devel)"; otherwise the first
// 12 characters of the first non-empty "vcs.revision", with "+dirty" when
// the first "vcs.modified" is "true"; "" without build information.
std::string computeBuildID(const std::optional<BuildInfo>& info);

// The stamp of this process's executable, computed on first use.
const std::string& binaryStamp();
// The build identifier of this process, computed on first use. This program
// records no build information, so it is empty.
const std::string& buildID();

}  // namespace trelm::foundation::logging
