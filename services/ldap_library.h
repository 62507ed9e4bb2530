// ldap_library.h: the directory client library, loaded on first use. Only
// the directory commands talk LDAP; linked into the deployment program,
// libldap and the TLS libraries it needs would be loaded by every one of
// its requests. It is opened with dlopen the first time a connection is
// made (or a name parsed) and kept for the process.
#pragma once

#include <ldap.h>

// The calls of the library this system makes, by their own names.
#define CONSOLE_LDAP_CALLS(X)        \
  X(ber_bvdup)                       \
  X(ber_bvfree)                      \
  X(ber_memfree)                     \
  X(ldap_control_find)               \
  X(ldap_control_free)               \
  X(ldap_controls_free)              \
  X(ldap_create_page_control)        \
  X(ldap_dn2str)                     \
  X(ldap_dnfree)                     \
  X(ldap_err2string)                 \
  X(ldap_first_entry)                \
  X(ldap_free_urldesc)               \
  X(ldap_get_dn)                     \
  X(ldap_get_values_len)             \
  X(ldap_initialize)                 \
  X(ldap_memfree)                    \
  X(ldap_msgfree)                    \
  X(ldap_next_entry)                 \
  X(ldap_parse_pageresponse_control) \
  X(ldap_parse_result)               \
  X(ldap_sasl_bind_s)                \
  X(ldap_search_ext_s)               \
  X(ldap_set_option)                 \
  X(ldap_start_tls_s)                \
  X(ldap_str2dn)                     \
  X(ldap_unbind_ext_s)               \
  X(ldap_url_parse)                  \
  X(ldap_value_free_len)

namespace ldaplib {

struct Api {
#define CONSOLE_LDAP_MEMBER(name) decltype(&::name) name;
  CONSOLE_LDAP_CALLS(CONSOLE_LDAP_MEMBER)
#undef CONSOLE_LDAP_MEMBER
};

// The library's calls; null (said once on stderr) when it cannot be loaded
// or lacks one of them.
const Api* Get();

}  // namespace ldaplib
