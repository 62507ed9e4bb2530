// cgi_multipart.cpp: reading and splitting multipart/form-data bodies.
#include "common/cgi_multipart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/cgi_params.h"

int64_t ParseContentLength(const char* text, int64_t maxBody) {
  if (!text || !*text) return -1;
  errno = 0;
  char* end = nullptr;
  const long long value = strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > maxBody) return -1;
  return value;
}

CCGIMultipart::CCGIMultipart(const char* contentLength, FILE* in, int64_t maxBody) {
  const int64_t length = ParseContentLength(contentLength, maxBody);
  if (length <= 0 || !in) return;
  // One byte less than announced: the closing boundary then lacks its CR LF,
  // which is what ends the parse loop with success.
  const size_t want = static_cast<size_t>(length - 1);
  // A body whose buffer cannot be had is absent like any refused body.
  try {
    body_.resize(want);
  } catch (const std::bad_alloc&) {
    return;
  }
  size_t got = 0;
  while (got < want) {
    const size_t n = fread(body_.data() + got, 1, want - got, in);
    if (n == 0) break;
    got += n;
  }
  body_.resize(got);
  hasBody_ = true;
}

CCGIMultipart::CCGIMultipart(std::string body) : body_(std::move(body)), hasBody_(true) {}

bool CCGIMultipart::ReadLine(std::string_view& line, size_t limit) {
  const std::string_view rest = std::string_view(body_).substr(pos_);
  const size_t crlf = rest.find("\r\n");
  if (crlf == std::string_view::npos || crlf > limit) return false;
  line = rest.substr(0, crlf);
  pos_ += crlf + 2;
  return true;
}

bool CCGIMultipart::Parse(std::string& fileName, std::unique_ptr<uint8_t[]>& fileData,
                          uint32_t& fileSize) {
  if (!hasBody_) return false;
  std::string_view boundaryLine;
  if (!ReadLine(boundaryLine, kMaxBoundaryLine)) return false;
  const std::string boundary(boundaryLine);
  pos_ = 0;
  static constexpr std::string_view kNameMarker = "name=\"";
  static constexpr std::string_view kFileMarker = "filename=\"";

  for (;;) {
    // Scanning lines are only compared, never kept, so they have no limit.
    std::string_view line;
    if (!ReadLine(line, std::string::npos)) return true;
    if (line.substr(0, boundary.size()) != boundary) continue;

    std::string_view header;
    if (!ReadLine(header, kMaxLine)) return false;
    const size_t nameAt = header.find(kNameMarker);
    if (nameAt == std::string_view::npos) return false;
    std::string_view name = header.substr(nameAt + kNameMarker.size());
    name = name.substr(0, name.find('"'));

    const size_t fileAt = header.find(kFileMarker);
    const bool isFile = fileAt != std::string_view::npos && fileAt > 0;
    std::string partFileName;
    if (isFile) {
      std::string_view text = header.substr(fileAt + kFileMarker.size());
      partFileName = std::string(text.substr(0, text.find('"')));
      std::string_view contentType;
      if (!ReadLine(contentType, kMaxLine)) return false;
    }
    std::string_view blank;
    if (!ReadLine(blank, kMaxLine)) return false;

    const size_t searchFrom = pos_ + 1;
    if (searchFrom > body_.size()) return false;
    const size_t found = std::string_view(body_).find(boundary, searchFrom);
    if (found == std::string_view::npos) return false;
    const size_t n = found - searchFrom;
    if (n == 0) return false;

    if (isFile) {
      if (partFileName.empty()) return false;
      std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[n]);
      if (!bytes) return false;
      memcpy(bytes.get(), body_.data() + pos_, n);
      pos_ += n;
      fileName = std::move(partFileName);
      fileData = std::move(bytes);
      fileSize = static_cast<uint32_t>(n);
      ++fileCount_;
    } else {
      std::string_view value;
      if (!ReadLine(value, kMaxLine)) return false;
      fields_.emplace_back(UrlDecode(name), UrlDecode(value));
    }
  }
}
