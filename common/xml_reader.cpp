// xml_reader.cpp: parsing request documents with libxml2.
#include "common/xml_reader.h"

#include <libxml/parser.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "common/text_convert.h"
#include "services/console_config.h"

namespace {

// No network, no entity substitution (the default), no error output on
// stderr: the web server would copy it into its own log.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// libxml2 checks an element's attributes against each other pairwise, so
// their number must stay small; no page sends more than a few dozen.
constexpr size_t kMaxAttributes = 256;

size_t MaxDocumentBytes() {
  static const size_t limit = static_cast<size_t>(consoleconfig::ClampedInt(
      consoleconfig::kMaxRequestDocument, consoleconfig::kDefaultMaxRequestDocument, 1,
      consoleconfig::kMaxMaxRequestBody));
  return limit;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One linear pass over the text that refuses, before libxml2 sees it, the
// shapes on which libxml2 does super-linear work and that no page sends:
// a start tag with more than kMaxAttributes attributes, a comment, CDATA
// section, processing instruction or tag that never ends, a comment holding
// "--", and any DTD. The text must be in an ASCII-compatible encoding (no
// NUL bytes, starting with '<'), so that the markup seen here is the markup
// the parser sees.
bool ShapeAcceptable(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  size_t i = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // UTF-8 byte-order mark
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i >= text.size() || text[i] != '<') return false;
  while (i < text.size()) {
    const size_t open = text.find('<', i);
    if (open == std::string_view::npos) return true;
    const std::string_view rest = text.substr(open);
    size_t end;
    if (rest.substr(0, 4) == "<!--") {
      end = text.find("--", open + 4);
      if (end == std::string_view::npos || text.substr(end, 3) != "-->") return false;
      i = end + 3;
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      end = text.find("]]>", open + 9);
      if (end == std::string_view::npos) return false;
      i = end + 3;
    } else if (rest.substr(0, 2) == "<!") {
      return false;  // a DTD or something worse
    } else if (rest.substr(0, 2) == "<?") {
      end = text.find("?>", open + 2);
      if (end == std::string_view::npos) return false;
      i = end + 2;
    } else {
      // A tag: every attribute has one '=' outside quoted values.
      size_t attributes = 0;
      char quote = 0;
      size_t j = open + 1;
      for (; j < text.size(); ++j) {
        const char c = text[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          if (++attributes > kMaxAttributes) return false;
        } else if (c == '>') {
          break;
        }
      }
      if (j >= text.size()) return false;
      i = j + 1;
    }
  }
  return true;
}

// The first error ends the parse: libxml2 would otherwise go on scanning
// the rest of a document it has already refused.
void StopAtFirstError(void* /*userData*/, xmlErrorPtr error) {
  if (!error || error->level < XML_ERR_ERROR || !error->ctxt) return;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(error->ctxt));
}

xmlDocPtr ParseDocument(const std::string& text) {
  if (text.size() > MaxDocumentBytes() || !ShapeAcceptable(text)) return nullptr;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return nullptr;
  ctxt->sax->serror = StopAtFirstError;
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr,
                                    nullptr, kParseOptions);
  if (doc && !ctxt->wellFormed) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  xmlFreeParserCtxt(ctxt);
  return doc;
}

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
  doc_ = ParseDocument(text_);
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
