// csv_writer.cpp: UTF-16 tab-separated report files, replaced atomically.
#include "common/csv_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "common/spreadsheet_cell.h"
#include "common/trace.h"
#include "platform/utf16.h"

namespace {

// Files being written: descriptor -> temporary file and final path.
struct PendingFile {
  std::string temp;
  std::string target;
};

std::mutex& PendingLock() {
  static std::mutex lock;
  return lock;
}
std::map<int, PendingFile>& Pending() {
  static std::map<int, PendingFile> files;
  return files;
}

// Writes all of `bytes`, retrying after signals; false on a short write.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// UTF-16 code units as little-endian bytes, each line feed as CR LF (the
// file's only line end).
std::string EncodeUnits(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size() * 2 + 8);
  for (char16_t u : units) {
    if (u == u'\n') bytes.append("\r\0", 2);
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

// The field for `value`: an apostrophe before a would-be formula, TAB, CR
// and LF as blanks, quotes doubled, enclosed in quotes when it holds a
// comma, at most kCsvFieldMaxChars units in all.
std::u16string BuildField(std::u16string_view raw) {
  std::u16string value;
  value.reserve(raw.size() + 1);
  if (StartsSpreadsheetFormula(raw)) value.push_back(u'\'');
  for (const char16_t c : raw) value.push_back(IsCellBreak(c) ? u' ' : c);
  const bool enclose = value.find(u',') != std::u16string::npos;
  const size_t room = kCsvFieldMaxChars - (enclose ? 2 : 0);
  std::u16string field;
  if (enclose) field.push_back(u'"');
  for (size_t i = 0; i < value.size(); ++i) {
    // One source character at a time: a doubled quote or a surrogate pair
    // goes in whole or not at all.
    size_t units = 1;
    if (value[i] == u'"')
      units = 2;
    else if ((value[i] & 0xFC00) == 0xD800 && i + 1 < value.size() &&
             (value[i + 1] & 0xFC00) == 0xDC00)
      units = 2;
    if (field.size() - (enclose ? 1 : 0) + units > room) break;
    if (value[i] == u'"') {
      field.append(u"\"\"");
    } else {
      field.append(std::u16string_view(value).substr(i, units));
      i += units - 1;
    }
  }
  if (enclose) field.push_back(u'"');
  return field;
}

// A report left read-only would stop a writer on some systems; make it
// writable again before replacing it. The file is opened without following
// a symbolic link and changed through its descriptor, so a link planted at
// the path never hands another file's mode to us; the rename that follows
// replaces the link itself.
void MakeWritable(const std::string& target) {
  const int fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno != ENOENT) TRACE_ERROR("SetFileAttributesW() failed.");
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ((st.st_mode & S_IWUSR) == 0 && fchmod(fd, (st.st_mode & 07777) | S_IWUSR) != 0))
    TRACE_ERROR("SetFileAttributesW() failed.");
  close(fd);
}

}  // namespace

bool CreateCSVFile(const char16_t* path, int* fd) {
  TRACE_INFO("CreateCSVFile called");
  if (fd) *fd = -1;
  if (!path || !fd) {
    TRACE_ERROR("Invalid parameters.");
    return false;
  }
  const std::string target = platform::Utf16ToUtf8(std::u16string_view(path));

  MakeWritable(target);

  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  const int file = mkostemp(temp.data(), O_CLOEXEC);
  int openError = errno;
  if (file >= 0 && (fchmod(file, 0644) != 0 || !WriteAll(file, std::string("\xFF\xFE", 2)))) {
    openError = errno;
    close(file);
    unlink(temp.c_str());
  } else if (file >= 0) {
    {
      const std::lock_guard<std::mutex> hold(PendingLock());
      Pending()[file] = PendingFile{temp, target};
    }
    *fd = file;
    TRACE_INFO("Exit.");
    return true;
  }
  TRACE_ERROR("_wopen() failed. File path : (%s). Error:(%d)", target.c_str(), openError);
  return false;
}

bool AddCSVRecord(int fd, uint32_t count, const char16_t* const* values) {
  TRACE_INFO("Called..");
  if (!values || fd == -1) {
    TRACE_ERROR("Invalid parameters.");
    return false;
  }
  lseek(fd, 0, SEEK_END);
  uint32_t i = 0;
  for (; i < count; ++i) {
    if (!values[i]) continue;
    if (!WriteAll(fd, EncodeUnits(BuildField(std::u16string_view(values[i]))))) {
      TRACE_ERROR("_write() failed.");
      break;
    }
    if (i + 1 < count && !WriteAll(fd, EncodeUnits(u"\t"))) {
      TRACE_ERROR("_write() failed to write comma(,).");
      break;
    }
  }
  if (!WriteAll(fd, EncodeUnits(u"\n"))) {
    TRACE_ERROR("_write() failed to write '\\n'.");
    return false;
  }
  if (i < count) {
    TRACE_ERROR("Not all values are written to the file.");
    return false;
  }
  TRACE_INFO("End.");
  return true;
}

bool CloseCSVFile(int fd) {
  if (fd == -1) return true;
  PendingFile file;
  bool pending = false;
  {
    const std::lock_guard<std::mutex> hold(PendingLock());
    const auto it = Pending().find(fd);
    if (it != Pending().end()) {
      file = std::move(it->second);
      Pending().erase(it);
      pending = true;
    }
  }
  if (!pending) {  // not one of ours: closing is all there is to do
    close(fd);
    return true;
  }

  bool ok = fsync(fd) == 0;
  if (close(fd) != 0 && errno != EINTR) ok = false;
  if (ok && rename(file.temp.c_str(), file.target.c_str()) == 0) return true;
  TRACE_ERROR("Cannot complete the file (%s). Error:(%d)", file.target.c_str(), errno);
  unlink(file.temp.c_str());
  return false;
}
