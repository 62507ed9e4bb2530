// download_rows.cpp: UTF-16 little-endian cells and rows on standard output.
#include "clientmanager/download_rows.h"

#include <cstdio>

#include "platform/utf16.h"

namespace downloads {
namespace {

constexpr size_t kWriteAtBytes = 64 * 1024;

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

DownloadRows::~DownloadRows() {
  Flush();
}

void DownloadRows::AppendUnit(char16_t unit) {
  const char bytes[2] = {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  bytes_.append(bytes, 2);
}

// Little-endian whatever the host: each unit low byte first, written in
// place rather than appended byte by byte (this runs for every character of
// a 100,000-row download).
void DownloadRows::Append(std::u16string_view text) {
  const size_t at = bytes_.size();
  bytes_.resize(at + 2 * text.size());
  char* out = bytes_.data() + at;
  for (const char16_t unit : text) {
    *out++ = static_cast<char>(unit & 0xFF);
    *out++ = static_cast<char>(unit >> 8);
  }
}

// Plain ASCII, the common case of addresses, versions and dates, widens
// without a conversion.
void DownloadRows::AppendAscii(std::string_view text) {
  if (!IsAscii(text)) {
    Append(platform::Utf8ToUtf16(text));
    return;
  }
  const size_t at = bytes_.size();
  bytes_.resize(at + 2 * text.size());
  char* out = bytes_.data() + at;
  for (const char c : text) {
    *out++ = c;
    *out++ = 0;
  }
}

void DownloadRows::Cell(std::u16string_view text) {
  Append(text);
  AppendUnit(u'\t');
}

void DownloadRows::CellUtf8(std::string_view text) {
  AppendAscii(text);
  AppendUnit(u'\t');
}

void DownloadRows::LastCell(std::u16string_view text) {
  Append(text);
  Append(u"\r\n");
  MaybeWrite();
}

void DownloadRows::LastCellUtf8(std::string_view text) {
  AppendAscii(text);
  Append(u"\r\n");
  MaybeWrite();
}

void DownloadRows::MaybeWrite() {
  if (bytes_.size() < kWriteAtBytes) return;
  fwrite(bytes_.data(), 1, bytes_.size(), stdout);
  bytes_.clear();
}

void DownloadRows::Flush() {
  if (!bytes_.empty()) fwrite(bytes_.data(), 1, bytes_.size(), stdout);
  bytes_.clear();
  fflush(stdout);
}

}  // namespace downloads
