// client_list.cpp: the client list pages ("GetClientListInXml" and
// "GetClientListInXmlForAction"): the clients of a group, narrowed to those
// the named page applies to. Request reading and page rules here; the list
// literal is built by client_list_print.cpp. The rows are streamed from the
// database and the kept ones printed as they come, rather than fetched as
// one array of 6 KB records and copied: on a console of 100,000 clients
// that array alone is 600 MB.
#include "clientmanager/client_list.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "clientmanager/hubdesk_cgi.h"
#include "common/trace.h"
#include "common/xml_reader.h"
#include "services/ledger.h"
#include "services/records/client_action.h"
#include "services/store/store.h"

namespace clientlist {

bool PageIs(const std::string& page, const char* name) {
  return strcasecmp(page.c_str(), name) == 0;
}

}  // namespace clientlist

namespace {

using clientlist::ListRequest;
using clientlist::ListRow;
using clientlist::PageIs;

constexpr size_t kPageNameMax = 259;

bool PageIn(const std::string& page, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (PageIs(page, name)) return true;
  return false;
}

// False when the document cannot be parsed or its root has no child element.
bool ReadListRequest(const std::string& xml, ListRequest& request) {
  XmlReader reader;
  if (!reader.SetXML(xml)) return false;
  bool anyChild = false;
  for (xmlNodePtr node = reader.GetRootElement()->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    anyChild = true;
    std::string text;
    XmlReader::GetNodeText(node, text);
    const char* name = reinterpret_cast<const char*>(node->name);
    if (strcasecmp(name, "GroupID") == 0) {
      request.groupId = static_cast<uint32_t>(atoi(text.c_str()));
    } else if (strcasecmp(name, "PageName") == 0) {
      request.pageName = text.substr(0, kPageNameMax);
    } else if (strcasecmp(name, "ShowOfflineClients") == 0) {
      request.showOffline = atoi(text.c_str());
    } else if (strcasecmp(name, "ShowSubGroups") == 0) {
      request.showSubGroups = atoi(text.c_str());
    }
  }
  if (!anyChild) return false;
  if (request.groupId == 0) request.showSubGroups = 1;
  return true;
}

bool IsConnected(const ClientListRecord& client) {
  return IsClientConnected(client.dwStatusFlags);
}

void TraceSkippedPlatform(const std::string& page) {
  TRACE_INFO("Skipping non-windows Client because its '%s' page.", page.c_str());
}

// The presence rule: offline clients only when asked for, then only clients
// with the antivirus installed.
bool PassesPresence(const ClientListRecord& client, const ListRequest& request) {
  if (!IsConnected(client) && request.showOffline == 0) return false;
  if ((client.dwInstallFlags & ClientInstallFlags::kAvInstalled) == 0) {
    TRACE_INFO("AV not installed on this client.");
    return false;
  }
  return true;
}

bool KeepOnListPage(const ClientListRecord& client, const ListRequest& request) {
  const std::string& page = request.pageName;
  if (PageIn(page, {"appscan", "tuneup", "dlpscan", "vulnscan", "selclnt", "selroamc", "tampaccess",
                    "patchexclusion", "dlpsett", "dlpclnt"}) &&
      client.nOsPlatform != OsPlatform::kWindows) {
    const bool acceptsOther =
        PageIn(page, {"selroamc", "dlpscan", "selclnt", "tampaccess", "dlpsett", "dlpclnt"});
    if (!acceptsOther) {
      TraceSkippedPlatform(page);
      return false;
    }
    if (client.nOsPlatform != OsPlatform::kOther2) return false;
  }
  if (PageIn(page, {"selclnt", "selroamc"}) &&
      (client.dwInstallFlags & ClientInstallFlags::kNotSelectable))
    return false;
  if (PageIs(page, "tuneup") && !(client.dwInstallFlags & ClientInstallFlags::kTuneupAvailable))
    return false;
  if (PageIn(page, {"scan", "tuneup", "update", "appscan", "vulnscan", "dlpscan", "tampaccess",
                    "patchexclusion", "dlpclnt"}) &&
      !PassesPresence(client, request))
    return false;
  if (PageIs(page, "patchexclusion") && (client.dwStatusFlags & ClientStatusFlags::kPatchExcluded))
    return false;
  return true;
}

bool KeepOnActionPage(const ClientListRecord& client, const ListRequest& request) {
  const std::string& page = request.pageName;
  if (PageIn(page, {"appscan", "tuneup", "dlpscan", "vulnscan", "patchscan", "rwsettings"}) &&
      client.nOsPlatform != OsPlatform::kWindows) {
    if (!PageIs(page, "dlpscan")) {
      TraceSkippedPlatform(page);
      return false;
    }
    if (client.nOsPlatform != OsPlatform::kOther2) return false;
  }
  if (PageIs(page, "remote_uninstall") &&
      (client.dwInstallFlags & ClientInstallFlags::kNotSelectable))
    return false;
  if (PageIs(page, "tuneup") && !(client.dwInstallFlags & ClientInstallFlags::kTuneupAvailable))
    return false;
  if (PageIn(page, {"scan", "tuneup", "update", "appscan", "vulnscan", "dlpscan", "patchscan",
                    "rwsettings"}) &&
      !PassesPresence(client, request))
    return false;
  if (PageIs(page, "remote_uninstall") && !IsConnected(client) && request.showOffline == 0)
    return false;
  return true;
}

}  // namespace

namespace clientlist {

bool KeepForAllClientsAction(int16_t platform, uint32_t installFlags, uint32_t statusFlags,
                             const std::string& page, int32_t showOffline) {
  if (PageIn(page, {"appscan", "tuneup", "dlpscan", "vulscan", "patchscan"}) &&
      platform != OsPlatform::kWindows) {
    if (!PageIs(page, "dlpscan")) {
      TraceSkippedPlatform(page);
      return false;
    }
    if (platform != OsPlatform::kOther2) return false;
  }
  if (PageIs(page, "tuneup") && !(installFlags & ClientInstallFlags::kTuneupAvailable))
    return false;
  if (PageIn(page, {"scan", "tuneup", "update", "appscan", "vulscan", "dlpscan", "patchscan"})) {
    if (!IsClientConnected(statusFlags) && showOffline == 0) return false;
    if (!(installFlags & ClientInstallFlags::kAvInstalled)) {
      TRACE_INFO("AV not installed on this client.");
      return false;
    }
  }
  return true;
}

}  // namespace clientlist

namespace {

// The action type of an action page; 0 for a page that has none.
uint32_t ActionTypeForPage(const std::string& page) {
  static const struct {
    const char* page;
    uint32_t type;
  } kPages[] = {{"scan", 1},      {"update", 2},           {"tuneup", 3},
                {"appscan", 4},   {"vulnscan", 5},         {"dlpscan", 6},
                {"patchscan", 7}, {"remote_uninstall", 9}, {"rwsettings", 11}};
  for (const auto& entry : kPages)
    if (PageIs(page, entry.page)) return entry.type;
  return 0;
}

// Reads the request; a bad one is answered with the empty list.
bool TakeListRequest(const std::string& xml, ListRequest& request) {
  if (ReadListRequest(xml, request)) return true;
  TRACE_ERROR("Invalid request document.");
  fputs(clientlist::kEmptyList, stdout);
  fflush(stdout);
  return false;
}

void PrintFailure(uint32_t error) {
  if (error == store::kErrUnreachable)
    printf("<Response>%s</Response>", "RPT_ERROR_COULD_NOT_CONNECT_TO_DB");
  else
    fputs(clientlist::kEmptyList, stdout);
}

}  // namespace

int CHubDeskCgi::GetClientListInXml() {
  TRACE_INFO("Start..");
  ListRequest request;
  if (!TakeListRequest(requestXml_, request)) return 0;
  const int dlpConfigured =
      PageIs(request.pageName, "dlpscan") ? (IsDLPSettingsConfigured() ? 1 : 0) : 0;
  const auto output =
      clientlist::ListOutput::Open(clientlist::ListKind::kClients, request.pageName, dlpConfigured);
  uint32_t error = 0;
  const bool listed = ledger::VisitClientsForUI(
      request.groupId, static_cast<uint8_t>(request.showSubGroups),
      [&](const ClientListRecord& client) {
        if (output && KeepOnListPage(client, request)) output->AddRow({&client});
        return true;
      },
      &error);
  if (!listed) {
    TRACE_ERROR("GetClientsForGroupOrPolicyEx() failed. Errorcode(%d)", static_cast<int>(error));
    PrintFailure(error);
    return 0;
  }
  if (output) output->Finish();
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::GetClientListInXmlForAction() {
  TRACE_INFO("Start..");
  ListRequest request;
  if (!TakeListRequest(requestXml_, request)) return 0;
  // A page without an action type has no action list: refused like a bad
  // request rather than asking the database for an undefined type.
  const uint32_t actionType = ActionTypeForPage(request.pageName);
  if (actionType == 0) {
    TRACE_ERROR("No action for page '%s'.", request.pageName.c_str());
    fputs(clientlist::kEmptyList, stdout);
    return 0;
  }
  const int dlpConfigured =
      PageIs(request.pageName, "dlpscan") ? (IsDLPSettingsConfigured() ? 1 : 0) : 0;
  const auto output = clientlist::ListOutput::Open(clientlist::ListKind::kClientsWithAction,
                                                   request.pageName, dlpConfigured);
  uint32_t error = 0;
  const bool listed = ledger::VisitClientsWithActionForUI(
      actionType, static_cast<uint16_t>(request.groupId),
      static_cast<uint8_t>(request.showSubGroups),
      [&](const ClientActionListRecord& record) {
        if (output && KeepOnActionPage(record.client, request))
          output->AddRow(
              {&record.client, record.dwActionStatus, record.llActionTime, record.dwRollbackId});
        return true;
      },
      &error);
  if (!listed) {
    TRACE_ERROR("DBGetClientsForGroupWithActionForUI() failed.");
    PrintFailure(error);
    return 0;
  }
  if (output) output->Finish();
  TRACE_INFO("End.");
  return 1;
}
