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

// The build information that the build recorded in this program (generated
// at build time, see cmake/build_info.cmake): the release version or
// "(devel)", and git's "vcs.revision" and "vcs.modified" when the sources
// were a git checkout.
std::optional<BuildInfo> recordedBuildInfo();

// The stamp of this process's executable, computed on first use.
const std::string& binaryStamp();
// The build identifier of this process, computed on first use from the
// recorded build information.
const std::string& buildID();

// Whether events carry the provenance fields ("binary", "version", "build"),
// and the version text recorded for the process.
struct Provenance {
  bool on = true;       // on unless switched off
  std::string version;  // empty unless one was set
};

// The switch and the version text, read together under one lock so that a
// concurrent setProvenance is seen whole or not at all.
Provenance currentProvenance();
// Sets the switch and the version text together. The bridge never calls it:
// its events always carry provenance and no version.
void setProvenance(bool on, std::string version);

}  // namespace trelm::foundation::logging
