// embedded.h: files built into consolectl (the default string tables), so
// `consolectl init` needs no source tree. The build generates their bytes.
#pragma once

#include <cstddef>
#include <span>

namespace consolectl {

struct EmbeddedFile {
  const char* name;  // file name inside the console root
  const unsigned char* bytes;
  size_t size;
};

std::span<const EmbeddedFile> EmbeddedFiles();

}  // namespace consolectl
