// Deployment settings: the addresses and domains that belong to the product's
// hosted services rather than to this code. They are gathered here so that a
// build for a real deployment changes one file; the defaults are neutral
// placeholders under the reserved example domains.
#pragma once

#include <string_view>

namespace trelm::config::settings {

// Platform endpoints used when the platform environment is not "dev".
inline constexpr std::string_view kProdPlatformBaseURL = "https://api.example.com";
inline constexpr std::string_view kProdRouterBaseURL = "https://router.example.com";
inline constexpr std::string_view kProdMyOrigin = "https://my.example.com";

// E-mail patterns whose owners are administrators ("*@" and a domain).
inline constexpr std::string_view kSystemEmailPatterns[] = {"*@example.com", "*@example.org"};

// The welcome page of the desktop application.
inline constexpr std::string_view kWelcomeURL = "https://example.com/welcome";

// Hosts below this domain are managed servers (ServerKind "managed").
inline constexpr std::string_view kManagedHostingDomain = "managed.example.com";

}  // namespace trelm::config::settings
