// hubdesk_commands.cpp: the map of the client manager: one row per command,
// in the console's documented order, each naming its handler, the header of
// its answer and the file of its page family. The standard header is the
// default; kShortXml is "Content-Type: text/xml" alone; a download names
// the string of its file name and the name used without one. A command
// without a row gets the standard header and an empty body.
#include "clientmanager/hubdesk_cgi.h"

namespace {
constexpr AnswerHeader kShortXml = AnswerHeader::kShortXml;
using Download = DownloadFile;
}  // namespace

const CommandTable* CHubDeskCgi::GetCommandTable() {
  // One row per line, aligned: the table is the map of the program.
  // clang-format off
  static const CommandRow rows[] = {
      Command("ShowClientStatusPage",               &CHubDeskCgi::ShowClntStatusPage,                   kShortXml),                                        // status_pages.cpp
      Command("ShowViewClientStatusPage",           &CHubDeskCgi::ShowViewClientStatusPage,             kShortXml),                                        // status_pages.cpp
      Command("ShowInstallerLogPage",               &CHubDeskCgi::ShowInstallerLogPage),                                                                   // installer_log.cpp
      Command("DownloadClientListInCsvFile",        &CHubDeskCgi::DownloadClientListInCsvFile,          Download{4180, "Grpcllst.csv"}),                   // downloads.cpp
      Command("DownloadClientStatusListInCsvFile",  &CHubDeskCgi::DownloadClientStatusListInCsvFile,    Download{4181, "Clients.csv"}),                    // downloads.cpp
      Command("GetScanSettings",                    &CHubDeskCgi::GetScanSettings,                      kShortXml),                                        // scan_settings.cpp
      Command("GetClientListInXml",                 &CHubDeskCgi::GetClientListInXml,                   kShortXml),                                        // client_list.cpp
      Command("GetClientListInXmlForAction",        &CHubDeskCgi::GetClientListInXmlForAction),                                                            // client_list.cpp
      Command("ShowTuneupSettings",                 &CHubDeskCgi::ShowTuneupSettings),                                                                     // feature_settings.cpp
      Command("GetVulnScanSettings",                &CHubDeskCgi::PrintXMLForVulnScanSettings),                                                            // feature_settings.cpp
      Command("ShowAppCtrlSettings",                &CHubDeskCgi::ShowAppCtrlSettings),                                                                    // feature_settings.cpp
      Command("SaveScanSettings",                   &CHubDeskCgi::SaveScanSettings),                                                                       // scan_settings.cpp
      Command("SaveTuneUpSettings",                 &CHubDeskCgi::SaveTuneUpSettings),                                                                     // feature_settings.cpp
      Command("SaveAppCtrlSettings",                &CHubDeskCgi::SaveAppCtrlSettings),                                                                    // feature_settings.cpp
      Command("SaveVulnScanSettings",               &CHubDeskCgi::SaveVulnScanSettings),                                                                   // feature_settings.cpp
      Command("remoteuninstall",                    &CHubDeskCgi::StartRemoteUninstall,                 kShortXml),                                        // client_removal.cpp
      Command("scan",                               &CHubDeskCgi::StartScan,                            kShortXml),                                        // client_actions.cpp
      Command("stopscan",                           &CHubDeskCgi::StopClnScan,                          kShortXml),                                        // client_actions.cpp
      Command("tuneup",                             &CHubDeskCgi::StartTuneup,                          kShortXml),                                        // client_actions.cpp
      Command("stoptuneup",                         &CHubDeskCgi::StopClnTuneup,                        kShortXml),                                        // client_actions.cpp
      Command("appctrl",                            &CHubDeskCgi::StartAppCtrl,                         kShortXml),                                        // client_actions.cpp
      Command("stopappctrl",                        &CHubDeskCgi::StopAppCtrl,                          kShortXml),                                        // client_actions.cpp
      Command("update",                             &CHubDeskCgi::StartUpdate,                          kShortXml),                                        // client_actions.cpp
      Command("rollback",                           &CHubDeskCgi::StartRollback),                                                                          // client_actions.cpp
      Command("PerformVulnScan",                    &CHubDeskCgi::StartVulnScan),                                                                          // client_actions.cpp
      Command("StopVulnScan",                       &CHubDeskCgi::StopVulnScan),                                                                           // client_actions.cpp
      Command("SetPolicy",                          &CHubDeskCgi::SetPolicy),                                                                              // policies.cpp
      Command("PrintAllPoliciesAndGA",              &CHubDeskCgi::PrintAllPoliciesAndGAs),                                                                 // policies.cpp
      Command("ShowSubGroupsForGroup",              &CHubDeskCgi::ShowSubGroupsForGroup),                                                                  // groups.cpp
      Command("creategroup",                        &CHubDeskCgi::CreateGrp),                                                                              // groups.cpp
      Command("deletegroup",                        &CHubDeskCgi::DeleteGrp),                                                                              // groups.cpp
      Command("renamegroup",                        &CHubDeskCgi::RenameGrp),                                                                              // groups.cpp
      Command("movegroup",                          &CHubDeskCgi::MoveGrp),                                                                                // groups.cpp
      Command("MoveClient",                         &CHubDeskCgi::MoveClient),                                                                             // policies.cpp
      Command("GetDlpScanSettings",                 &CHubDeskCgi::GetDlpScanSettings),                                                                     // dlp_settings.cpp
      Command("SaveDlpScanSettings",                &CHubDeskCgi::SaveDlpScanSettings),                                                                    // dlp_settings.cpp
      Command("startdlpscan",                       &CHubDeskCgi::StartDlpScan),                                                                           // client_actions.cpp
      Command("stopdlpscan",                        &CHubDeskCgi::StopDlpScan),                                                                            // client_actions.cpp
      Command("startpatchscan",                     &CHubDeskCgi::StartPatchScan),                                                                         // client_actions.cpp
      Command("stoppatchscan",                      &CHubDeskCgi::StopPatchScan),                                                                          // client_actions.cpp
      Command("GetPatchScanSettings",               &CHubDeskCgi::GetPatchScanSettings),                                                                   // feature_settings.cpp
      Command("SavePatchScanSettings",              &CHubDeskCgi::SavePatchScanSettings),                                                                  // feature_settings.cpp
      Command("installpatch",                       &CHubDeskCgi::InstallPatch,                         AnswerHeader::kStandard, SessionRule::kExempt),    // patch_install.cpp
      Command("PatchSyncStatus",                    &CHubDeskCgi::PatchSyncStatus),                                                                        // patch_install.cpp
      Command("ShowRWSettings",                     &CHubDeskCgi::PrintXMLForRWSettings),                                                                  // feature_settings.cpp
      Command("SaveRWSettings",                     &CHubDeskCgi::SaveRWSettings),                                                                         // feature_settings.cpp
      Command("rwsettings",                         &CHubDeskCgi::SendRWSettings),                                                                         // client_actions.cpp
      Command("ImportActDirectories",               &CHubDeskCgi::ImportActDirectories),                                                                   // directory_import.cpp
      Command("GetClientsForAssets",                &CHubDeskCgi::PrintXMLForAssetMgmtClientList,       kShortXml),                                        // asset_views.cpp
      Command("GetAssetDetails",                    &CHubDeskCgi::PrintXMLForAssetDetails,              kShortXml),                                        // asset_views.cpp
      Command("DownloadAssetDetailsInCsv",          &CHubDeskCgi::DownloadAssetDetailsInCsv,            Download{4182, "Assets.csv"}),                     // asset_downloads.cpp
      Command("DownloadAssetMgmtInCsv",             &CHubDeskCgi::DownloadAssetMgmtClientListInCsv,     Download{4183, "Client_assets.csv"}),              // asset_downloads.cpp
      Command("GetRmInstStatus",                    &CHubDeskCgi::GetRmInstStatus),                                                                        // remote_install_status.cpp
      Command("DownloadInstallStatusListInCsvFile", &CHubDeskCgi::DownloadInstallStatusListInCsvFile,   Download{4184, "ClientRemoteInstallStatus.csv"}),  // remote_install_status.cpp
      Command("tempapply",                          &CHubDeskCgi::TempApply),                                                                              // temp_access.cpp
      Command("tempnotify",                         &CHubDeskCgi::TempNotify),                                                                             // temp_access.cpp
      Command("RemoveClients",                      &CHubDeskCgi::RemoveClients),                                                                          // client_removal.cpp
      Command("scanallclients",                     &CHubDeskCgi::SendNotificationToAllClientsByAction),                                                   // client_actions.cpp
      Command("AssignGroupAdmin",                   &CHubDeskCgi::AssignGroupAdminToGroup),                                                                // policies.cpp
      Command("UnAssignGroupAdmin",                 &CHubDeskCgi::UnAssignGroupAdminFromGroup),                                                            // policies.cpp
      kEndRow,
  };
  // clang-format on
  static const CommandTable table = {rows};
  return &table;
}
