// Slash-separated file paths joined and cleaned lexically, the way Go's
// path/filepath does on Unix.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace trelm::rt {

// The shortest equivalent path: repeated "/" reduced to one, "." elements
// removed, ".." removing the element before it (and dropped at the root),
// no trailing "/"; "." for an empty result.
std::string CleanPath(std::string_view path);

// The non-empty elements joined with "/" and cleaned; "" when every element
// is empty.
std::string JoinPath(std::initializer_list<std::string_view> elems);

}  // namespace trelm::rt
