// lanwalk_directory.cpp: the directory calls over one LDAP connection per
// call: connect (TLS as configured, the certificate always verified), find
// the user and bind as it, then paged searches.
#include "services/lanwalk_directory.h"

#include <ldap.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/utf16.h"
#include "services/console_config.h"
#include "services/ldap_library.h"
#include "services/secret_box.h"
#include "services/service_errors.h"
#include "services/tracer.h"

using lanwalk::kErrDirectoryBadName;
using lanwalk::kErrDirectoryCredentials;
using lanwalk::kErrDirectoryFailed;
using lanwalk::kErrDirectoryNoObject;
using lanwalk::kErrDirectoryUnreachable;

namespace {

// The directory library's calls; only used once Ldap() is known loaded
// (a connection opened, or Loaded() checked).
const ldaplib::Api& Ldap() {
  return *ldaplib::Get();
}

constexpr int kPageSize = 500;
// The longest user name, password or domain text read from a caller.
constexpr size_t kTextChars = 260;

std::string Narrow(const char16_t* text, size_t size) {
  if (!text) return {};
  return platform::Utf16ToUtf8(platform::U16View(text, size));
}

// The library's trace lines carry its own module name.
#define LANWALK_TRACE(level, ...)                                                \
  do {                                                                           \
    if (tracer::Enabled(level))                                                  \
      WriteTrace((level), "lanwalk", __func__, __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)

void Trace(const char* function, const char* what, int rc) {
  if (tracer::Enabled(tracer::kError))
    WriteTrace(tracer::kError, "lanwalk", function, __FILE__, __LINE__, "%s: %s (%d)", what,
               Ldap().ldap_err2string(rc), rc);
}

uint32_t ErrorOfLdap(int rc) {
  switch (rc) {
    case LDAP_SUCCESS:
      return service::kOk;
    case LDAP_INVALID_CREDENTIALS:
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_UNWILLING_TO_PERFORM:
      return kErrDirectoryCredentials;
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
    case LDAP_TIMEOUT:
    case LDAP_UNAVAILABLE:
    case LDAP_BUSY:
      return kErrDirectoryUnreachable;
    case LDAP_NO_SUCH_OBJECT:
      return kErrDirectoryNoObject;
    case LDAP_INVALID_DN_SYNTAX:
      return kErrDirectoryBadName;
    default:
      return kErrDirectoryFailed;
  }
}

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A DN in one spelling, for comparing DNs the directory hands out.
bool DnKey(const char* dn, size_t skipRdns, std::string& key) {
  LDAPDN parsed = nullptr;
  if (Ldap().ldap_str2dn(dn, &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) return false;
  size_t n = 0;
  while (parsed && parsed[n]) ++n;
  bool ok = false;
  if (n >= skipRdns) {
    char* text = nullptr;
    if (Ldap().ldap_dn2str(parsed + skipRdns, &text, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS) {
      key = AsciiLower(text ? text : "");
      ok = true;
    }
    Ldap().ldap_memfree(text);
  }
  Ldap().ldap_dnfree(parsed);
  return ok;
}

// One parse of a DN: its key, its parent's key (the key after the first
// unescaped comma) and the value of its first RDN, unescaped.
bool SplitDn(const char* dn, std::string& key, std::string& parentKey, std::string& firstValue) {
  LDAPDN parsed = nullptr;
  if (Ldap().ldap_str2dn(dn, &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !parsed ||
      !parsed[0] || !parsed[0][0]) {
    Ldap().ldap_dnfree(parsed);
    return false;
  }
  firstValue.assign(parsed[0][0]->la_value.bv_val, parsed[0][0]->la_value.bv_len);
  char* text = nullptr;
  const bool ok = Ldap().ldap_dn2str(parsed, &text, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS && text;
  Ldap().ldap_dnfree(parsed);
  if (!ok) {
    Ldap().ldap_memfree(text);
    return false;
  }
  key = AsciiLower(text);
  Ldap().ldap_memfree(text);
  size_t i = 0;
  while (i < key.size() && key[i] != ',') i += key[i] == '\\' ? 2 : 1;
  parentKey = i < key.size() ? key.substr(i + 1) : std::string();
  return true;
}

// The value of a DN's first RDN (its first attribute), unescaped.
std::string FirstRdnValue(const char* dn) {
  LDAPDN parsed = nullptr;
  std::string value;
  if (Ldap().ldap_str2dn(dn, &parsed, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS && parsed &&
      parsed[0] && parsed[0][0])
    value.assign(parsed[0][0]->la_value.bv_val, parsed[0][0]->la_value.bv_len);
  Ldap().ldap_dnfree(parsed);
  return value;
}

// The domain part of a DN: its trailing DC components (the whole DN when
// it has none), where users are looked up.
std::string DomainPartOf(const std::string& dn) {
  LDAPDN parsed = nullptr;
  if (Ldap().ldap_str2dn(dn.c_str(), &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) return dn;
  size_t n = 0;
  while (parsed && parsed[n]) ++n;
  size_t first = n;
  while (first > 0) {
    const LDAPAVA* ava = parsed[first - 1][0];
    if (!ava || ava->la_attr.bv_len != 2 || strncasecmp(ava->la_attr.bv_val, "dc", 2) != 0) break;
    --first;
  }
  std::string result = dn;
  if (first < n) {
    char* text = nullptr;
    if (Ldap().ldap_dn2str(parsed + first, &text, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS && text)
      result = text;
    Ldap().ldap_memfree(text);
  }
  Ldap().ldap_dnfree(parsed);
  return result;
}

// One connection to the configured directory server.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (ld_) Ldap().ldap_unbind_ext_s(ld_, nullptr, nullptr);
  }

  uint32_t Open() {
    if (!ldaplib::Get()) return kErrDirectoryUnreachable;
    const std::string uri = consoleconfig::String(consoleconfig::kDirectoryUri, "");
    if (uri.empty()) {
      LANWALK_TRACE(tracer::kError, "No directory server is configured (directory_uri).");
      return kErrDirectoryUnreachable;
    }
    int rc = Ldap().ldap_initialize(&ld_, uri.c_str());
    if (rc != LDAP_SUCCESS) {
      Trace(__func__, "ldap_initialize", rc);
      return kErrDirectoryUnreachable;
    }
    const int version = LDAP_VERSION3;
    Ldap().ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
    Ldap().ldap_set_option(ld_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    timeout_.tv_sec = consoleconfig::ClampedInt(consoleconfig::kDirectoryTimeout,
                                                consoleconfig::kDefaultDirectoryTimeout, 1, 300);
    timeout_.tv_usec = 0;
    Ldap().ldap_set_option(ld_, LDAP_OPT_NETWORK_TIMEOUT, &timeout_);
    Ldap().ldap_set_option(ld_, LDAP_OPT_TIMEOUT, &timeout_);
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    Ldap().ldap_set_option(ld_, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    const std::string caFile = consoleconfig::String(consoleconfig::kDirectoryCaFile, "");
    if (!caFile.empty()) Ldap().ldap_set_option(ld_, LDAP_OPT_X_TLS_CACERTFILE, caFile.c_str());
    const int server = 0;
    Ldap().ldap_set_option(ld_, LDAP_OPT_X_TLS_NEWCTX, &server);
    const bool ldaps = AsciiLower(uri.substr(0, 8)) == "ldaps://";
    const std::string tls =
        AsciiLower(consoleconfig::String(consoleconfig::kDirectoryTls, "starttls"));
    if (!ldaps && tls != "none") {
      rc = Ldap().ldap_start_tls_s(ld_, nullptr, nullptr);
      if (rc != LDAP_SUCCESS) {
        Trace(__func__, "StartTLS", rc);
        return kErrDirectoryUnreachable;
      }
    }
    return service::kOk;
  }

  uint32_t Bind(const std::string& dn, const std::string& password) {
    berval cred;
    cred.bv_val = const_cast<char*>(password.data());
    cred.bv_len = password.size();
    const int rc = Ldap().ldap_sasl_bind_s(ld_, dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr,
                                           nullptr, nullptr);
    if (rc != LDAP_SUCCESS) Trace(__func__, "bind", rc);
    return ErrorOfLdap(rc);
  }

  // Every entry of the search, page by page; `onEntry` returns 0 to go on.
  uint32_t Search(const std::string& base, int scope, const std::string& filter,
                  const char* const* attrs, size_t maxEntries,
                  const std::function<uint32_t(LDAPMessage*)>& onEntry) {
    berval* cookie = nullptr;
    size_t count = 0;
    for (;;) {
      LDAPControl* page = nullptr;
      int rc = Ldap().ldap_create_page_control(ld_, kPageSize, cookie, 0, &page);
      Ldap().ber_bvfree(cookie);
      cookie = nullptr;
      if (rc != LDAP_SUCCESS) return kErrDirectoryFailed;
      LDAPControl* controls[] = {page, nullptr};
      LDAPMessage* result = nullptr;
      rc = Ldap().ldap_search_ext_s(ld_, base.c_str(), scope, filter.c_str(),
                                    const_cast<char**>(attrs), 0, controls, nullptr, &timeout_,
                                    LDAP_NO_LIMIT, &result);
      Ldap().ldap_control_free(page);
      if (rc != LDAP_SUCCESS) {
        Ldap().ldap_msgfree(result);
        Trace(__func__, "search", rc);
        return ErrorOfLdap(rc);
      }
      uint32_t failed = service::kOk;
      for (LDAPMessage* e = Ldap().ldap_first_entry(ld_, result); e && !failed;
           e = Ldap().ldap_next_entry(ld_, e)) {
        if (++count > maxEntries) {
          LANWALK_TRACE(tracer::kError, "More than %zu entries listed.", maxEntries);
          failed = kErrDirectoryFailed;
        } else {
          failed = onEntry(e);
        }
      }
      int code = LDAP_SUCCESS;
      LDAPControl** returned = nullptr;
      rc = Ldap().ldap_parse_result(ld_, result, &code, nullptr, nullptr, nullptr, &returned, 1);
      if (failed) {
        Ldap().ldap_controls_free(returned);
        return failed;
      }
      if (rc != LDAP_SUCCESS || code != LDAP_SUCCESS) {
        Ldap().ldap_controls_free(returned);
        return ErrorOfLdap(rc != LDAP_SUCCESS ? rc : code);
      }
      LDAPControl* response =
          Ldap().ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr);
      berval next = {0, nullptr};
      ber_int_t estimate = 0;
      const bool more =
          response &&
          Ldap().ldap_parse_pageresponse_control(ld_, response, &estimate, &next) == LDAP_SUCCESS &&
          next.bv_len > 0;
      Ldap().ldap_controls_free(returned);
      if (!more) {
        Ldap().ber_memfree(next.bv_val);
        return service::kOk;
      }
      cookie = Ldap().ber_bvdup(&next);
      Ldap().ber_memfree(next.bv_val);
      if (!cookie) return kErrDirectoryFailed;
    }
  }

  LDAP* ld() const { return ld_; }

 private:
  LDAP* ld_ = nullptr;
  timeval timeout_{10, 0};
};

const char* const kNoAttributes[] = {LDAP_NO_ATTRS, nullptr};

// The DN of the one entry below `domainDn` that the user name names.
uint32_t FindUser(Connection& connection, const std::string& domainDn, const std::string& user,
                  std::string& dn) {
  if (user.find('=') != std::string::npos) {
    std::string key;
    if (!DnKey(user.c_str(), 0, key)) return kErrDirectoryCredentials;
    dn = user;
    return service::kOk;
  }
  // "@name" is a name the pages wrote without a domain.
  const std::string name = !user.empty() && user[0] == '@' ? user.substr(1) : user;
  std::string account, principal;
  if (const size_t slash = name.find('\\'); slash != std::string::npos) {
    account = name.substr(slash + 1);
  } else if (const size_t at = name.find('@'); at != std::string::npos) {
    principal = name;
    account = name.substr(0, at);
  } else {
    account = name;
  }
  if (account.empty()) return kErrDirectoryCredentials;
  // The look-up is anonymous; only the bind below proves the password.
  if (const uint32_t e = connection.Bind("", "")) return e;
  std::string filter = "(|";
  if (!principal.empty())
    filter += "(userPrincipalName=" + lanwalk::EscapeFilterValue(principal) + ")";
  const std::string escaped = lanwalk::EscapeFilterValue(account);
  filter += "(sAMAccountName=" + escaped + ")(uid=" + escaped + "))";
  std::vector<std::string> found;
  const uint32_t e = connection.Search(domainDn, LDAP_SCOPE_SUBTREE, filter, kNoAttributes, 2,
                                       [&](LDAPMessage* entry) {
                                         char* name = Ldap().ldap_get_dn(connection.ld(), entry);
                                         if (name) found.emplace_back(name);
                                         Ldap().ldap_memfree(name);
                                         return uint32_t{service::kOk};
                                       });
  if (e == kErrDirectoryUnreachable) return e;
  if (e == service::kOk && found.size() == 1) {
    dn = found.front();
    return service::kOk;
  }
  if (found.size() > 1) {
    LANWALK_TRACE(tracer::kError, "The user name names more than one entry.");
    return kErrDirectoryCredentials;
  }
  // Not found, or the directory lets no anonymous client search: a server
  // that takes "user@domain" or "domain\user" as a bind name still proves
  // the password itself; any other refuses the name.
  if (!principal.empty() || name.find('\\') != std::string::npos) {
    dn = name;
    return service::kOk;
  }
  LANWALK_TRACE(tracer::kError, "The user is not an entry of the directory.");
  return kErrDirectoryCredentials;
}

// Connects and binds as the user, found below the domain part of `baseDn`.
uint32_t OpenAs(Connection& connection, const std::string& baseDn, const char16_t* userName,
                const char16_t* password) {
  std::string secret = Narrow(password, kTextChars);
  if (secret.empty()) {
    LANWALK_TRACE(tracer::kError, "Empty password refused before binding.");
    return kErrDirectoryCredentials;
  }
  uint32_t e = connection.Open();
  std::string userDn;
  if (!e) e = FindUser(connection, DomainPartOf(baseDn), Narrow(userName, kTextChars), userDn);
  if (!e) e = connection.Bind(userDn, secret);
  secretbox::ClearSecret(secret);
  return e;
}

uint32_t BaseDn(const char16_t* domainOrPath, std::string& dn) {
  if (!domainOrPath || !lanwalk::DomainDn(Narrow(domainOrPath, kAdPathChars), dn)) {
    LANWALK_TRACE(tracer::kError, "The domain or path names no directory object.");
    return kErrDirectoryBadName;
  }
  return service::kOk;
}

void FreeContainers(ADSyncObject* node) {
  std::vector<ADSyncObject*> stack;
  if (node) stack.push_back(node);
  while (!stack.empty()) {
    ADSyncObject* n = stack.back();
    stack.pop_back();
    if (n->pNextSibling) stack.push_back(n->pNextSibling);
    if (n->pFirstChild) stack.push_back(n->pFirstChild);
    delete n;
  }
}

struct FoundContainer {
  std::string parentKey;
  std::string key;
  std::string name;  // UTF-8, for ordering
  ADSyncObject* node;
};

bool NameBefore(const FoundContainer* a, const FoundContainer* b) {
  const int c = strcasecmp(a->name.c_str(), b->name.c_str());
  return c != 0 ? c < 0 : a->name < b->name;
}

bool IsOrganizationalUnit(LDAP* ld, LDAPMessage* entry) {
  berval** classes = Ldap().ldap_get_values_len(ld, entry, "objectClass");
  bool unit = false;
  for (size_t i = 0; classes && classes[i]; ++i)
    if (classes[i]->bv_len == 18 && strncasecmp(classes[i]->bv_val, "organizationalUnit", 18) == 0)
      unit = true;
  Ldap().ldap_value_free_len(classes);
  return unit;
}

uint32_t ListContainers(const char16_t* domainOrPath, const char16_t* userName,
                        const char16_t* password, bool withContainers, ADSyncObject** tree) {
  std::string baseDn, baseKey;
  if (const uint32_t e = BaseDn(domainOrPath, baseDn)) return e;
  if (!DnKey(baseDn.c_str(), 0, baseKey)) return kErrDirectoryBadName;
  Connection connection;
  if (const uint32_t e = OpenAs(connection, baseDn, userName, password)) return e;

  std::vector<FoundContainer> found;
  std::vector<std::unique_ptr<ADSyncObject>> owned;
  const char* const attrs[] = {"objectClass", nullptr};
  const std::string filter = withContainers
                                 ? "(|(objectClass=organizationalUnit)(objectClass=container))"
                                 : "(objectClass=organizationalUnit)";
  const uint32_t e = connection.Search(
      baseDn, LDAP_SCOPE_SUBTREE, filter, attrs, lanwalk::kMaxContainers + 1,
      [&](LDAPMessage* entry) -> uint32_t {
        char* dn = Ldap().ldap_get_dn(connection.ld(), entry);
        if (!dn) return kErrDirectoryFailed;
        FoundContainer container;
        const bool parsed = SplitDn(dn, container.key, container.parentKey, container.name);
        const std::string path = std::string("LDAP://") + dn;
        Ldap().ldap_memfree(dn);
        if (!parsed) return kErrDirectoryFailed;
        if (container.key == baseKey) return service::kOk;  // the base itself
        const std::u16string widePath = platform::Utf8ToUtf16(path);
        if (widePath.size() >= kAdPathChars) {
          // A cut path would name another object: the container (and so
          // its sub-tree) is left out instead.
          LANWALK_TRACE(tracer::kWarning,
                        "A container path longer than %zu characters is left out.",
                        kAdPathChars - 1);
          return service::kOk;
        }
        auto node = std::make_unique<ADSyncObject>();
        std::memset(node.get(), 0, sizeof(ADSyncObject));
        platform::U16Copy(node->wszCommonName, kAdNameChars, platform::Utf8ToUtf16(container.name));
        platform::U16Copy(
            node->wszObjectType, kAdNameChars,
            IsOrganizationalUnit(connection.ld(), entry) ? u"organizationalUnit" : u"container");
        platform::U16Copy(node->wszAdsPath, kAdPathChars, widePath);
        container.node = node.get();
        owned.push_back(std::move(node));
        found.push_back(std::move(container));
        return service::kOk;
      });
  if (e) return e;
  if (found.size() > lanwalk::kMaxContainers) return kErrDirectoryFailed;

  std::unordered_map<std::string, std::vector<const FoundContainer*>> children;
  for (const FoundContainer& container : found) children[container.parentKey].push_back(&container);
  // Link each level in name order, from the base down; a container whose
  // parent was left out is not reached and is dropped.
  ADSyncObject* first = nullptr;
  std::vector<std::pair<const std::string*, ADSyncObject**>> pending{{&baseKey, &first}};
  while (!pending.empty()) {
    const auto [parentKey, link] = pending.back();
    pending.pop_back();
    auto it = children.find(*parentKey);
    if (it == children.end()) continue;
    std::vector<const FoundContainer*> level = std::move(it->second);
    children.erase(it);
    std::sort(level.begin(), level.end(), NameBefore);
    ADSyncObject** next = link;
    for (const FoundContainer* container : level) {
      *next = container->node;
      next = &container->node->pNextSibling;
      pending.emplace_back(&container->key, &container->node->pFirstChild);
    }
  }
  // The tree owns what it reached; the rest goes with `owned`.
  std::vector<ADSyncObject*> reached;
  for (ADSyncObject* n = first; n;) {
    reached.push_back(n);
    n = n->pNextSibling;
  }
  for (size_t i = 0; i < reached.size(); ++i)
    for (ADSyncObject* c = reached[i]->pFirstChild; c; c = c->pNextSibling) reached.push_back(c);
  std::sort(reached.begin(), reached.end());
  for (auto& node : owned)
    if (std::binary_search(reached.begin(), reached.end(), node.get())) node.release();
  *tree = first;
  return service::kOk;
}

uint32_t ListComputers(const char16_t* adsPath, const char16_t* userName, const char16_t* password,
                       DirectoryComputer** list) {
  std::string baseDn;
  if (const uint32_t e = BaseDn(adsPath, baseDn)) return e;
  Connection connection;
  if (const uint32_t e = OpenAs(connection, baseDn, userName, password)) return e;
  std::vector<std::unique_ptr<DirectoryComputer>> computers;
  const uint32_t e = connection.Search(
      baseDn, LDAP_SCOPE_ONELEVEL, "(objectClass=computer)", kNoAttributes, lanwalk::kMaxComputers,
      [&](LDAPMessage* entry) -> uint32_t {
        char* dn = Ldap().ldap_get_dn(connection.ld(), entry);
        if (!dn) return kErrDirectoryFailed;
        const std::u16string path = platform::Utf8ToUtf16(std::string("LDAP://") + dn);
        const std::u16string name = platform::Utf8ToUtf16(FirstRdnValue(dn));
        Ldap().ldap_memfree(dn);
        if (path.size() >= kAdPathChars || name.size() >= kAdNameChars) {
          LANWALK_TRACE(tracer::kWarning,
                        "A computer whose name or path does not fit is left out.");
          return service::kOk;
        }
        auto computer = std::make_unique<DirectoryComputer>();
        std::memset(computer.get(), 0, sizeof(DirectoryComputer));
        platform::U16Copy(computer->wszCommonName, kAdNameChars, name);
        platform::U16Copy(computer->wszAdsPath, kAdPathChars, path);
        computers.push_back(std::move(computer));
        return service::kOk;
      });
  if (e) return e;
  std::sort(computers.begin(), computers.end(), [](const auto& a, const auto& b) {
    return platform::U16View(a->wszCommonName, kAdNameChars) <
           platform::U16View(b->wszCommonName, kAdNameChars);
  });
  DirectoryComputer* first = nullptr;
  for (auto it = computers.rbegin(); it != computers.rend(); ++it) {
    (*it)->pNext = first;
    first = it->release();
  }
  *list = first;
  return service::kOk;
}

uint32_t ObjectPath(const char16_t* objectName, const char16_t* userName, const char16_t* password,
                    char16_t* path, uint32_t capacity) {
  if (!path || capacity == 0) return kErrDirectoryBadName;
  std::string dn;
  if (const uint32_t e = BaseDn(objectName, dn)) return e;
  Connection connection;
  if (const uint32_t e = OpenAs(connection, dn, userName, password)) return e;
  std::string found;
  const uint32_t e = connection.Search(dn, LDAP_SCOPE_BASE, "(objectClass=*)", kNoAttributes, 1,
                                       [&](LDAPMessage* entry) -> uint32_t {
                                         char* name = Ldap().ldap_get_dn(connection.ld(), entry);
                                         if (name) found = name;
                                         Ldap().ldap_memfree(name);
                                         return service::kOk;
                                       });
  if (e) return e;
  if (found.empty()) return kErrDirectoryNoObject;
  const std::u16string wide = platform::Utf8ToUtf16("LDAP://" + found);
  if (wide.size() >= capacity) {
    LANWALK_TRACE(tracer::kError, "The object's path does not fit %u characters.", capacity);
    return kErrDirectoryBadName;
  }
  platform::U16Copy(path, capacity, wide);
  return service::kOk;
}

std::string Trimmed(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

uint32_t Controllers(DomainControllerNode** tree) {
  std::vector<std::string> names;
  const std::string configured = consoleconfig::String(consoleconfig::kDirectoryControllers, "");
  size_t start = 0;
  while (start <= configured.size()) {
    size_t comma = configured.find(',', start);
    if (comma == std::string::npos) comma = configured.size();
    std::string name = Trimmed(configured.substr(start, comma - start));
    if (!name.empty()) names.push_back(std::move(name));
    start = comma + 1;
  }
  if (names.empty()) {
    const std::string uri = consoleconfig::String(consoleconfig::kDirectoryUri, "");
    LDAPURLDesc* url = nullptr;
    if (!uri.empty() && Ldap().ldap_url_parse(uri.c_str(), &url) == LDAP_URL_SUCCESS &&
        url->lud_host && *url->lud_host)
      names.emplace_back(url->lud_host);
    Ldap().ldap_free_urldesc(url);
  }
  if (names.empty()) {
    LANWALK_TRACE(tracer::kError, "No domain controller is configured.");
    return kErrDirectoryUnreachable;
  }
  DomainControllerNode* first = nullptr;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::u16string wide = platform::Utf8ToUtf16(*it);
    auto* node = new (std::nothrow) DomainControllerNode{};
    char16_t* name = new (std::nothrow) char16_t[wide.size() + 1];
    if (!node || !name) {
      delete node;
      delete[] name;
      FreeDomainControllerTree(first);
      return kErrDirectoryFailed;
    }
    std::copy(wide.begin(), wide.end(), name);
    name[wide.size()] = u'\0';
    node->pwszName = name;
    node->pNextSibling = first;
    first = node;
  }
  *tree = first;
  return service::kOk;
}

}  // namespace

bool GetAllContainerObjectsForDomain(const char16_t* domainOrPath, const char16_t* userName,
                                     const char16_t* password, ADSyncObject** tree, uint32_t* error,
                                     uint8_t withContainers) {
  if (!tree) return service::SetError(error, kErrDirectoryBadName);
  *tree = nullptr;
  return service::SetError(
      error, ListContainers(domainOrPath, userName, password, withContainers != 0, tree));
}

void FreeContainerTree(ADSyncObject* tree) {
  FreeContainers(tree);
}

bool GetAllDomainControllerInForest(DomainControllerNode** tree, uint32_t* error) {
  if (!tree) return service::SetError(error, kErrDirectoryBadName);
  *tree = nullptr;
  return service::SetError(error, Controllers(tree));
}

void FreeDomainControllerTree(DomainControllerNode* tree) {
  std::vector<DomainControllerNode*> stack;
  if (tree) stack.push_back(tree);
  while (!stack.empty()) {
    DomainControllerNode* n = stack.back();
    stack.pop_back();
    if (n->pNextSibling) stack.push_back(n->pNextSibling);
    if (n->pFirstChild) stack.push_back(n->pFirstChild);
    delete[] n->pwszName;
    delete n;
  }
}

bool GetADSPathOfObject(const char16_t* objectName, const char16_t* userName,
                        const char16_t* password, char16_t* path, uint32_t capacity,
                        uint32_t* error) {
  return service::SetError(error, ObjectPath(objectName, userName, password, path, capacity));
}

bool GetAllComputersForObject(const char16_t* adsPath, const char16_t* userName,
                              const char16_t* password, DirectoryComputer** list, uint32_t* error) {
  if (!list) return service::SetError(error, kErrDirectoryBadName);
  *list = nullptr;
  return service::SetError(error, ListComputers(adsPath, userName, password, list));
}

void FreeComputerList(DirectoryComputer* list) {
  while (list) {
    DirectoryComputer* next = list->pNext;
    delete list;
    list = next;
  }
}

bool VerifyDirectoryUser(const char16_t* domain, const char16_t* userName, const char16_t* password,
                         uint32_t* error) {
  std::string dn;
  if (const uint32_t e = BaseDn(domain, dn)) return service::SetError(error, e);
  Connection connection;
  return service::SetError(error, OpenAs(connection, dn, userName, password));
}
