// The older alias form of model names, which configuration validation refuses.
#pragma once

#include <string_view>

namespace trelm::foundation::modelalias {

// True when `name` starts with "@" or holds a "+" anywhere. Not trimmed.
bool IsLegacyAlias(std::string_view name);

}  // namespace trelm::foundation::modelalias
