// Checks of a decoded and repaired configuration, reporting every problem at
// once with its key path, offending value, reason code and a hint.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/lifecycle/config/config.h"
#include "internal/runtime/error.h"

namespace trelm::config {

struct ConfigError {
  std::string Field;
  std::string Value;
  std::string Reason;
  std::string Hint;

  // "field: reason (value="…") — hint", without " — hint" when there is none.
  std::string Error() const;
};

// The problems of one validation, in the order the checks found them. Its
// text is the one problem's, or "N config problems:" and a numbered line each.
class ConfigErrors final : public rt::ErrorNode {
 public:
  explicit ConfigErrors(std::vector<ConfigError> list) : list_(std::move(list)) {}
  std::string Text() const override;
  const std::vector<ConfigError>& list() const { return list_; }

 private:
  std::vector<ConfigError> list_;
};

// Validates `cfg`; no error when nothing is wrong, else a ConfigErrors. Its
// one side effect: an active_server whose per-server file cannot be loaded
// is cleared. A null record is the single problem config: nil.
rt::Error Validate(Config* cfg);

std::optional<ConfigError> validateServerEntry(const ServerEntry& entry);
std::optional<ConfigError> validateHostPort(std::string_view field, std::string_view value);
std::vector<ConfigError> validateTorrent(const Config& cfg);

struct LooseHostPort {
  std::string host;
  std::string port;
};
// Splits at the last ":"; nothing when there is none or it is first or last.
std::optional<LooseHostPort> splitHostPortLoose(std::string_view text);

// A value for a problem report: cut to its first 80 bytes, then "…".
std::string cutValue(std::string_view value);

}  // namespace trelm::config
