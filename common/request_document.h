// request_document.h: the one reader of the pages' request documents (the
// `xml` parameter or the decrypted payload), over XmlReader.
//
// Pages differ in what counts as a child of the root: most look at child
// elements only, while some older pages walk every child node (text and
// comments included, so the first node may be the blank before the first
// element). Each handler names its choice, ChildNodes::kElements or
// ChildNodes::kAny, where it reads.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/xml_reader.h"
#include "platform/utf16.h"

namespace pagekit {

enum class ChildNodes { kElements, kAny };

class RequestDocument {
 public:
  // Parses `text`; false (traced) when it cannot be parsed.
  bool Parse(const std::string& text);
  // Parses `text` and requires a child of the root of the kind `nodes`;
  // false (traced) otherwise.
  bool Open(const std::string& text, ChildNodes nodes);

  xmlNodePtr Root() const { return reader_.GetRootElement(); }
  const char* RootName() const;
  // The first child of the root of the kind `nodes`; null when none.
  xmlNodePtr FirstChild(ChildNodes nodes) const { return FirstChildOf(Root(), nodes); }
  // Calls `read` with the name and node of each child of the root of the
  // kind `nodes`, in document order (a repeated element's last value wins
  // where the reader assigns). The name is never null ("" for a CDATA
  // section).
  void ForEachChild(ChildNodes nodes,
                    const std::function<void(const char* name, xmlNodePtr node)>& read) const {
    ForEachChildOf(Root(), nodes, read);
  }

  static xmlNodePtr FirstChildOf(xmlNodePtr parent, ChildNodes nodes);
  static void ForEachChildOf(xmlNodePtr parent, ChildNodes nodes,
                             const std::function<void(const char* name, xmlNodePtr node)>& read);

 private:
  XmlReader reader_;
};

// The text content of a node ("" when it has none or the node is null).
std::string NodeText(xmlNodePtr node);
// An attribute's value; false when the attribute is absent.
bool AttributeText(xmlNodePtr node, const char* name, std::string& value);

// Whether a node's name is `expected`, ignoring ASCII case.
bool NameIs(const char* name, const char* expected);

// `text` read as C atoi does: leading blanks, a sign, digits up to the
// first non-digit; no digits give 0. Values beyond 32 bits wrap instead of
// being undefined.
int32_t AtoiText(std::string_view text);
inline int32_t AtoiNode(xmlNodePtr node) {
  return AtoiText(NodeText(node));
}

// Group and policy ids are 16-bit. An id read from a request outside 0 to
// 65535 names no group: false, rather than wrapping onto another one.
bool ReadObjectId(int32_t value, uint16_t* id);

// The UTF-8 text in a page's UTF-16 name buffer: cut to N - 1 code units
// (never inside a surrogate pair) and terminated; the rest zeroed.
template <size_t N>
void ReadName(std::string_view utf8, char16_t (&name)[N]) {
  std::fill(name, name + N, u'\0');
  platform::U16Copy(name, N, platform::Utf8ToUtf16(utf8));
}

// `text` cut to at most `maxBytes` bytes, never inside a UTF-8 sequence.
std::string CutUtf8(std::string text, size_t maxBytes);

}  // namespace pagekit
