// string_table.h: resource string modules (uistrings, msgcatalog). Each is an
// editable UTF-8 file of `id<TAB>text` lines in the console root, loaded per
// use and released after, the way a resource-only library would be. A missing
// or unreadable file is a failed load. In the text, "\n", "\t" and "\\" stand
// for a line break, a tab and a backslash, so one entry stays one line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {

// File names of the two string modules inside the console root.
inline constexpr const char* kUistringsFile = "uistrings.tsv";
inline constexpr const char* kMsgcatalogFile = "msgcatalog.tsv";

class StringTable {
 public:
  // nullptr when the file cannot be opened; sets errno then.
  static std::unique_ptr<StringTable> Load(const std::string& path);

  // The text of `id`, or nullptr when the table has none.
  const std::u16string* Find(uint32_t id) const;

  // LoadStringW: copies the text into buf[size] (cut to fit, terminated) and
  // returns the number of characters copied; 0 when the id is missing.
  int LoadString(uint32_t id, char16_t* buf, int size) const;

  // LoadStringA: the text as UTF-8 bytes into buf[size]; 0 when missing.
  int LoadStringUtf8(uint32_t id, char* buf, int size) const;

 private:
  std::unordered_map<uint32_t, std::u16string> strings_;
};

// Parses one table's text (exposed for tests and for consolectl's checks).
// Lines that are empty, start with '#', or lack a numeric id are skipped.
std::unordered_map<uint32_t, std::u16string> ParseStringTable(std::string_view text);

}  // namespace platform
