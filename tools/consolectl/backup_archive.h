// backup_archive.h: the file `consolectl backup` writes and `restore` reads:
// a POSIX ustar archive (so `tar tvf` lists it) of regular files, each named
// by its path below the console root, ending with the entry MANIFEST:
//
//   console-backup 1
//   <sha256 hex> <size> <path>        one line per file, in archive order
//
// The reader trusts nothing: a name that is not a plain relative path, an
// entry that is not a regular file, a size or sum that differs from the
// manifest, a file the manifest does not list (or one it lists that is
// missing), or an archive that ends early is refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace consolectl {

struct ArchiveEntry {
  std::string path;    // "config/console.conf"
  uint64_t size = 0;   // bytes
  std::string sha256;  // 64 lower-case hex digits
};

inline constexpr const char* kManifestName = "MANIFEST";
inline constexpr const char* kManifestFirstLine = "console-backup 1";

// Writes the archive to an open stream. Add files, then Finish (which writes
// the manifest and the end blocks). False with `error` set on any failure.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(FILE* out) : out_(out) {}
  // Copies the file at `source` (opened without following a link) as `path`.
  bool AddFile(const std::string& path, const std::string& source, std::string& error);
  bool Finish(std::string& error);
  const std::vector<ArchiveEntry>& entries() const { return entries_; }

 private:
  bool WriteHeader(const std::string& path, uint64_t size, std::string& error);
  bool WriteBytes(const void* bytes, size_t size, std::string& error);

  FILE* out_;
  std::vector<ArchiveEntry> entries_;
};

// Called for each file while an archive is read: `path`, then its bytes in
// pieces (`size` 0 marks the end of the file). Returning false stops the
// read with the error set.
struct ArchiveSink {
  std::function<bool(const std::string& path, uint64_t size, std::string& error)> begin;
  std::function<bool(const char* bytes, size_t size, std::string& error)> write;
  std::function<bool(std::string& error)> end;
};

// Reads the archive at `file` whole, checking every entry against the
// manifest; the files go to `sink` when given (nullptr: check only). On
// success `entries` lists the files (the manifest's lines).
bool ReadArchive(const std::string& file, const ArchiveSink* sink,
                 std::vector<ArchiveEntry>& entries, std::string& error);

}  // namespace consolectl
