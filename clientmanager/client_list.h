// client_list.h: what the client list pages share between the request
// reading and page rules (client_list.cpp) and the list printer
// (client_list_print.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include "services/records/client_list_record.h"

namespace clientlist {

struct ListRequest {
  uint32_t groupId = 0;  // 0: the root of the group tree
  std::string pageName;  // at most 259 bytes
  int32_t showOffline = 0;
  int32_t showSubGroups = 0;
};

// One kept client: its row, and for the action list the action columns.
struct ListRow {
  const ClientListRecord* client;
  uint32_t actionStatus = 0;
  int64_t actionTime = 0;
  uint32_t rollbackId = 0;
};

enum class ListKind { kClients, kClientsWithAction };

// Reads a list request (GroupID, PageName, ShowOfflineClients,
// ShowSubGroups among the root's child elements; group 0 lists the
// sub-groups too). False (traced) when it cannot be parsed or its root has
// no child element.
bool ReadListRequest(const std::string& xml, ListRequest& request);
// The same fields of any element's children (the group-wide action reads
// them beside its own); ReadListField takes one and says whether it did.
void ReadListFields(xmlNodePtr root, ListRequest& request);
bool ReadListField(const char* name, xmlNodePtr node, ListRequest& request);

// True when `page` equals `name` ignoring ASCII case.
bool PageIs(const std::string& page, const char* name);

// The client rules of the group-wide action ("scanallclients") for `page`.
bool KeepForAllClientsAction(int16_t platform, uint32_t installFlags, uint32_t statusFlags,
                             const std::string& page, int32_t showOffline);

// The list literal, built row by row as the database hands the rows over:
// held whole up to its first MiB, so that a failure found late still gets
// its own answer, then streamed, so that a list of 100k clients costs no
// more memory than one of 10k.
class ListOutput {
 public:
  // Null when the console root or the uistrings module cannot be found:
  // the list is then answered with nothing at all.
  static std::unique_ptr<ListOutput> Open(ListKind kind, const std::string& page,
                                          int dlpConfigured);
  virtual ~ListOutput() = default;
  virtual void AddRow(const ListRow& row) = 0;
  // True once part of the list went out: a failure can no longer be
  // answered, only traced (the page is left with a list cut short).
  virtual bool Started() const = 0;
  // Writes the whole list to standard output.
  virtual void Finish() = 0;
};

}  // namespace clientlist
