// installer_log.cpp: "ShowInstallerLogPage", a client's installer log as the
// status page shows it: the UTF-16 log file named in the client's record,
// in chunks of 200 characters, each an escaped ErrInfo element. The name
// comes from the database, so it may only name a regular file directly
// inside the installer-log directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "clientmanager/console_files.h"
#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "services/clientrows.h"
#include "services/hostpaths.h"

namespace {

// The installer log is read in chunks of this many bytes (200 UTF-16 units).
constexpr size_t kLogChunkBytes = 400;

// Reads up to `size` bytes, retrying short reads; the count, or -1 on error.
ssize_t ReadChunk(int fd, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The log file's path; empty (traced) when the client has none that may be
// opened.
std::string LogPath(const std::string& guid) {
  ClientAvInfoRecord info;
  memset(&info, 0, sizeof info);
  uint32_t error = 0;
  if (!GetClientAVInfoByGUID(guid.c_str(), &info, &error)) {
    TRACE_ERROR("GetClientAVInfoByGUID() failed (Error = %u).", error);
    return {};
  }
  if (!info.byInstallerLog) return {};
  const std::string name(pagekit::Utf8(info.szInstallerLog).text);
  if (!IsPlainFileName(name)) {
    TRACE_ERROR("Installer log name refused: not a file name in the log directory.");
    return {};
  }
  const std::string dir = DirectoryUtf8(GetAdmnConInstallerLogDir);
  if (dir.empty()) {
    TRACE_ERROR("GetAdmnConInstallerLogDir() failed.");
    return {};
  }
  return dir + name;
}

}  // namespace

int CHubDeskCgi::ShowInstallerLogPage() {
  TRACE_INFO("Start..");
  pagekit::XmlAnswer answer;
  answer.Declaration();
  if (!ReadClientGuidRequest())
    answer.False("The installer log request cannot be read.");
  else if (!PrintXMLForInstallLogPage(answer))
    TRACE_ERROR("PrintXMLForInstallLogPage() failed.");
  answer.Flush();
  TRACE_INFO("End.");
  return 0;
}

bool CHubDeskCgi::PrintXMLForInstallLogPage(pagekit::XmlAnswer& answer) {
  const std::string path = LogPath(clntGuid_);
  if (!path.empty() && access(path.c_str(), F_OK) != 0) TRACE_ERROR("File not present.");
  // Non-blocking, so a name that is not a regular file cannot stall the
  // request; not through a symbolic link, which could lead anywhere the
  // program may read (the database and its key); only regular files are
  // read.
  const int fd =
      path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    TRACE_ERROR("Unable to open file.");
    return false;
  }

  // Each chunk is written once the next read shows whether the file goes
  // on, so a surrogate pair cut by the chunk boundary moves whole into the
  // next chunk instead of becoming two replacement characters.
  answer << "<InstallLog>";
  char chunk[kLogChunkBytes];
  std::u16string current;
  bool ok = true;
  for (;;) {
    const ssize_t got = ReadChunk(fd, chunk, sizeof chunk);
    if (got < 0) {
      TRACE_ERROR("Error in reading file.");
      ok = false;
    }
    // UTF-16 little-endian: an odd last byte is half a character and dropped.
    std::u16string next;
    for (ssize_t i = 0; i + 1 < got; i += 2)
      next.push_back(static_cast<char16_t>(static_cast<unsigned char>(chunk[i]) |
                                           static_cast<unsigned char>(chunk[i + 1]) << 8));
    if (!current.empty()) {
      if (!next.empty() && (current.back() & 0xFC00) == 0xD800) {
        next.insert(next.begin(), current.back());
        current.pop_back();
      }
      answer.Element("ErrInfo", std::u16string_view(current));
    }
    current = std::move(next);
    // A short read is the end of the file: its chunk is written too.
    if (got < static_cast<ssize_t>(sizeof chunk)) break;
  }
  if (ok && !current.empty()) answer.Element("ErrInfo", std::u16string_view(current));
  close(fd);
  answer << "</InstallLog>";
  return ok;
}
