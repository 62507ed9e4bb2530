// client_list.cpp: the client list pages ("GetClientListInXml" and
// "GetClientListInXmlForAction"): the clients of a group, narrowed to those
// the named page applies to. Request reading and page rules here; the list
// literal is built by client_list_print.cpp. The rows are streamed from the
// database and the kept ones printed as they come, rather than fetched as
// one array of 6 KB records and copied: on a console of 100,000 clients
// that array alone is 600 MB.
#include "clientmanager/client_list.h"

#include <strings.h>

#include <initializer_list>

#include "clientmanager/hubdesk_cgi.h"
#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "services/ledger.h"
#include "services/records/client_action.h"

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

}  // namespace

namespace clientlist {

bool ReadListRequest(const std::string& xml, ListRequest& request) {
  pagekit::RequestDocument document;
  if (!document.Open(xml, pagekit::ChildNodes::kElements)) return false;
  ReadListFields(document.Root(), request);
  uint16_t group = 0;
  if (!pagekit::ReadObjectId(static_cast<int32_t>(request.groupId), &group)) return false;
  if (request.groupId == 0) request.showSubGroups = 1;
  return true;
}

bool ReadListField(const char* name, xmlNodePtr node, ListRequest& request) {
  using pagekit::NameIs;
  if (NameIs(name, "GroupID"))
    request.groupId = static_cast<uint32_t>(pagekit::AtoiNode(node));
  else if (NameIs(name, "PageName"))
    request.pageName = pagekit::NodeText(node).substr(0, kPageNameMax);
  else if (NameIs(name, "ShowOfflineClients"))
    request.showOffline = pagekit::AtoiNode(node);
  else if (NameIs(name, "ShowSubGroups"))
    request.showSubGroups = pagekit::AtoiNode(node);
  else
    return false;
  return true;
}

void ReadListFields(xmlNodePtr root, ListRequest& request) {
  pagekit::RequestDocument::ForEachChildOf(
      root, pagekit::ChildNodes::kElements,
      [&](const char* name, xmlNodePtr node) { ReadListField(name, node, request); });
}

}  // namespace clientlist

namespace {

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

// A list that failed after its first MiB went out: nothing more is
// written, so the page's reader finds the literal unterminated.
int ListCutShort(uint32_t error) {
  TRACE_ERROR("The client list failed after part of it was sent, Error: %u", error);
  return 1;
}

}  // namespace

int CHubDeskCgi::GetClientListInXml() {
  TRACE_INFO("Start..");
  ListRequest request;
  if (!clientlist::ReadListRequest(requestXml_, request))
    return pagekit::ListAnswer().Empty("Invalid request document.");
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
  if (!listed && output && output->Started()) return ListCutShort(error);
  if (!listed)
    return pagekit::ListAnswer().EmptyOrUnreachable(error,
                                                    "GetClientsForGroupOrPolicyEx() failed.");
  if (output) output->Finish();
  TRACE_INFO("End.");
  return 1;
}

int CHubDeskCgi::GetClientListInXmlForAction() {
  TRACE_INFO("Start..");
  ListRequest request;
  if (!clientlist::ReadListRequest(requestXml_, request))
    return pagekit::ListAnswer().Empty("Invalid request document.");
  // A page without an action type has no action list: refused like a bad
  // request rather than asking the database for an undefined type.
  const uint32_t actionType = ActionTypeForPage(request.pageName);
  if (actionType == 0) return pagekit::ListAnswer().Empty("No action for the page.");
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
  if (!listed && output && output->Started()) return ListCutShort(error);
  if (!listed)
    return pagekit::ListAnswer().EmptyOrUnreachable(
        error, "DBGetClientsForGroupWithActionForUI() failed.");
  if (output) output->Finish();
  TRACE_INFO("End.");
  return 1;
}
