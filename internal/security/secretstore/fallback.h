// The keychain-backed store that shadows failed keychain writes in the
// service's encrypted file; reads prefer the shadow.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "internal/security/secretstore/encfile.h"
#include "internal/security/secretstore/store.h"

namespace trelm::secretstore {

class fallbackStore final : public Store {
 public:
  fallbackStore(std::shared_ptr<Store> keyring, std::string service, std::string configDir)
      : keyring_(std::move(keyring)), service_(std::move(service)), configDir_(std::move(configDir)) {}

  // The keyring's backend, followed by "+encrypted-file" once a write was shadowed.
  std::string Backend() override;
  rt::Error Delete(const std::string& account) override;
  rt::Result<std::string> Get(const std::string& account) override;
  rt::Error Set(const std::string& account, const std::string& secret) override;

 private:
  rt::Error setFallback(const std::string& account, const std::string& secret, const rt::Error& keyringErr);
  void clearFallbackShadow(const std::string& account);
  rt::Result<std::string> getFallback(const std::string& account);
  rt::Error ensureFileLocked();
  std::shared_ptr<encFile> reopenExistingFile();
  std::shared_ptr<encFile> currentFile();

  std::shared_ptr<Store> keyring_;
  std::string service_;
  std::string configDir_;
  std::mutex mu_;
  std::shared_ptr<encFile> file_;  // opened lazily
  bool degraded_ = false;
};

}  // namespace trelm::secretstore
