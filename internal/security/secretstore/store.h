// The secret store of one service: secrets kept under account names in the
// operating system's keychain, or in an encrypted file in the per-user
// configuration directory when the keychain cannot be reached.
#pragma once

#include <memory>
#include <string>

#include "internal/runtime/error.h"
#include "internal/runtime/result.h"

namespace trelm::secretstore {

// "secret not found": what every store's Get returns for an account without a
// secret. Compare by identity (Error::Is), never by text.
const rt::Error& ErrNotFound();

class Store {
 public:
  virtual ~Store() = default;
  // The name of the backend that holds the secrets.
  virtual std::string Backend() = 0;
  virtual rt::Error Delete(const std::string& account) = 0;
  virtual rt::Result<std::string> Get(const std::string& account) = 0;
  virtual rt::Error Set(const std::string& account, const std::string& secret) = 0;
};

// Where the store finds the keychain tool and the directory of its encrypted
// files.
struct Settings {
  // The keychain's command-line tool, run as a child process without a shell.
  std::string SecurityTool = "/usr/bin/security";
  // The per-user configuration directory, whose "secrets" subdirectory
  // holds the encrypted files; empty means ConfigDir of the per-user paths.
  std::string ConfigDir;
};

// Opens the store of `service`: keychain-backed (with the encrypted file as
// the fallback for failed writes) when the keychain answers, otherwise the
// encrypted file alone. Fails only when the keychain is unreachable and the
// encrypted file's directory cannot be created.
rt::Result<std::shared_ptr<Store>> Open(const std::string& service, const Settings& settings);

}  // namespace trelm::secretstore
