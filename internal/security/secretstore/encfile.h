// The encrypted-file backend: one JSON map of account to secret, sealed with
// AES-256-GCM under a random key kept beside it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "internal/security/secretstore/store.h"

namespace trelm::secretstore {

class encFile final : public Store {
 public:
  encFile(std::string dir, std::string dataPath, std::string keyPath)
      : dir_(std::move(dir)), dataPath_(std::move(dataPath)), keyPath_(std::move(keyPath)) {}

  std::string Backend() override { return "encrypted-file"; }
  rt::Error Delete(const std::string& account) override;
  rt::Result<std::string> Get(const std::string& account) override;
  rt::Error Set(const std::string& account, const std::string& secret) override;

  const std::string& dir() const { return dir_; }
  const std::string& dataPath() const { return dataPath_; }

 private:
  using Map = std::map<std::string, std::string>;

  rt::Result<Map> loadLocked();
  rt::Error saveLocked(const Map& secrets);
  // The AES-256 key; created only when `create` is set (by a save, under the
  // exclusive cycle lock) and no key file exists, or an empty one with no
  // data file.
  rt::Result<std::string> loadOrCreateKey(bool create);

  std::mutex mu_;
  std::string dir_;
  std::string dataPath_;
  std::string keyPath_;
};

// The path of the service's data file under `configDir`.
std::string fallbackDataPath(const std::string& configDir, const std::string& service);

// The encrypted file of `service`: creates `configDir`/"secrets" if needed and
// sets its mode to 0700; reads nothing yet.
rt::Result<std::shared_ptr<encFile>> openEncryptedFile(const std::string& configDir,
                                                       const std::string& service);

}  // namespace trelm::secretstore
