// install_settings.cpp: the client installation settings page: the download
// bandwidth limit agents keep to, shown and saved. Saving keeps the limit in
// two places that must agree: the settings record and the agents'
// configuration file clagnt.ini in the client build directory, whose length
// and checksums the upgrade manifest caupg.ini records so agents notice
// the change.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "deployment/directory_fields.h"
#include "deployment/fieldkit_cgi.h"
#include "deployment/install_manifest.h"
#include "platform/ini_profile.h"
#include "platform/utf16.h"
#include "services/commander.h"
#include "services/consoleprefs.h"
#include "services/hostpaths.h"
#include "services/ledger.h"
#include "services/service_errors.h"

using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::NodeText;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;

namespace {

// This page's documents are declared with double quotes.
constexpr pagekit::FixedText kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Directory paths the look-up takes, terminator included.
constexpr size_t kAdsPathChars = 1024;
// The largest limit the agents read as a positive number.
constexpr uint32_t kMaxBandwidth = 0x7FFFFFFF;

// A whole unsigned decimal number of at most kMaxBandwidth; false for
// anything else (empty, a sign, blanks, other characters, too large).
bool ReadBandwidth(std::string_view text, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number > kMaxBandwidth) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

// The install-automatically flag of the directory binding the payload's
// ADSPath names (the last one wins); false when it cannot be read.
bool SyncedGroupFlag(const std::string& payload, uint8_t* flag) {
  RequestDocument request;
  if (!request.Parse(payload) || !request.Root()) return false;
  char16_t path[kAdsPathChars] = {};
  bool fits = true;
  request.ForEachChild(ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "ADSPath")) fits = directorypages::ReadStrict(NodeText(node), path);
  });
  if (!fits) {
    TRACE_ERROR("A directory path longer than its field is refused.");
    return false;
  }
  uint32_t error = 0;
  if (!DBGetSyncedGroupFlag(path, flag, &error)) {
    TRACE_ERROR("DBGetSyncedGroupFlag failed: error(%u).", error);
    return false;
  }
  return true;
}

// The client build directory in UTF-8, ending with "/".
bool ClientBuildDir(std::string& dir) {
  char16_t buffer[260] = {};
  if (!GetAdmnConClientBuildDir(buffer, sizeof buffer)) return false;
  dir = platform::Utf16ToUtf8(platform::U16View(buffer, std::size(buffer)));
  if (dir.empty()) return false;
  if (dir.back() != '/') dir += '/';
  return true;
}

}  // namespace

int CFieldKitCgi::PrintXMLForActiveDirSettings() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer << kDeclaration;
  void* stored = nullptr;
  uint32_t error = 0;
  const bool ok = GetACAdminSetting(kSettingClientInstall, 0, 0, &stored, &error);
  const AdminSettingRecord record(kSettingClientInstall, stored);
  if (!ok && error != service::kErrNoRecord) {
    TRACE_ERROR("GetACAdminSetting failed: error(%u).", error);
    return 0;
  }
  answer << "<Settings><chkMngBandWidthVal>";
  if (record) answer << static_cast<int32_t>(record.As<ClientInstallSettings>()->byManageBandwidth);
  answer << "</chkMngBandWidthVal><BandWidthVal>";
  if (record) answer << static_cast<int32_t>(record.As<ClientInstallSettings>()->dwBandwidth);
  answer << "</BandWidthVal><IsInstClientAuto>";
  uint8_t flag = 0;
  if (SyncedGroupFlag(requestPayload_, &flag)) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%x", flag);
    answer << pagekit::Utf8(hex);
  }
  answer << "</IsInstClientAuto></Settings>";
  return 1;
}

int CFieldKitCgi::SaveBandwidthToDB() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer << kDeclaration;
  RequestDocument request;
  if (!request.Open(requestXml_, ChildNodes::kElements))
    return answer.False("The request cannot be read.");
  bool haveFlag = false, haveValue = false, valueOk = false;
  int32_t flagValue = 0;
  uint32_t bandwidth = 0;
  request.ForEachChild(ChildNodes::kElements, [&](const char* name, xmlNodePtr node) {
    if (NameIs(name, "chkMngBandWidthVal")) {
      haveFlag = true;
      flagValue = pagekit::AtoiNode(node);
    } else if (NameIs(name, "BandWidthVal")) {
      haveValue = true;
      valueOk = ReadBandwidth(NodeText(node), &bandwidth);
    }
  });
  if (!haveFlag || !haveValue) return answer.False("A setting is missing.");
  // The flag is on or off; any other number would be stored as something
  // the agents were never told.
  if (flagValue != 0 && flagValue != 1) return answer.False("The flag is neither 0 nor 1.");
  if (!valueOk) return answer.False("The bandwidth is not a number from 0 to 2147483647.");
  const uint8_t manage = static_cast<uint8_t>(flagValue);

  void* stored = nullptr;
  uint32_t error = 0;
  const bool found = GetACAdminSetting(kSettingClientInstall, 0, 0, &stored, &error);
  const AdminSettingRecord record(kSettingClientInstall, stored);
  if (!found && error != service::kErrNoRecord)
    return answer.False(error, "GetACAdminSetting failed.");
  // With nothing stored yet, the new values go into a record of defaults.
  ClientInstallSettings settings{};
  if (record) settings = *record.As<ClientInstallSettings>();
  const bool modified =
      !record || settings.byManageBandwidth != manage || settings.dwBandwidth != bandwidth;

  std::string dir;
  if (!ClientBuildDir(dir)) return answer.False("GetAdmnConClientBuildDir failed.");
  const std::string agentIni = dir + installmanifest::kAgentIni;
  if (agentIni.size() > 259) return answer.False("The agent configuration path is too long.");

  settings.byManageBandwidth = manage;
  // Turning the limit off keeps the value, so turning it on again shows it.
  if (manage == 1) settings.dwBandwidth = bandwidth;

  // The order: clagnt.ini, then the manifest that describes it, then the
  // settings record, all under the directory's lock. The files as they were
  // are kept first, so a record that cannot be stored puts both back and the
  // three still agree.
  {
    const platform::ProfileLock lock(dir);
    const bool writeFiles = manage == 0 || modified;
    platform::SavedProfileFile agentBefore, manifestBefore;
    if (writeFiles &&
        (!platform::SaveProfileFile(lock, agentIni, &agentBefore) ||
         !platform::SaveProfileFile(lock, dir + installmanifest::kManifestIni, &manifestBefore)))
      return answer.False("The client build files cannot be read.");
    const auto restore = [&] {
      if (!platform::RestoreProfileFile(lock, agentBefore))
        TRACE_ERROR("The agent configuration file could not be put back.");
      if (!platform::RestoreProfileFile(lock, manifestBefore))
        TRACE_ERROR("The upgrade manifest could not be put back.");
    };
    if (writeFiles) {
      if (!platform::WriteProfileStringLocked(lock, agentIni, "SETTING", "BANDWIDTH",
                                              manage == 1 ? std::to_string(bandwidth) : "0"))
        return answer.False("The agent configuration file cannot be written.");
      if (!installmanifest::UpdateAgentIniEntry(lock, dir)) {
        restore();
        return answer.False("The upgrade manifest cannot be updated.");
      }
    }
    if (!SetACAdminSetting(kSettingClientInstall, 0, &settings, 3, &error)) {
      if (writeFiles) restore();
      return answer.False(error, "SetACAdminSetting failed.");
    }
  }
  if (modified && !AgentServerNotifyBandwidthForClient(&error))
    TRACE_ERROR("AgentServerNotifyBandwidthForClient failed: error(%u).", error);
  return answer.True();
}
