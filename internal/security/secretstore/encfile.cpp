#include "internal/security/secretstore/encfile.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/runtime/filepath.h"
#include "internal/runtime/files.h"
#include "internal/runtime/json.h"
#include "internal/runtime/oserror.h"

namespace trelm::secretstore {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Far above any real store; a store never writes a data file that it would
// refuse to read back.
constexpr size_t kMaxDataSize = 16 << 20;
// Room to report the length of a key file that is not a key.
constexpr size_t kMaxKeyFileSize = 4096;

rt::Error opensslError(const std::string& what) {
  unsigned long code = ERR_get_error();
  char buf[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return rt::Error::New(what + ": " + buf);
}

// Holds an advisory lock on the service's lock file for one load-change-save
// cycle, so that writers in other processes (or other stores of the same
// service) never interleave their cycles.
class cycleLock {
 public:
  static rt::Result<std::unique_ptr<cycleLock>> Take(const std::string& path, int how) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return rt::Wrap("secretstore: lock " + path, rt::SysError("open", path, errno));
    while (::flock(fd, how) != 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return rt::Wrap("secretstore: lock " + path, rt::SysError("flock", path, err));
    }
    return std::unique_ptr<cycleLock>(new cycleLock(fd));
  }
  ~cycleLock() { ::close(fd_); }
  cycleLock(const cycleLock&) = delete;
  cycleLock& operator=(const cycleLock&) = delete;

 private:
  explicit cycleLock(int fd) : fd_(fd) {}
  int fd_;
};

using cipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-256-GCM with the standard 12-byte nonce and 16-byte tag, no additional
// data, set up to seal (`encrypt`) or to open. The key is read from disk for
// every load and save; nothing is cached.
rt::Result<cipherContext> gcm(bool encrypt, const std::string& key, std::string_view nonce) {
  cipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1) {
    return opensslError("secretstore: aes");
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                        reinterpret_cast<const unsigned char*>(nonce.data()), -1) != 1) {
    return opensslError("secretstore: gcm");
  }
  return ctx;
}

rt::Result<std::string> seal(const std::string& key, const std::string& nonce, const std::string& plain) {
  auto ctx = gcm(true, key, nonce);
  if (!ctx.ok()) return ctx.error();
  std::string out(plain.size() + kTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, fin = 0;
  if (EVP_EncryptUpdate(ctx->get(), o, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx->get(), o + n, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_GET_TAG, kTagSize, o + n + fin) != 1) {
    return opensslError("secretstore: gcm");
  }
  return out;
}

// Opens `sealed` (ciphertext then tag); fails when the tag does not verify.
rt::Result<std::string> unseal(const std::string& key, std::string_view nonce, std::string_view sealed) {
  const rt::Error authFailed = rt::Error::New("message authentication failed");
  if (sealed.size() < kTagSize) return authFailed;
  auto ctx = gcm(false, key, nonce);
  if (!ctx.ok()) return ctx.error();
  size_t cipherLen = sealed.size() - kTagSize;
  std::string out(cipherLen, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int n = 0, fin = 0;
  std::string tag(sealed.substr(cipherLen));
  if (EVP_DecryptUpdate(ctx->get(), o, &n, reinterpret_cast<const unsigned char*>(sealed.data()),
                        static_cast<int>(cipherLen)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx->get(), o + n, &fin) != 1) {
    ERR_clear_error();
    return authFailed;
  }
  out.resize(static_cast<size_t>(n + fin));
  return out;
}

std::string encodeMap(const std::map<std::string, std::string>& secrets) {
  rt::json::Writer w;
  w.ObjStart();
  for (const auto& [account, secret] : secrets) {  // std::map: ascending key order
    w.Field(account);
    w.Str(secret);
  }
  w.ObjEnd();
  return w.Take();
}

rt::Result<std::map<std::string, std::string>> decodeMap(std::string_view plain) {
  std::map<std::string, std::string> secrets;
  rt::json::Reader r(plain);
  if (r.Next() == rt::json::Type::Null) {
    if (rt::Error e = r.Null()) return e;
  } else {
    rt::Error e = r.Obj([&](rt::json::Reader& in, std::string_view key) -> rt::Error {
      auto v = in.Str();
      if (!v.ok()) return v.error();
      secrets[std::string(key)] = std::move(*v);
      return {};
    });
    if (e) return e;
  }
  if (!r.AtEnd()) return rt::Error::New("invalid character after top-level value");
  return secrets;
}

std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

std::string fallbackDataPath(const std::string& configDir, const std::string& service) {
  return rt::JoinPath({configDir, "secrets", service + ".enc"});
}

rt::Result<std::shared_ptr<encFile>> openEncryptedFile(const std::string& configDir,
                                                       const std::string& service) {
  const std::string dir = rt::JoinPath({configDir, "secrets"});
  if (rt::Error e = rt::MkdirAll(dir, 0755)) return rt::Wrap("secretstore: create " + dir, e);
  if (::chmod(dir.c_str(), 0700) != 0) {
    return rt::Wrap("secretstore: chmod " + dir, rt::SysError("chmod", dir, errno));
  }
  return std::make_shared<encFile>(dir, rt::JoinPath({dir, service + ".enc"}),
                                   rt::JoinPath({dir, service + ".key"}));
}

rt::Result<std::string> encFile::Get(const std::string& account) {
  std::lock_guard guard(mu_);
  auto lock = cycleLock::Take(dataPath_ + ".lock", LOCK_SH);
  if (!lock.ok()) return lock.error();
  auto secrets = loadLocked();
  if (!secrets.ok()) return secrets.error();
  auto it = secrets->find(account);
  if (it == secrets->end()) return ErrNotFound();
  return it->second;
}

rt::Error encFile::Set(const std::string& account, const std::string& secret) {
  std::lock_guard guard(mu_);
  auto lock = cycleLock::Take(dataPath_ + ".lock", LOCK_EX);
  if (!lock.ok()) return lock.error();
  auto secrets = loadLocked();
  if (!secrets.ok()) return secrets.error();
  (*secrets)[account] = secret;
  return saveLocked(*secrets);
}

rt::Error encFile::Delete(const std::string& account) {
  std::lock_guard guard(mu_);
  auto lock = cycleLock::Take(dataPath_ + ".lock", LOCK_EX);
  if (!lock.ok()) return lock.error();
  auto secrets = loadLocked();
  if (!secrets.ok()) return secrets.error();
  if (secrets->erase(account) == 0) return {};
  return saveLocked(*secrets);
}

rt::Result<encFile::Map> encFile::loadLocked() {
  auto data = rt::ReadFile(dataPath_, kMaxDataSize);
  if (!data.ok()) {
    if (rt::ErrnoOf(data.error()) == ENOENT) return Map{};
    return rt::Wrap("secretstore: read " + dataPath_, data.error());
  }
  // A data file without its key stays an error: a fresh key could never open
  // the secrets it holds.
  auto key = loadOrCreateKey(false);
  if (!key.ok()) return key.error();
  if (data->size() < kNonceSize) return rt::Error::New("secretstore: " + dataPath_ + " is truncated");
  std::string_view bytes = *data;
  auto plain = unseal(*key, bytes.substr(0, kNonceSize), bytes.substr(kNonceSize));
  if (!plain.ok()) return rt::Wrap("secretstore: decrypt " + dataPath_, plain.error());
  auto secrets = decodeMap(*plain);
  if (!secrets.ok()) return rt::Wrap("secretstore: parse " + dataPath_, secrets.error());
  return std::move(*secrets);
}

rt::Error encFile::saveLocked(const Map& secrets) {
  const std::string pattern = baseName(dataPath_) + ".*.tmp";
  // Under the exclusive cycle lock no other writer is at work: temporary
  // files that are there were left by writers that died.
  rt::RemoveStaleTemps(dir_, pattern);
  rt::RemoveStaleTemps(dir_, baseName(keyPath_) + ".*.tmp");

  std::string plain = encodeMap(secrets);
  auto key = loadOrCreateKey(true);
  if (!key.ok()) return key.error();
  std::string nonce(kNonceSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1) {
    return opensslError("secretstore: nonce");
  }
  auto sealed = seal(*key, nonce, plain);
  if (!sealed.ok()) return sealed.error();
  std::string content = nonce + *sealed;
  if (content.size() > kMaxDataSize) {
    return rt::Error::New("secretstore: " + dataPath_ + " would hold more than " +
                          std::to_string(kMaxDataSize) + " bytes");
  }

  auto failure = rt::ReplaceFile(dataPath_, content, pattern, 0600);
  if (!failure) return {};
  if (failure->step == rt::ReplaceFailure::Step::Rename) {
    return rt::Wrap("secretstore: rename " + dataPath_, failure->cause);
  }
  std::string tmp = failure->tempPath.empty() ? dataPath_ + ".tmp" : failure->tempPath;
  return rt::Wrap("secretstore: write " + tmp, failure->cause);
}

rt::Result<std::string> encFile::loadOrCreateKey(bool create) {
  auto key = rt::ReadFile(keyPath_, kMaxKeyFileSize);
  if (key.ok()) {
    if (key->size() == kKeySize) return std::move(*key);
    if (!create || !key->empty() || exists(dataPath_)) {
      return rt::Error::New("secretstore: " + keyPath_ + " has wrong key length " +
                            std::to_string(key->size()));
    }
  } else if (rt::ErrnoOf(key.error()) != ENOENT || !create) {
    return rt::Wrap("secretstore: read key " + keyPath_, key.error());
  }
  // No key, or an empty one (left by a writer that died) that no data file
  // depends on. The caller holds the exclusive cycle lock, so no other
  // writer creates a key meanwhile; the rename lets a reader see no key or a
  // whole one.
  std::string fresh(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeySize) != 1) {
    return opensslError("secretstore: gen key");
  }
  if (auto failure = rt::ReplaceFile(keyPath_, fresh, baseName(keyPath_) + ".*.tmp", 0600)) {
    return rt::Wrap("secretstore: write key " + keyPath_, failure->cause);
  }
  return fresh;
}

}  // namespace trelm::secretstore
