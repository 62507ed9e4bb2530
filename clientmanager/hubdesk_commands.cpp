// hubdesk_commands.cpp: the map of the client manager: one row per command,
// in the console's documented order, each naming its handler and the file
// of its page family. A command without a row gets the header and an empty
// body.
#include "clientmanager/hubdesk_cgi.h"

const CommandTable* CHubDeskCgi::GetCommandTable() {
  // One row per line, aligned: the table is the map of the program.
  // clang-format off
  static const CommandRow rows[] = {
      Command("ShowClientStatusPage",               &CHubDeskCgi::ShowClntStatusPage),                    // status_pages.cpp
      Command("ShowViewClientStatusPage",           &CHubDeskCgi::ShowViewClientStatusPage),              // status_pages.cpp
      Command("ShowInstallerLogPage",               &CHubDeskCgi::ShowInstallerLogPage),                  // status_pages.cpp
      Command("DownloadClientListInCsvFile",        &CHubDeskCgi::DownloadClientListInCsvFile),           // downloads.cpp
      Command("DownloadClientStatusListInCsvFile",  &CHubDeskCgi::DownloadClientStatusListInCsvFile),     // downloads.cpp
      Command("GetClientListInXml",                 &CHubDeskCgi::GetClientListInXml),                    // client_list.cpp
      Command("GetClientListInXmlForAction",        &CHubDeskCgi::GetClientListInXmlForAction),           // client_list.cpp
      Command("remoteuninstall",                    &CHubDeskCgi::StartRemoteUninstall),                  // client_removal.cpp
      Command("scan",                               &CHubDeskCgi::StartScan),                             // client_actions.cpp
      Command("stopscan",                           &CHubDeskCgi::StopClnScan),                           // client_actions.cpp
      Command("tuneup",                             &CHubDeskCgi::StartTuneup),                           // client_actions.cpp
      Command("stoptuneup",                         &CHubDeskCgi::StopClnTuneup),                         // client_actions.cpp
      Command("appctrl",                            &CHubDeskCgi::StartAppCtrl),                          // client_actions.cpp
      Command("stopappctrl",                        &CHubDeskCgi::StopAppCtrl),                           // client_actions.cpp
      Command("update",                             &CHubDeskCgi::StartUpdate),                           // client_actions.cpp
      Command("rollback",                           &CHubDeskCgi::StartRollback),                         // client_actions.cpp
      Command("PerformVulnScan",                    &CHubDeskCgi::StartVulnScan),                         // client_actions.cpp
      Command("StopVulnScan",                       &CHubDeskCgi::StopVulnScan),                          // client_actions.cpp
      Command("SetPolicy",                          &CHubDeskCgi::SetPolicy),                             // policies.cpp
      Command("PrintAllPoliciesAndGA",              &CHubDeskCgi::PrintAllPoliciesAndGAs),                // policies.cpp
      Command("ShowSubGroupsForGroup",              &CHubDeskCgi::ShowSubGroupsForGroup),                 // groups.cpp
      Command("creategroup",                        &CHubDeskCgi::CreateGrp),                             // groups.cpp
      Command("deletegroup",                        &CHubDeskCgi::DeleteGrp),                             // groups.cpp
      Command("renamegroup",                        &CHubDeskCgi::RenameGrp),                             // groups.cpp
      Command("movegroup",                          &CHubDeskCgi::MoveGrp),                               // groups.cpp
      Command("MoveClient",                         &CHubDeskCgi::MoveClient),                            // policies.cpp
      Command("startdlpscan",                       &CHubDeskCgi::StartDlpScan),                          // client_actions.cpp
      Command("stopdlpscan",                        &CHubDeskCgi::StopDlpScan),                           // client_actions.cpp
      Command("startpatchscan",                     &CHubDeskCgi::StartPatchScan),                        // client_actions.cpp
      Command("stoppatchscan",                      &CHubDeskCgi::StopPatchScan),                         // client_actions.cpp
      Command("rwsettings",                         &CHubDeskCgi::SendRWSettings),                        // client_actions.cpp
      Command("ImportActDirectories",               &CHubDeskCgi::ImportActDirectories),                  // directory_import.cpp
      Command("GetRmInstStatus",                    &CHubDeskCgi::GetRmInstStatus),                       // remote_install_status.cpp
      Command("DownloadInstallStatusListInCsvFile", &CHubDeskCgi::DownloadInstallStatusListInCsvFile),    // remote_install_status.cpp
      Command("RemoveClients",                      &CHubDeskCgi::RemoveClients),                         // client_removal.cpp
      Command("scanallclients",                     &CHubDeskCgi::SendNotificationToAllClientsByAction),  // client_actions.cpp
      Command("AssignGroupAdmin",                   &CHubDeskCgi::AssignGroupAdminToGroup),               // policies.cpp
      Command("UnAssignGroupAdmin",                 &CHubDeskCgi::UnAssignGroupAdminFromGroup),           // policies.cpp
      {"END", nullptr},
  };
  // clang-format on
  static const CommandTable table = {rows};
  return &table;
}
