// fieldkit_commands.cpp: the maps of the deployment program: the commands of
// CFieldKitCgi (req=<command>) and of CRmDply (req=1&type=<command>), in the
// console's documented order, each row naming its handler and the file of
// its page family, with the header of its answer (the standard header
// unless the row says otherwise). A pending row has its header but no
// handler yet. A command without a row gets the standard header and an
// empty body.
#include "deployment/fieldkit_cgi.h"
#include "deployment/rmdply_cgi.h"

const CommandTable* CFieldKitCgi::GetCommandTable() {
  using C = CFieldKitCgi;
  // clang-format off
  static const CommandRow rows[] = {
      Command("ShowRemoteInstallPage",   &C::ShowRemoteInstallPage),    // install_pages.cpp
      Command("ShowNotifyInstallPage",   &C::ShowNotifyInstallPage),    // install_pages.cpp
      Command("ShowActDirExclusionPage", &C::ShowActDirExclusionPage),  // directory_exclusions.cpp
      Command("SaveActDirExcludeList",   &C::SaveActDirExcludeList),    // directory_exclusions.cpp
      Command("getactivedirsettings",    &C::PrintXMLForActiveDirSettings),  // install_settings.cpp
      Command("setactivedirsettings",    &C::SaveBandwidthToDB),        // install_settings.cpp
      Command("GetAllADC",               &C::GetAllADC),                // directory_browse.cpp
      Command("GetAllADCFolders",        &C::GetAllADCFolders),         // directory_browse.cpp
      Command("GetAllDC",                &C::GetAllDC),                 // directory_browse.cpp
      Command("GetSyncGroups",           &C::GetSyncGroups),            // directory_browse.cpp
      Command("IsADSSync",               &C::IsADSSync),                // directory_browse.cpp
      Command("ValidateUser",            &C::ValidateUser),             // directory_browse.cpp
      Command("SyncGroup",               &C::SyncGroup),                // directory_sync.cpp
      Command("EditSyncGroup",           &C::EditSyncGroup),            // directory_sync.cpp
      Command("GetADSPath",              &C::GetADSPath),               // directory_browse.cpp
      Command("RemoveSync",              &C::RemoveSync),               // directory_sync.cpp
      kEndRow,
  };
  // clang-format on
  static const CommandTable table = {rows};
  return &table;
}

const CommandTable* CRmDply::GetCommandTable() {
  // The network-browsing commands answer with the short header.
  // clang-format off
  static const CommandRow rows[] = {
      Command("getdomains",         &CRmDply::RmGetDomains,   AnswerHeader::kShortXmlLower),
      Command("getservers",         &CRmDply::RmGetServers,   AnswerHeader::kShortXmlLower),
      Command("isconnection",       &CRmDply::RmIsConnection, AnswerHeader::kShortXmlLower),
      Command("connect",            &CRmDply::RmConnect),
      Command("stop",               &CRmDply::RmStop),
      Command("clear",              &CRmDply::rmClear),
      Command("install",            &CRmDply::RmInstall),
      Command("refresh",            &CRmDply::RmIsInstRunning),
      Command("getIPListFromRange", &CRmDply::RmGetIPListFromRange),
      Command("reInitiateInstall",  &CRmDply::RmReinitiateInstall),
      kEndRow,
  };
  // clang-format on
  static const CommandTable table = {rows};
  return &table;
}
