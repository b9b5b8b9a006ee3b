#include "internal/foundation/modelalias/modelalias.h"

namespace trelm::foundation::modelalias {

bool IsLegacyAlias(std::string_view name) {
  return name.starts_with('@') || name.find('+') != std::string_view::npos;
}

}  // namespace trelm::foundation::modelalias
