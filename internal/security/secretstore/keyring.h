// The keychain backend: generic-password items of one service, reached
// through the keychain's command-line tool.
#pragma once

#include <string>
#include <string_view>

#include "internal/security/secretstore/store.h"

namespace trelm::secretstore {

class osKeyring final : public Store {
 public:
  osKeyring(std::string service, std::string tool)
      : service_(std::move(service)), tool_(std::move(tool)) {}

  std::string Backend() override { return "keychain"; }
  rt::Error Delete(const std::string& account) override;
  rt::Result<std::string> Get(const std::string& account) override;
  rt::Error Set(const std::string& account, const std::string& secret) override;

 private:
  rt::Error checkNames(const std::string& account) const;

  std::string service_;
  std::string tool_;
};

// `s` quoted for the tool's command parser: '' for the empty text, unchanged
// when made only of letters, digits and _@%+=:,./-, otherwise in single
// quotes with each inner single quote written as '"'"'.
std::string quoteForTool(std::string_view s);

}  // namespace trelm::secretstore
