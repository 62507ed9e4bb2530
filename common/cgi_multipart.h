// cgi_multipart.h: multipart/form-data request bodies (RFC 7578): plain form
// fields and one uploaded file.
//
// The parser reads the body line by line (CR LF), taking the first line as
// the boundary. Quirks that pages rely on are kept: a field's value is its
// first line only; the part right after a file part is skipped; with several
// file parts the last one counts; the file's bytes end with the CR before
// the next boundary (the request object drops it).
//
// Bad input ends the parse with false and keeps what was taken before: a
// boundary line over 63 bytes, a kept line (part header, field value) over
// 2047 bytes, a part header without name="..., a part with no boundary after
// it. A CONTENT_LENGTH that is not a number, negative, or above the
// configured limit leaves the body absent (it is never read).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CCGIMultipart {
 public:
  static constexpr size_t kMaxBoundaryLine = 63;
  static constexpr size_t kMaxLine = 2047;

  // Reads CONTENT_LENGTH - 1 bytes of `in` (the last body byte, normally the
  // final line feed, is never read). `contentLength` is the raw variable.
  CCGIMultipart(const char* contentLength, FILE* in, int64_t maxBody);
  // A body given directly (tests).
  explicit CCGIMultipart(std::string body);
  virtual ~CCGIMultipart() = default;

  // File outputs are left untouched when no file part is found.
  bool Parse(std::string& fileName, std::unique_ptr<uint8_t[]>& fileData, uint32_t& fileSize);

  const std::vector<std::pair<std::string, std::string>>& Fields() const { return fields_; }
  bool HasBody() const { return hasBody_; }

 private:
  bool ReadLine(std::string_view& line, size_t limit);

  std::string body_;
  bool hasBody_ = false;
  size_t pos_ = 0;
  int fileCount_ = 0;
  std::vector<std::pair<std::string, std::string>> fields_;
};

// CONTENT_LENGTH as the request object reads it: the decimal value, or -1
// when absent, not a whole number, negative, or above `maxBody`.
int64_t ParseContentLength(const char* text, int64_t maxBody);
