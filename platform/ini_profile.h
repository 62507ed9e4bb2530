// ini_profile.h: writing one key of a Windows-style profile (.ini) file, as
// the agents read them: sections and keys matched without regard to ASCII
// case, an existing value replaced in its line, a new key added after the
// last entry of its section, a new section added at the end, every line
// ended with CR LF, comments and unknown lines kept. A file that starts with
// the UTF-16LE byte-order mark stays UTF-16LE; any other file is 8-bit.
//
// Each write replaces the file atomically (a temporary file in the same
// directory, renamed over it) while holding the directory's profile lock,
// so a reader never sees half a file and two writers never lose each
// other's keys. A caller that must keep several files consistent with one
// another holds a ProfileLock across all its writes and uses the Locked
// variant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An exclusive lock on the profile files of one directory (the file
// ".profile.lock" in it), held until destroyed.
class ProfileLock {
 public:
  explicit ProfileLock(const std::string& directory);
  ~ProfileLock();
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Sets `key` of `section` to `value` in the file at `path` (created when
// absent). False, and the file unchanged, when a name or value holds a line
// break or NUL, the key is empty or holds '=', a UTF-16 file does not
// decode cleanly or is given text that is not UTF-8, or the file cannot be
// read or replaced.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);
// The same under a lock the caller holds on the file's directory.
bool WriteProfileStringLocked(const ProfileLock& lock, const std::string& path,
                              std::string_view section, std::string_view key,
                              std::string_view value);

// Several keys of one section set in their order, the file replaced once:
// a reader sees all of them changed or none. False, and the file unchanged,
// when any one would be refused alone.
struct ProfileEntry {
  std::string_view key;
  std::string_view value;
};
bool WriteProfileStringsLocked(const ProfileLock& lock, const std::string& path,
                               std::string_view section, const std::vector<ProfileEntry>& entries);

// A file's bytes as they were (or that it did not exist), to put it back
// when a change that spans it and something else cannot be completed.
struct SavedProfileFile {
  std::string path;
  std::string bytes;
  bool existed = false;
};
// False when the file exists and cannot be read.
bool SaveProfileFile(const ProfileLock& lock, const std::string& path, SavedProfileFile* saved);
// Replaces the file atomically with the saved bytes, or removes it when it
// did not exist.
bool RestoreProfileFile(const ProfileLock& lock, const SavedProfileFile& saved);

// The profile text with the key set: the transformation alone, on UTF-8 text.
std::string SetProfileKey(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value);

}  // namespace platform
