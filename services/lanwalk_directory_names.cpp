// lanwalk_directory_names.cpp: the texts that go into LDAP requests: DN and
// filter values escaped by their RFCs, and the DN that a domain name, DN or
// "LDAP://" path names.
#include <ldap.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "services/lanwalk_directory.h"
#include "services/ldap_library.h"

namespace {

// The directory library's calls; only used once Ldap() is known loaded
// (a connection opened, or Loaded() checked).
const ldaplib::Api& Ldap() {
  return *ldaplib::Get();
}

void PutHex(std::string& out, unsigned char c) {
  char hex[4];
  snprintf(hex, sizeof hex, "\\%02x", c);
  out += hex;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool IsDn(const std::string& text) {
  if (!ldaplib::Get()) return false;
  LDAPDN parsed = nullptr;
  const int rc = Ldap().ldap_str2dn(text.c_str(), &parsed, LDAP_DN_FORMAT_LDAPV3);
  const bool ok = rc == LDAP_SUCCESS && parsed && parsed[0];
  Ldap().ldap_dnfree(parsed);
  return ok;
}

}  // namespace

namespace lanwalk {

std::string EscapeDnValue(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    const bool edgeBlank = c == ' ' && (i == 0 || i + 1 == value.size());
    if (c < 0x20 || c == 0x7f) {
      PutHex(out, c);
    } else if (edgeBlank || (c == '#' && i == 0) || c == ',' || c == '+' || c == '"' || c == '\\' ||
               c == '<' || c == '>' || c == ';' || c == '=') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string EscapeFilterValue(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 8);
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == 0)
      PutHex(out, c);
    else
      out += ch;
  }
  return out;
}

bool DomainDn(std::string_view domainOrPath, std::string& dn) {
  dn.clear();
  std::string_view text = Trim(domainOrPath);
  if (StartsWithNoCase(text, "ldap://")) {
    text.remove_prefix(7);
    // "LDAP://server/DN": only the configured server is contacted, so the
    // server part names nothing here.
    const size_t slash = text.find('/');
    const size_t equals = text.find('=');
    if (slash != std::string_view::npos && (equals == std::string_view::npos || slash < equals))
      text.remove_prefix(slash + 1);
  }
  if (text.empty() || text.find('\0') != std::string_view::npos) return false;
  if (text.find('=') != std::string_view::npos) {
    std::string candidate(text);
    if (!IsDn(candidate)) return false;
    dn = std::move(candidate);
    return true;
  }
  // A DNS name: one DC component per label.
  std::string built;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    const std::string_view label = text.substr(start, dot - start);
    if (label.empty()) return false;
    if (!built.empty()) built += ',';
    built += "DC=";
    built += EscapeDnValue(label);
    start = dot + 1;
  }
  dn = std::move(built);
  return true;
}

}  // namespace lanwalk
