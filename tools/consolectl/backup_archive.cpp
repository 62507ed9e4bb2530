// backup_archive.cpp: the backup archive (ustar with a SHA-256 manifest):
// writing it, and reading it back with every entry checked.
#include "tools/consolectl/backup_archive.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

namespace consolectl {
namespace {

constexpr size_t kBlock = 512;
constexpr uint64_t kMaxEntryBytes = 077777777777ULL;  // 11 octal digits: 8 GiB
constexpr uint64_t kMaxManifestBytes = 16u << 20;
constexpr size_t kMaxPath = 255;

struct DigestRelease {
  void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestRelease>;

Digest NewSha256() {
  Digest d(EVP_MD_CTX_new());
  if (d && EVP_DigestInit_ex(d.get(), EVP_sha256(), nullptr) != 1) d.reset();
  return d;
}

std::string HexDigest(EVP_MD_CTX* d) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(d, sum, &length);
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[sum[i] >> 4];
    text += hex[sum[i] & 15];
  }
  return text;
}

// A plain relative path: printable ASCII without backslash, no empty, "."
// or ".." component, not absolute.
bool PlainPath(const std::string& path) {
  if (path.empty() || path.size() > kMaxPath || path.front() == '/' || path.back() == '/')
    return false;
  for (const char c : path)
    if (c < 0x20 || c > 0x7E || c == '\\') return false;
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');)
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

void PutOctal(char* field, size_t width, uint64_t value) {
  // width - 1 digits and a NUL.
  for (size_t i = width - 1; i-- > 0; value >>= 3) field[i] = static_cast<char>('0' + (value & 7));
  field[width - 1] = '\0';
}

bool ReadOctal(const char* field, size_t width, uint64_t& value) {
  value = 0;
  size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  bool any = false;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (kMaxEntryBytes >> 3)) return false;
    value = value * 8 + static_cast<uint64_t>(field[i] - '0');
    any = true;
  }
  for (; i < width; ++i)
    if (field[i] != '\0' && field[i] != ' ') return false;
  return any;
}

uint64_t HeaderSum(const char* block) {
  uint64_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
  return sum;
}

std::string Field(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

}  // namespace

bool ArchiveWriter::WriteBytes(const void* bytes, size_t size, std::string& error) {
  if (size == 0 || fwrite(bytes, 1, size, out_) == size) return true;
  error = std::string("cannot write the archive: ") + std::strerror(errno);
  return false;
}

bool ArchiveWriter::WriteHeader(const std::string& path, uint64_t size, std::string& error) {
  char block[kBlock] = {};
  // A long path is split at a '/' into the prefix and name fields.
  std::string prefix, name = path;
  if (path.size() > 100) {
    const size_t cut = path.find('/', path.size() - 101);
    if (cut == std::string::npos || cut > 155) {
      error = path + ": path too long for the archive";
      return false;
    }
    prefix = path.substr(0, cut);
    name = path.substr(cut + 1);
  }
  memcpy(block, name.data(), name.size());
  PutOctal(block + 100, 8, 0600);
  PutOctal(block + 108, 8, 0);
  PutOctal(block + 116, 8, 0);
  PutOctal(block + 124, 12, size);
  PutOctal(block + 136, 12, static_cast<uint64_t>(time(nullptr)));
  block[156] = '0';
  memcpy(block + 257, "ustar", 6);
  memcpy(block + 263, "00", 2);
  memcpy(block + 345, prefix.data(), prefix.size());
  PutOctal(block + 148, 7, HeaderSum(block));
  block[155] = ' ';
  return WriteBytes(block, kBlock, error);
}

bool ArchiveWriter::AddFile(const std::string& path, const std::string& source,
                            std::string& error) {
  if (!PlainPath(path) || path == kManifestName) {
    error = path + ": not a name the archive can hold";
    return false;
  }
  const int fd = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = source + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxEntryBytes) {
    close(fd);
    error = source + ": not a regular file the archive can hold";
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  Digest digest = NewSha256();
  bool ok = digest && WriteHeader(path, size, error);
  std::vector<char> buffer(1 << 16);
  uint64_t done = 0;
  while (ok && done < size) {
    const ssize_t n = read(fd, buffer.data(), std::min<uint64_t>(buffer.size(), size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The file shrank while it was read: the archive would not match its
      // header, so the backup fails rather than write it.
      error = source + ": changed while it was read";
      ok = false;
      break;
    }
    EVP_DigestUpdate(digest.get(), buffer.data(), static_cast<size_t>(n));
    ok = WriteBytes(buffer.data(), static_cast<size_t>(n), error);
    done += static_cast<uint64_t>(n);
  }
  close(fd);
  if (!ok) return false;
  const char zeros[kBlock] = {};
  if (!WriteBytes(zeros, (kBlock - size % kBlock) % kBlock, error)) return false;
  entries_.push_back({path, size, HexDigest(digest.get())});
  return true;
}

bool ArchiveWriter::Finish(std::string& error) {
  std::string manifest = std::string(kManifestFirstLine) + "\n";
  for (const ArchiveEntry& e : entries_)
    manifest += e.sha256 + " " + std::to_string(e.size) + " " + e.path + "\n";
  if (!WriteHeader(kManifestName, manifest.size(), error) ||
      !WriteBytes(manifest.data(), manifest.size(), error))
    return false;
  const char zeros[2 * kBlock] = {};
  return WriteBytes(zeros, (kBlock - manifest.size() % kBlock) % kBlock, error) &&
         WriteBytes(zeros, sizeof zeros, error);
}

namespace {

bool ParseManifest(const std::string& text, std::vector<ArchiveEntry>& entries,
                   std::string& error) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kManifestFirstLine) {
    error = "the manifest is not a console backup's (or of another version)";
    return false;
  }
  while (std::getline(lines, line)) {
    ArchiveEntry e;
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) {
      error = "the manifest has a line it cannot read";
      return false;
    }
    e.sha256 = line.substr(0, first);
    const std::string size = line.substr(first + 1, second - first - 1);
    e.path = line.substr(second + 1);
    if (e.sha256.size() != 64 ||
        e.sha256.find_first_not_of("0123456789abcdef") != std::string::npos || size.empty() ||
        size.size() > 12 || size.find_first_not_of("0123456789") != std::string::npos ||
        !PlainPath(e.path)) {
      error = "the manifest has a line it cannot read";
      return false;
    }
    e.size = std::stoull(size);
    entries.push_back(std::move(e));
  }
  return true;
}

}  // namespace

bool ReadArchive(const std::string& file, const ArchiveSink* sink,
                 std::vector<ArchiveEntry>& entries, std::string& error) {
  entries.clear();
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = file + ": " + std::strerror(errno);
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> in(fdopen(fd, "rb"), fclose);
  if (!in) {
    close(fd);
    error = file + ": " + std::strerror(errno);
    return false;
  }
  const auto readFull = [&](char* to, size_t size) {
    if (fread(to, 1, size, in.get()) == size) return true;
    error = file + ": the archive ends early (truncated?)";
    return false;
  };
  std::vector<ArchiveEntry> seen;
  std::set<std::string> names;
  std::string manifest;
  bool haveManifest = false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    char block[kBlock];
    if (!readFull(block, kBlock)) return false;
    if (std::all_of(block, block + kBlock, [](char c) { return c == '\0'; })) {
      if (!readFull(block, kBlock)) return false;
      break;
    }
    uint64_t sum = 0, size = 0;
    if (!ReadOctal(block + 148, 8, sum) || sum != HeaderSum(block) ||
        memcmp(block + 257, "ustar", 5) != 0 || !ReadOctal(block + 124, 12, size)) {
      error = file + ": not a console backup, or damaged (an entry's header does not check)";
      return false;
    }
    const std::string prefix = Field(block + 345, 155);
    const std::string path = (prefix.empty() ? "" : prefix + "/") + Field(block, 100);
    if ((block[156] != '0' && block[156] != '\0') || !PlainPath(path) ||
        !names.insert(path).second || haveManifest) {
      error = file + ": holds an entry a console backup never has (" + path.substr(0, 80) + ")";
      return false;
    }
    const bool isManifest = path == kManifestName;
    if (isManifest && size > kMaxManifestBytes) {
      error = file + ": the manifest is too large";
      return false;
    }
    if (!isManifest && sink && !sink->begin(path, size, error)) return false;
    Digest digest = NewSha256();
    if (!digest) {
      error = "no SHA-256";
      return false;
    }
    for (uint64_t left = size; left > 0;) {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
      if (!readFull(buffer.data(), piece)) return false;
      if (isManifest)
        manifest.append(buffer.data(), piece);
      else {
        EVP_DigestUpdate(digest.get(), buffer.data(), piece);
        if (sink && !sink->write(buffer.data(), piece, error)) return false;
      }
      left -= piece;
    }
    if (!isManifest && sink && !sink->end(error)) return false;
    const size_t pad = static_cast<size_t>((kBlock - size % kBlock) % kBlock);
    if (pad && !readFull(buffer.data(), pad)) return false;
    if (isManifest)
      haveManifest = true;
    else
      seen.push_back({path, size, HexDigest(digest.get())});
  }
  if (!haveManifest) {
    error = file + ": no manifest (not a console backup, or truncated)";
    return false;
  }
  std::vector<ArchiveEntry> listed;
  if (!ParseManifest(manifest, listed, error)) {
    error = file + ": " + error;
    return false;
  }
  if (listed.size() != seen.size()) {
    error = file + ": the manifest lists " + std::to_string(listed.size()) +
            " files, the archive holds " + std::to_string(seen.size());
    return false;
  }
  for (size_t i = 0; i < seen.size(); ++i) {
    if (listed[i].path != seen[i].path || listed[i].size != seen[i].size ||
        listed[i].sha256 != seen[i].sha256) {
      error = file + ": " + seen[i].path + " does not match its size and SHA-256 in the manifest";
      return false;
    }
  }
  entries = std::move(listed);
  return true;
}

}  // namespace consolectl
