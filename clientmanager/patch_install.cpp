// patch_install.cpp: the patch page's two commands besides its settings:
// whether a patch-management server is in sync ("PatchSyncStatus"), and
// the order to install patches on chosen clients ("installpatch"), which
// the agent server takes as an outbox row.
//
// "installpatch" runs without a login session (its callers rely on that),
// so it is bounded like no other command: the sources of installpatch_allow
// alone (loopback unless the administrator lists more), at most
// installpatch_max_targets targets, and only GUIDs that name a stored client
// (each once). A target GUID that does not fit its field refuses the whole
// order: cut, it could name another client.
#include <cstdint>
#include <string>
#include <vector>

#include "clientmanager/hubdesk_cgi.h"
#include "common/address_allow.h"
#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "services/commander.h"
#include "services/console_config.h"
#include "services/consoleprefs.h"
#include "services/ledger.h"
#include "services/records/patch_records.h"

namespace {

using pagekit::ChildNodes;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

constexpr size_t kGuidChars = kGuidFieldSize - 1;
constexpr uint8_t kServerActive = 1;
constexpr uint32_t kServerInSync = 1;

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Leaves out the targets whose GUID names no stored client, and repeats of a
// GUID already kept. False when the clients cannot be looked up.
bool KeepKnownTargets(std::vector<PatchInstallTarget>& targets, uint32_t* error) {
  const size_t asked = targets.size();
  if (!ledger::KeepKnownRecords(targets, error)) return false;
  if (targets.size() < asked)
    TRACE_WARN("installpatch: %zu of %zu client GUIDs name no client (or repeat one): left out.",
               asked - targets.size(), asked);
  return true;
}

}  // namespace

int CHubDeskCgi::PatchSyncStatus() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  PMServerSettingsList* raw = nullptr;
  uint32_t error = 0;
  const bool read = GetAllPMServerSettings(&raw, &error);
  const PMServerSettingsListPtr servers(raw);
  if (!read || !servers) return answer.False(error, "GetAllPMServerSettings failed!");
  for (uint32_t i = 0; i < servers->dwCount; ++i) {
    const PMServerSettings& server = servers->pServers[i];
    if (server.byServerStatus == kServerActive && server.dwSyncStatus == kServerInSync) {
      TRACE_INFO("End.");
      return answer.True();
    }
  }
  return answer.False("No patch-management server is in sync.");
}

// Success answers the declaration alone.
int CHubDeskCgi::InstallPatch() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  std::string allowed = consoleconfig::String(consoleconfig::kInstallPatchAllow, /*fallback=*/"");
  if (allowed.find_first_not_of(" \t,") == std::string::npos)
    allowed = consoleconfig::kDefaultInstallPatchAllow;
  if (!SourceAddressAllowed(allowed, RemoteAddress())) {
    TRACE_ERROR("installpatch refused for source address '%s'.", RemoteAddress().c_str());
    return answer.False("installpatch_allow does not list the source address.");
  }

  RequestDocument request;
  if (!request.Open(requestXml_, ChildNodes::kAny)) return answer.False("SetXML() failed.");
  TRACE_DETAIL("Root node: %s", request.RootName());
  const xmlNodePtr first =
      RequestDocument::FirstChildOf(request.FirstChild(ChildNodes::kAny), ChildNodes::kAny);
  if (!first) return answer.False("Falied to get GUID node.");

  // The first target and its following siblings, whatever their names. A
  // blank text node between targets names no client and is passed over.
  const size_t maxTargets = static_cast<size_t>(consoleconfig::ClampedInt(
      consoleconfig::kInstallPatchMaxTargets, consoleconfig::kDefaultInstallPatchMaxTargets, 1,
      consoleconfig::kMaxInstallPatchMaxTargets));
  std::vector<PatchInstallTarget> targets;
  for (xmlNodePtr node = first; node; node = node->next) {
    const std::string guid = pagekit::NodeText(node);
    if (node->type != XML_ELEMENT_NODE && IsBlank(guid)) continue;
    if (targets.size() == maxTargets)
      return answer.False("More targets than installpatch_max_targets; nothing ordered.");
    if (guid.size() > kGuidChars || guid.find('\0') != std::string::npos)
      return answer.False("Client GUID longer than its field; nothing ordered.");
    PatchInstallTarget target = {};
    uint32_t scanType = PatchScanType::kNone;
    XmlReader::GetAttributeULong(node, "scantype", &scanType);
    target.dwScanType = scanType == PatchScanType::kType1 || scanType == PatchScanType::kType2
                            ? scanType
                            : PatchScanType::kNone;
    guid.copy(target.szClientGuid, kGuidChars);
    targets.push_back(target);
  }

  uint32_t error = 0;
  if (!KeepKnownTargets(targets, &error))
    return answer.False(error, "installpatch: the clients cannot be looked up.");
  if (targets.empty()) return answer.False("installpatch: no target names a client.");
  if (!AgentServerPerformPatchInstallForClients(&targets, &error))
    return answer.False(error, "AgentServerPerformPatchInstallForClients Failed.");
  TRACE_INFO("End.");
  return 1;
}
