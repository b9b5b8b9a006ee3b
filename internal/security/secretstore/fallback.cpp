/*
 * Wraps a keyring store so that a keyring write that fails lands in the service's encrypted file,
 * which then shadows the keyring on reads. file_ is opened lazily under mu_: by setFallback when a
 * write must be shadowed, or by reopenExistingFile when a data file is already on disk. A
 * successful keyring write deletes that account's shadow, so Get, which tries the file first, then
 * falls through to the keyring. degraded_ only changes the name that Backend reports.
 */
#include "internal/security/secretstore/fallback.h"

#include <sys/stat.h>

#include "internal/security/secretstore/log.h"

namespace trelm::secretstore {

std::string fallbackStore::Backend() {
  std::lock_guard guard(mu_);
  std::string name = keyring_->Backend();
  if (degraded_) name += "+encrypted-file";
  return name;
}

rt::Error fallbackStore::Set(const std::string& account, const std::string& secret) {
  // The keyring is called without holding mu_.
  rt::Error keyringErr = keyring_->Set(account, secret);
  if (!keyringErr) {
    // Without this, Get would keep returning the older shadowed value instead of the new keyring
    // one.
    clearFallbackShadow(account);
    return {};
  }
  return setFallback(account, secret, keyringErr);
}

rt::Error fallbackStore::setFallback(const std::string& account, const std::string& secret,
                                     const rt::Error& keyringErr) {
  std::lock_guard guard(mu_);
  if (rt::Error openErr = ensureFileLocked()) {
    storeLog().Error().Err(keyringErr).AnErr("file_open", openErr).Str("service", service_)
        .Str("backend", keyring_->Backend())
        .Msg("secret store: keyring write failed AND encrypted-file fallback could not open");
    // When the file cannot open, the caller sees the keyring's own failure.
    return keyringErr;
  }
  if (rt::Error fileErr = file_->Set(account, secret)) {
    storeLog().Error().Err(fileErr).AnErr("keyring", keyringErr).Str("service", service_)
        .Msg("secret store: keyring write failed and encrypted-file fallback write ALSO failed");
    return fileErr;
  }
  // degraded_ is never reset, so this warning is logged at most once per store.
  if (!degraded_) {
    degraded_ = true;
    storeLog().Error().Err(keyringErr).Str("service", service_).Str("backend", keyring_->Backend())
        .Msg("secret store: OS keyring write failed \u2014 falling back to an ENCRYPTED FILE on disk for this "
             "session. Secrets are AES-256-GCM at rest with a local key, NOT in the OS keyring. On macOS this "
             "is usually a locked login keychain or an unsigned/re-signed dev binary distrusted by the "
             "keychain ACL.");
  }
  return {};
}

void fallbackStore::clearFallbackShadow(const std::string& account) {
  std::shared_ptr<encFile> file = currentFile();
  if (!file) {
    struct stat st;
    // Checking the path first means a store with no data file does not create the secrets
    // directory here.
    if (::stat(fallbackDataPath(configDir_, service_).c_str(), &st) != 0) return;
    file = reopenExistingFile();
    if (!file) return;
  }
  (void)file->Delete(account);  // a stale shadow only costs a keychain read later
}

rt::Result<std::string> fallbackStore::Get(const std::string& account) {
  auto shadow = getFallback(account);
  // Any file error, not only not-found, falls through to the keyring.
  if (shadow.ok()) return shadow;
  return keyring_->Get(account);
}

rt::Result<std::string> fallbackStore::getFallback(const std::string& account) {
  std::shared_ptr<encFile> file = currentFile();
  if (!file) file = reopenExistingFile();
  if (!file) return ErrNotFound();
  return file->Get(account);
}

rt::Error fallbackStore::Delete(const std::string& account) {
  // Both the keyring and the file are cleared. The file's error is returned only when the keyring
  // delete succeeded.
  rt::Error keyringErr = keyring_->Delete(account);
  std::shared_ptr<encFile> file = currentFile();
  if (!file) file = reopenExistingFile();
  rt::Error fileErr;
  if (file) fileErr = file->Delete(account);
  return keyringErr ? keyringErr : fileErr;
}

rt::Error fallbackStore::ensureFileLocked() {
  if (file_) return {};
  auto opened = openEncryptedFile(configDir_, service_);
  if (!opened.ok()) return opened.error();
  file_ = *opened;
  return {};
}

std::shared_ptr<encFile> fallbackStore::reopenExistingFile() {
  // Returns null when no data file exists, which callers treat as having no shadow.
  auto opened = openEncryptedFile(configDir_, service_);
  if (!opened.ok()) return nullptr;
  struct stat st;
  if (::stat((*opened)->dataPath().c_str(), &st) != 0) return nullptr;
  std::lock_guard guard(mu_);
  // Another thread may have set file_ meanwhile; keeping the first one makes every caller share
  // one encFile and its mutex.
  if (!file_) file_ = *opened;
  return file_;
}

std::shared_ptr<encFile> fallbackStore::currentFile() {
  std::lock_guard guard(mu_);
  return file_;
}

}  // namespace trelm::secretstore
