// secret_mask.cpp: masking credentials in XML and JSON text for traces.
#include "common/secret_mask.h"

#include <libxml/tree.h>
#include <strings.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/xml_reader.h"
#include "services/console_config.h"

namespace {

constexpr std::string_view kMask = "***";

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == ':' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i)
    if (strncasecmp(text.data() + i, word.data(), word.size()) == 0) return true;
  return false;
}

bool IsSecretName(std::string_view name) {
  return ContainsIgnoringCase(name, "password") || ContainsIgnoringCase(name, "pwd");
}

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
    ++at;
  return at;
}

// The end of a quoted value opened at `open` (the quote), honouring
// backslash escapes when `escapes` (JSON).
size_t QuotedEnd(std::string_view text, size_t open, bool escapes) {
  const char quote = text[open];
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (escapes && text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == quote) return i;
  }
  return text.size();
}

}  // namespace

// The lexical masker: for text that is neither a well-formed XML document
// nor JSON. It finds the usual forms by their spelling alone.
std::string MaskLexically(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!IsNameChar(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    const size_t start = i;
    while (i < text.size() && IsNameChar(text[i])) ++i;
    const std::string_view name = text.substr(start, i - start);
    out.append(name);
    if (!IsSecretName(name)) continue;

    const bool elementStart = start > 0 && text[start - 1] == '<';
    const bool jsonKey = start > 0 && text[start - 1] == '"' && i < text.size() && text[i] == '"';
    if (elementStart) {
      // Copy the rest of the start tag (masking its attributes on the way
      // is left to the loop), then mask the element's text.
      size_t close = text.find('>', i);
      if (close == std::string_view::npos) continue;
      std::string_view tagRest = text.substr(i, close + 1 - i);
      out.append(MaskLexically(tagRest));
      i = close + 1;
      if (tagRest.size() >= 2 && tagRest[tagRest.size() - 2] == '/') continue;
      // Everything up to the element's own end tag: CDATA, comments and
      // child elements inside it are part of what a reader would take.
      const size_t next = text.find("</" + std::string(name), i);
      const size_t end = next == std::string_view::npos ? text.size() : next;
      if (end > i) out.append(kMask);
      i = end;
      continue;
    }
    size_t at = SkipBlanks(text, jsonKey ? i + 1 : i);
    const char separator = jsonKey ? ':' : '=';
    if (at >= text.size() || text[at] != separator) continue;
    at = SkipBlanks(text, at + 1);
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) continue;
    const size_t end = QuotedEnd(text, at, /*escapes=*/jsonKey);
    if (jsonKey) out.push_back('"');
    out.append(text.substr(jsonKey ? i + 1 : i, at + 1 - (jsonKey ? i + 1 : i)));
    out.append(kMask);
    if (end < text.size()) out.push_back(text[end]);
    i = end < text.size() ? end + 1 : end;
  }
  return out;
}

namespace {

bool StartsWith(std::string_view text, char c) {
  const size_t at = SkipBlanks(text, 0);
  return at < text.size() && text[at] == c;
}

// Masks below `node`: a secret element loses whatever it holds (text, CDATA,
// comments, processing instructions, child elements: the readers take its
// whole text content) for "***"; a secret attribute's value becomes "***".
void MaskXmlNode(xmlNodePtr node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
      if (IsSecretName(reinterpret_cast<const char*>(attr->name)))
        xmlSetNsProp(node, attr->ns, attr->name, reinterpret_cast<const xmlChar*>("***"));
    if (IsSecretName(reinterpret_cast<const char*>(node->name))) {
      if (node->children)
        xmlNodeSetContent(node, reinterpret_cast<const xmlChar*>(std::string(kMask).c_str()));
      continue;
    }
    MaskXmlNode(node->children);
  }
}

std::optional<std::string> MaskXml(std::string_view text) {
  if (!StartsWith(text, '<')) return std::nullopt;
  XmlReader reader;
  if (!reader.SetXML(std::string(text))) return std::nullopt;
  xmlNodePtr root = reader.GetRootElement();
  xmlDocPtr doc = root->doc;
  std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
  if (!buffer) return std::nullopt;
  for (xmlNodePtr node = doc->children; node; node = node->next) {
    MaskXmlNode(node);
    if (xmlNodeDump(buffer.get(), doc, node, 0, 0) < 0) return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                     static_cast<size_t>(xmlBufferLength(buffer.get())));
}

// JSON nesting deeper than any page sends is not parsed: the tree's walk
// and its printing recurse.
constexpr int kMaxJsonDepth = 64;

bool JsonDepthAcceptable(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

// Any value of a secret key becomes "***", whatever its type; the key is
// compared as the parser reads it, escapes resolved.
void MaskJsonValue(nlohmann::ordered_json& value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) {
      if (IsSecretName(key))
        member = std::string(kMask);
      else
        MaskJsonValue(member);
    }
  } else if (value.is_array()) {
    for (auto& item : value) MaskJsonValue(item);
  }
}

std::optional<std::string> MaskJson(std::string_view text) {
  static const int64_t maxBytes = consoleconfig::ClampedInt(
      consoleconfig::kMaxRequestDocument, consoleconfig::kDefaultMaxRequestDocument, 1,
      consoleconfig::kMaxMaxRequestBody);
  if (static_cast<int64_t>(text.size()) > maxBytes) return std::nullopt;
  if ((!StartsWith(text, '{') && !StartsWith(text, '[')) || !JsonDepthAcceptable(text))
    return std::nullopt;
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  MaskJsonValue(value);
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string MaskSecrets(std::string_view text) {
  if (std::optional<std::string> xml = MaskXml(text)) return *xml;
  if (std::optional<std::string> json = MaskJson(text)) return *json;
  return MaskLexically(text);
}
