#include "internal/foundation/envknob/envknob.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "internal/runtime/strings.h"

namespace trelm::foundation::envknob {

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string String(const std::string& name, const std::string& def, const Lookup& env) {
  auto v = env(name);
  if (!v) return def;
  auto trimmed = rt::TrimSpace(*v);
  return trimmed.empty() ? def : std::string(trimmed);
}

bool Bool(const std::string& name, bool def, const Lookup& env) {
  auto v = env(name);
  if (!v) return def;
  const std::string word = rt::ToLower(rt::TrimSpace(*v));
  static constexpr std::array<std::string_view, 6> kTrue{"1", "on", "yes", "true", "enable",
                                                         "enabled"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "off", "no", "false", "disable",
                                                          "disabled"};
  for (auto w : kTrue)
    if (word == w) return true;
  for (auto w : kFalse)
    if (word == w) return false;
  return def;
}

}  // namespace trelm::foundation::envknob
