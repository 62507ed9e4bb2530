// client_list.h: what the client list pages share between the request
// reading and page rules (client_list.cpp) and the list printer
// (client_list_print.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/records/client_list_record.h"

namespace clientlist {

// "[[],[],[],[]]": the list with no rows, the answer to a bad request.
inline constexpr const char* kEmptyList = "[[],[],[],[]]";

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

// True when `page` equals `name` ignoring ASCII case.
bool PageIs(const std::string& page, const char* name);

// The client rules of the group-wide action ("scanallclients") for `page`.
bool KeepForAllClientsAction(int16_t platform, uint32_t installFlags, uint32_t statusFlags,
                             const std::string& page, int32_t showOffline);

// Prints the rows as the list literal; nothing at all when the console root
// or the uistrings module cannot be found.
void PrintList(ListKind kind, const std::string& page, const std::vector<ListRow>& rows,
               int dlpConfigured);

}  // namespace clientlist
