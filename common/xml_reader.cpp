// xml_reader.cpp: parsing request documents with libxml2.
#include "common/xml_reader.h"

#include <libxml/parser.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "common/text_convert.h"

namespace {

// No network, no entity substitution (the default), no error output on
// stderr: the web server would copy it into its own log.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

bool ReadContent(xmlNodePtr element, std::string& out) {
  if (!element) return false;
  XmlString content(xmlNodeGetContent(element));
  if (!content || !*content) return false;
  out = reinterpret_cast<const char*>(content.get());
  return true;
}

}  // namespace

XmlReader::~XmlReader() {
  if (doc_) xmlFreeDoc(doc_);
}

bool XmlReader::SetXML(const char* text) {
  if (!text) return false;
  return SetXML(std::string(text));
}

bool XmlReader::SetXML(const std::string& text) {
  if (doc_) xmlFreeDoc(doc_);
  doc_ = nullptr;
  root_ = nullptr;
  text_ = text;
  doc_ =
      xmlReadMemory(text_.data(), static_cast<int>(text_.size()), nullptr, nullptr, kParseOptions);
  if (!doc_) return false;
  if (doc_->intSubset || doc_->extSubset) {
    xmlFreeDoc(doc_);
    doc_ = nullptr;
    return false;
  }
  root_ = xmlDocGetRootElement(doc_);
  if (!root_) {
    xmlFreeDoc(doc_);
    doc_ = nullptr;
    return false;
  }
  return true;
}

bool XmlReader::GetXMLChildNode(xmlNodePtr parent, const char* name, xmlNodePtr* child) {
  if (child) *child = nullptr;
  if (!parent || !name || !child) return false;
  for (xmlNodePtr node = parent->children; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE &&
        strcasecmp(reinterpret_cast<const char*>(node->name), name) == 0) {
      *child = node;
      return true;
    }
  }
  return false;
}

bool XmlReader::GetAttributeULong(xmlNodePtr element, const char* name, uint32_t* value) {
  if (!element || !name || !value) return false;
  XmlString text(xmlGetProp(element, reinterpret_cast<const xmlChar*>(name)));
  if (!text) return false;
  unsigned int parsed;
  if (sscanf(reinterpret_cast<const char*>(text.get()), "%u", &parsed) == 1) *value = parsed;
  return true;
}

bool XmlReader::GetAttributeByte(xmlNodePtr element, const char* name, uint8_t* value) {
  if (!element || !name || !value) return false;
  XmlString text(xmlGetProp(element, reinterpret_cast<const xmlChar*>(name)));
  if (!text) return false;
  *value = static_cast<uint8_t>(atoi(reinterpret_cast<const char*>(text.get())));
  return true;
}

bool XmlReader::GetNodeULong(xmlNodePtr element, uint32_t* value) {
  std::string text;
  if (!value || !ReadContent(element, text)) return false;
  unsigned int parsed;
  if (sscanf(text.c_str(), "%u", &parsed) == 1) *value = parsed;
  return true;
}

bool XmlReader::GetNodeUShort(xmlNodePtr element, uint16_t* value) {
  std::string text;
  if (!value || !ReadContent(element, text)) return false;
  unsigned short parsed;
  if (sscanf(text.c_str(), "%hu", &parsed) == 1) *value = parsed;
  return true;
}

bool XmlReader::GetNodeByte(xmlNodePtr element, uint8_t* value) {
  std::string text;
  if (!value || !ReadContent(element, text)) return false;
  *value = static_cast<uint8_t>(atoi(text.c_str()));
  return true;
}

bool XmlReader::GetNodeText(xmlNodePtr element, std::string& value) {
  return ReadContent(element, value);
}

bool XmlReader::GetNodeWideText(xmlNodePtr element, char16_t* buf, size_t size) {
  std::string text;
  if (!buf || size == 0) return false;
  buf[0] = 0;
  if (!ReadContent(element, text)) return false;
  return ConvertUTF8ToWideChar(text, buf, size);
}
