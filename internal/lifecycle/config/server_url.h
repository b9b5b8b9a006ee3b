// Turning the many forms in which users type a server's address into its
// canonical base URL and gRPC address, with notes on every assumption made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/lifecycle/config/server_entry.h"
#include "internal/runtime/result.h"

namespace trelm::config {

struct ParsedServerURL {
  std::string URL;
  std::string GRPCAddr;
  bool TLS = false;
  std::vector<std::string> Notes;
};

rt::Result<ParsedServerURL> ParseServerURL(std::string_view text);

// The host as written into a URL or host:port: an IPv6 literal in brackets.
std::string BracketedHost(std::string_view host);

// The gRPC address that goes with a server URL, or "" when none can be derived.
std::string grpcAddrFromURL(std::string_view url);
// The gRPC address of an entry: derived from an https URL, else the stored
// grpc_url, else derived from the URL. "" for no entry.
std::string grpcAddrFromEntry(const ServerEntry* entry);

}  // namespace trelm::config
