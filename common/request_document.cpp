// request_document.cpp: reading the pages' request documents.
#include "common/request_document.h"

#include <strings.h>

#include <cctype>

#include "common/trace.h"

namespace pagekit {
namespace {

bool IsWanted(xmlNodePtr node, ChildNodes nodes) {
  return nodes == ChildNodes::kAny || node->type == XML_ELEMENT_NODE;
}

}  // namespace

bool RequestDocument::Parse(const std::string& text) {
  if (reader_.SetXML(text)) return true;
  TRACE_ERROR("SetXML failed: the request document cannot be read.");
  return false;
}

bool RequestDocument::Open(const std::string& text, ChildNodes nodes) {
  if (!Parse(text)) return false;
  if (FirstChild(nodes)) return true;
  TRACE_ERROR("Falied to get child node.");
  return false;
}

const char* RequestDocument::RootName() const {
  return Root() ? reinterpret_cast<const char*>(Root()->name) : "";
}

xmlNodePtr RequestDocument::FirstChildOf(xmlNodePtr parent, ChildNodes nodes) {
  if (!parent) return nullptr;
  for (xmlNodePtr node = parent->children; node; node = node->next)
    if (IsWanted(node, nodes)) return node;
  return nullptr;
}

void RequestDocument::ForEachChildOf(
    xmlNodePtr parent, ChildNodes nodes,
    const std::function<void(const char* name, xmlNodePtr node)>& read) {
  if (!parent) return;
  // A CDATA section has no name in libxml2: readers get "" rather than a
  // null they would have to check for.
  for (xmlNodePtr node = parent->children; node; node = node->next)
    if (IsWanted(node, nodes))
      read(node->name ? reinterpret_cast<const char*>(node->name) : "", node);
}

std::string NodeText(xmlNodePtr node) {
  std::string text;
  if (node) XmlReader::GetNodeText(node, text);
  return text;
}

bool AttributeText(xmlNodePtr node, const char* name, std::string& value) {
  value.clear();
  if (!node) return false;
  XmlString text(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
  if (!text) return false;
  value = reinterpret_cast<const char*>(text.get());
  return true;
}

bool NameIs(const char* name, const char* expected) {
  return name && strcasecmp(name, expected) == 0;
}

int32_t AtoiText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

bool ReadObjectId(int32_t value, uint16_t* id) {
  if (value < 0 || value > 0xFFFF) {
    TRACE_ERROR("Id %d outside 0..65535 refused.", value);
    return false;
  }
  *id = static_cast<uint16_t>(value);
  return true;
}

std::string CutUtf8(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

}  // namespace pagekit
