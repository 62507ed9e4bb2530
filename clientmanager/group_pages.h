// group_pages.h: what the group pages (groups.cpp, policies.cpp,
// directory_import.cpp) share: reading their small request documents, the
// answers they have in common, and the steps that follow a change (acting
// user, agent notification, configuration backup).
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/xml_reader.h"

namespace grouppages {

inline constexpr const char* kXmlDeclaration = "<?xml version='1.0' encoding='utf-8'?>";
inline constexpr const char* kTrue = "<Response>TRUE</Response>";
inline constexpr const char* kFalse = "<Response>FALSE</Response>";

// The UTF-16 name buffer of the pages: 259 characters and the terminator.
inline constexpr size_t kNameChars = 260;

// A request document of the group pages. Open() parses it and checks that
// the root has a child node; on failure it traces why and the caller
// answers FALSE.
class RequestDocument {
 public:
  bool Open(const std::string& text);
  xmlNodePtr Root() const { return reader_.GetRootElement(); }
  // Calls `read` with the name and text content of each child node of the
  // root, in document order (so a repeated element's last value wins).
  void ForEachChild(
      const std::function<void(const char* name, const std::string& text)>& read) const;

 private:
  XmlReader reader_;
};

// The text content of a node ("" when it has none).
std::string NodeText(xmlNodePtr node);

// `text` read as C atoi does: leading blanks, a sign, digits up to the first
// non-digit; no digits give 0. Values beyond 32 bits wrap instead of being
// undefined.
int32_t AtoiText(const std::string& text);

// Whether a child node's name is `expected`, ignoring ASCII case.
bool NameIs(const char* name, const char* expected);

// The UTF-8 name as UTF-16 in the pages' name buffer: cut to 259 code units
// (one fewer when the cut would split a surrogate pair) and terminated.
void ReadName(const std::string& utf8, char16_t (&name)[kNameChars]);

// Prints FALSE and flushes: the answer to a request that could not be read.
int AnswerUnreadable();

// Requests a configuration backup after a change; a failure is traced only.
void RequestBackup();

// Tells the agents that a group changed; a failure is traced only.
void NotifyGroupChange(uint16_t groupId);

}  // namespace grouppages
