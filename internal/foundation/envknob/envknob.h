// Environment switches: one variable read at each call, trimmed, with the
// caller's default for an unset, blank or unrecognised value.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace trelm::foundation::envknob {

// Looks up one environment variable; nullopt when it is unset. Components
// take one so that tests can hand them an environment of their own.
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
std::optional<std::string> ProcessEnv(const std::string& name);

// The value with surrounding Unicode white space removed, or `def` when the
// variable is unset or blank. Case is kept.
std::string String(const std::string& name, const std::string& def,
                   const Lookup& env = ProcessEnv);

// 1/on/yes/true/enable/enabled and 0/off/no/false/disable/disabled in any
// case, after trimming; `def` for anything else, unset or blank.
bool Bool(const std::string& name, bool def, const Lookup& env = ProcessEnv);

}  // namespace trelm::foundation::envknob
