// lanwalk_directory.h: the directory half of the network-enumeration
// library, over LDAP (OpenLDAP's libldap): the containers of a domain as a
// tree, the computers of a container, the domain controllers, the path of
// a named object, and checking a user's password.
//
// The server comes from the console's directory settings (console.conf):
//   directory_uri          ldap://host:port or ldaps://host:port
//   directory_tls          starttls (default) or none; an ldaps URI is TLS
//                          from the start and ignores this key
//   directory_ca_file      CA certificates the server's certificate must
//                          chain to (the certificate is always verified)
//   directory_controllers  the forest's domain controllers, comma-separated
//                          (default: the host of directory_uri)
//   directory_timeout      seconds for connecting and for each operation
//                          (default 10)
//
// A domain is named by its DNS name ("corp.example", read as
// DC=corp,DC=example), by a distinguished name, or by a path
// "LDAP://[server/]DN". Paths handed out are "LDAP://" and the DN as the
// directory spells it. Only the configured server is ever contacted: the
// server part of a path is not followed.
//
// Credentials: the user name is a DN, "user@domain", "domain\user",
// "@user" or "user". A name that is not a DN is looked up (anonymously)
// below the domain by userPrincipalName, sAMAccountName or uid; exactly one
// entry must match, and the bind is made as that entry. When none matches
// (or the directory refuses anonymous searches), a "user@domain" or
// "domain\user" name is offered to the bind as it is, for servers that take
// such names; two or more matches are refused. An empty password
// is refused before any bind: to the directory, a simple bind without a
// password is an anonymous bind, which would succeed.
//
// Calls keep the shape the programs expect: a boolean result and a 32-bit
// error number last (may be null):
//   1 kErrDirectoryNoObject     the named object does not exist
//   2 kErrDirectoryUnreachable  the directory cannot be reached (no server
//                               configured, connection or TLS failure)
//   6 kErrDirectoryCredentials  wrong, empty or unknown user or password
//   7 kErrDirectoryBadName      a name, path or text that cannot be used
//                               (not a DN, or longer than its field)
//   8 kErrDirectoryFailed       the directory refused the search, or it
//                               listed more entries than a console can hold
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "services/records/directory_sync_records.h"

namespace lanwalk {

inline constexpr uint32_t kErrDirectoryNoObject = 1;
inline constexpr uint32_t kErrDirectoryUnreachable = 2;
inline constexpr uint32_t kErrDirectoryCredentials = 6;
inline constexpr uint32_t kErrDirectoryBadName = 7;
inline constexpr uint32_t kErrDirectoryFailed = 8;

// Containers of one listing at most (a tree must fit 16-bit group ids).
inline constexpr size_t kMaxContainers = 65535;
// Computers of one container at most.
inline constexpr size_t kMaxComputers = 250000;

// A value for a DN's attribute (RFC 4514): `,` `+` `"` `\` `<` `>` `;` `=`
// escaped with a backslash, a leading blank or '#' and a trailing blank
// escaped, NUL and control bytes as \XX.
std::string EscapeDnValue(std::string_view value);
// A value for a search filter (RFC 4515): `*` `(` `)` `\` and NUL as \XX.
std::string EscapeFilterValue(std::string_view value);
// The DN a domain name, DN or path names; false for text that names none.
bool DomainDn(std::string_view domainOrPath, std::string& dn);

}  // namespace lanwalk

// The containers below the domain or path: the organisational units, and
// the other containers too when `withContainers` is 1. *tree is the first
// container directly below it, a sibling chain in name order, each with
// its own sub-tree (pFirstChild); null when there are none. Release with
// FreeContainerTree.
bool GetAllContainerObjectsForDomain(const char16_t* domainOrPath, const char16_t* userName,
                                     const char16_t* password, ADSyncObject** tree, uint32_t* error,
                                     uint8_t withContainers);
void FreeContainerTree(ADSyncObject* tree);

// The configured domain controllers as a sibling chain. Error 2 when none
// is configured.
bool GetAllDomainControllerInForest(DomainControllerNode** tree, uint32_t* error);
void FreeDomainControllerTree(DomainControllerNode* tree);

// The path of the object (a domain, a DN or a path), checked to exist,
// into path[capacity]. Error 7 when it does not fit (it is never cut).
bool GetADSPathOfObject(const char16_t* objectName, const char16_t* userName,
                        const char16_t* password, char16_t* path, uint32_t capacity,
                        uint32_t* error);

// The computers directly in the container at `adsPath`, read with the
// given credentials, as a list in name order (null when there are none).
// Release with FreeComputerList.
bool GetAllComputersForObject(const char16_t* adsPath, const char16_t* userName,
                              const char16_t* password, DirectoryComputer** list, uint32_t* error);
void FreeComputerList(DirectoryComputer* list);

// Looks the user up below the domain and binds as it with the password.
bool VerifyDirectoryUser(const char16_t* domain, const char16_t* userName, const char16_t* password,
                         uint32_t* error);

namespace lanwalk {
struct ContainerTreeRelease {
  void operator()(ADSyncObject* p) const noexcept { FreeContainerTree(p); }
};
using ContainerTree = std::unique_ptr<ADSyncObject, ContainerTreeRelease>;
struct ControllerTreeRelease {
  void operator()(DomainControllerNode* p) const noexcept { FreeDomainControllerTree(p); }
};
using ControllerTree = std::unique_ptr<DomainControllerNode, ControllerTreeRelease>;
struct ComputerListRelease {
  void operator()(DirectoryComputer* p) const noexcept { FreeComputerList(p); }
};
using ComputerList = std::unique_ptr<DirectoryComputer, ComputerListRelease>;
}  // namespace lanwalk
