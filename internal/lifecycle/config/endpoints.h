// The resolved set of endpoints that a configuration points at.
#pragma once

#include <string>

namespace trelm::config {

struct ResolvedEndpoints {
  std::string Mode;
  std::string RawMode;
  std::string Relay;
  std::string Router;
  std::string Platform;
  std::string My;
  std::string CLISetup;
  bool RouterKeyConfigured = false;

  // Mode, or "<RawMode> (effective: <Mode>)" when the raw mode differs.
  std::string ModeDisplay() const {
    if (RawMode.empty() || RawMode == Mode) return Mode;
    return RawMode + " (effective: " + Mode + ")";
  }
};

}  // namespace trelm::config

namespace trelm::config {

// The active_server value of `dir`/config.yaml; "" when the file cannot be
// read or parsed. Other keys are ignored.
std::string rawActiveServerFromDisk(const std::string& dir);

}  // namespace trelm::config
