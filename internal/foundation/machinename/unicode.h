// The Unicode services behind display names: NFC and extended grapheme
// clusters (UAX #29). Input must be valid UTF-8: ICU would silently replace
// invalid bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelm::foundation::machinename {

// `s` in normalisation form NFC.
std::string toNFC(std::string_view s);

// The byte offset at which each grapheme cluster of `s` ends, in order.
std::vector<size_t> graphemeEnds(std::string_view s);

}  // namespace trelm::foundation::machinename
