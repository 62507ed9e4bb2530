// secret_mask.cpp: masking credentials in XML and JSON text for traces.
#include "common/secret_mask.h"

#include <strings.h>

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

std::string MaskSecrets(std::string_view text) {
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
      out.append(MaskSecrets(tagRest));
      i = close + 1;
      if (tagRest.size() >= 2 && tagRest[tagRest.size() - 2] == '/') continue;
      const size_t next = text.find('<', i);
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
