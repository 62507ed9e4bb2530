// fuzz_multipart.cpp: multipart/form-data bodies, and the CONTENT_LENGTH
// text that decides whether a body is read at all.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/cgi_multipart.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  CCGIMultipart multipart(input);
  std::string fileName;
  std::unique_ptr<uint8_t[]> fileData;
  uint32_t fileSize = 0;
  multipart.Parse(fileName, fileData, fileSize);
  // Nothing handed out can be larger than the body it came from.
  FUZZ_REQUIRE(fileSize <= input.size());
  FUZZ_REQUIRE(fileData || fileSize == 0);
  size_t fieldBytes = 0;
  for (const auto& [name, value] : multipart.Fields()) {
    FUZZ_REQUIRE(value.size() <= CCGIMultipart::kMaxLine);
    fieldBytes += name.size() + value.size();
  }
  FUZZ_REQUIRE(fieldBytes <= input.size());

  // The same text as a CONTENT_LENGTH value (up to its first NUL).
  const int64_t length = ParseContentLength(input.c_str(), 1 << 20);
  FUZZ_REQUIRE(length >= -1 && length <= (1 << 20));
  return 0;
}
