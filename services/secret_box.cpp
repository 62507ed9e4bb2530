// secret_box.cpp: AES-256-GCM sealing under the console's key (OpenSSL).
#include "services/secret_box.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "services/hostpaths.h"

namespace secretbox {
namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr std::string_view kPrefix = "v1:";

std::string& KeyPathOverride() {
  static std::string path;
  return path;
}

void Why(std::string* why, const char* text) {
  if (why) *why = text;
}

// The key, read per use and cleared by its owner.
struct Key {
  unsigned char bytes[kKeyBytes] = {};
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

bool ReadKey(Key& key, std::string* why) {
  const std::string path = KeyPathOverride().empty() ? hostpaths::Dir(kKeyFile) : KeyPathOverride();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    Why(why, "the console's secret key cannot be read");
    return false;
  }
  size_t got = 0;
  while (got < kKeyBytes) {
    const ssize_t n = read(fd, key.bytes + got, kKeyBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != kKeyBytes) {
    Why(why, "the console's secret key is not 32 bytes");
    return false;
  }
  return true;
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

std::string Base64(const std::vector<unsigned char>& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool FromBase64(std::string_view text, std::vector<unsigned char>& bytes) {
  if (text.empty() || text.size() % 4 != 0) return false;
  bytes.assign(3 * text.size() / 4, 0);
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return false;
  size_t size = static_cast<size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  bytes.resize(size);
  return true;
}

}  // namespace

bool IsSealed(std::string_view text) {
  return text.substr(0, kPrefix.size()) == kPrefix;
}

bool Seal(std::string_view plain, std::string& sealed, std::string* why) {
  sealed.clear();
  Key key;
  if (!ReadKey(key, why)) return false;
  std::vector<unsigned char> out(kNonceBytes + plain.size() + kTagBytes);
  if (RAND_bytes(out.data(), static_cast<int>(kNonceBytes)) != 1) {
    Why(why, "no random nonce");
    return false;
  }
  const Cipher ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, out.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceBytes, &n,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceBytes + n, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          out.data() + kNonceBytes + plain.size()) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    Why(why, "the cipher failed");
    return false;
  }
  sealed = std::string(kPrefix) + Base64(out);
  return true;
}

bool Open(std::string_view sealed, std::string& plain, std::string* why) {
  ClearSecret(plain);
  std::vector<unsigned char> bytes;
  if (!IsSealed(sealed) || !FromBase64(sealed.substr(kPrefix.size()), bytes) ||
      bytes.size() < kNonceBytes + kTagBytes) {
    Why(why, "not a sealed text");
    return false;
  }
  Key key;
  if (!ReadKey(key, why)) return false;
  const size_t size = bytes.size() - kNonceBytes - kTagBytes;
  std::string out(size, '\0');
  const Cipher ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  const bool ok =
      ctx &&
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, bytes.data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                        bytes.data() + kNonceBytes, static_cast<int>(size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes),
                          bytes.data() + kNonceBytes + size) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &n) == 1;
  if (!ok) {
    ClearSecret(out);
    Why(why, "the sealed text was changed or sealed under another key");
    return false;
  }
  plain = std::move(out);
  return true;
}

bool CreateKeyFile(const std::string& path, std::string& error) {
  unsigned char bytes[kKeyBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    error = "no random key";
    return false;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = path + ": " + strerror(errno);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return false;
  }
  const bool written = write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes) &&
                       fchmod(fd, 0600) == 0 && fsync(fd) == 0;
  OPENSSL_cleanse(bytes, sizeof bytes);
  if (close(fd) != 0 || !written) {
    error = path + ": cannot be written";
    unlink(path.c_str());
    return false;
  }
  return true;
}

void ClearSecret(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

void UseKeyFile(const std::string& path) {
  KeyPathOverride() = path;
}

}  // namespace secretbox
