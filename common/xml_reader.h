// xml_reader.h: reading request documents. Documents come from the network,
// so the parser runs without network access and without entity
// substitution, and a document with a DTD is refused: no entity expansion
// can make it grow. Its size is bounded (max_request_document of the
// configuration), shapes on which the parser's work grows faster than the
// text (hundreds of attributes on one element, a comment that never ends)
// are refused before parsing, and the parse ends at the first error.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>

class XmlReader {
 public:
  XmlReader() = default;
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // False for a null text, a text the parser rejects, one with a DTD, one
  // above the size limit or of a refused shape, or a document without a
  // root element.
  bool SetXML(const char* text);
  bool SetXML(const std::string& text);
  xmlNodePtr GetRootElement() const { return root_; }

  // First direct child element named `name`, ignoring ASCII case.
  static bool GetXMLChildNode(xmlNodePtr parent, const char* name, xmlNodePtr* child);

  // Attribute readers: false when an argument is null or the attribute is
  // absent. ULong reads like "%u" (no leading number: output unchanged);
  // Byte reads a decimal (0 when not numeric) cut to 8 bits.
  static bool GetAttributeULong(xmlNodePtr element, const char* name, uint32_t* value);
  static bool GetAttributeByte(xmlNodePtr element, const char* name, uint8_t* value);

  // Element text readers over the element's whole text content: false when
  // an argument is null or the element has no text.
  static bool GetNodeULong(xmlNodePtr element, uint32_t* value);
  static bool GetNodeUShort(xmlNodePtr element, uint16_t* value);
  static bool GetNodeByte(xmlNodePtr element, uint8_t* value);
  static bool GetNodeText(xmlNodePtr element, std::string& value);
  // The text as UTF-16 in buf[size]; false (buffer cleared) when it does not
  // fit with its terminator.
  static bool GetNodeWideText(xmlNodePtr element, char16_t* buf, size_t size);

 private:
  std::string text_;
  xmlDocPtr doc_ = nullptr;
  xmlNodePtr root_ = nullptr;
};

// libxml2 strings released on every path.
struct XmlCharRelease {
  void operator()(xmlChar* p) const noexcept { xmlFree(p); }
};
using XmlString = std::unique_ptr<xmlChar, XmlCharRelease>;
