// hubdesk_cgi.h: the client manager's request class. Its command table
// (hubdesk_commands.cpp) is the map of the program: each row names the
// handler and the file of its page family.
#pragma once

#include <string>
#include <vector>

#include "common/cgi.h"

namespace pagekit {
class XmlAnswer;
}  // namespace pagekit

class CHubDeskCgi : public CCGI {
 public:
  CHubDeskCgi();
  ~CHubDeskCgi() override;

  // The header of the command's row, unless the console root is unknown.
  void ResponseHTTPHeader(const CommandRow* row) override;
  const CommandTable* GetCommandTable() override;
  // The session number and the plain request document `xml`.
  void ReadSessionParameters() override;
  // Whether the stored DLP scan settings select anything to look for.
  bool IsDLPSettingsConfigured();

  // Client status pages (status_pages.cpp, installer_log.cpp).
  int ShowClntStatusPage();
  int ShowViewClientStatusPage();
  int ShowInstallerLogPage();

  // Client list and status downloads (downloads.cpp).
  int DownloadClientListInCsvFile();
  int DownloadClientStatusListInCsvFile();

  // Client list pages (client_list.cpp).
  int GetClientListInXml();
  int GetClientListInXmlForAction();

  // Client actions (client_actions.cpp).
  int StartScan();
  int StopClnScan();
  int StartTuneup();
  int StopClnTuneup();
  int StartAppCtrl();
  int StopAppCtrl();
  int StartUpdate();
  int StartRollback();
  int StartVulnScan();
  int StopVulnScan();
  int StartDlpScan();
  int StopDlpScan();
  int StartPatchScan();
  int StopPatchScan();
  int SendRWSettings();
  int SendNotificationToAllClientsByAction();

  // Remote uninstall and client removal (client_removal.cpp).
  int StartRemoteUninstall();
  int RemoveClients();

  // Remote install status, as a list and as a download (remote_install_status.cpp).
  int GetRmInstStatus();
  int DownloadInstallStatusListInCsvFile();

  // Group pages (groups.cpp).
  int ShowSubGroupsForGroup();
  int CreateGrp();
  int DeleteGrp();
  int RenameGrp();
  int MoveGrp();

  // Policies, group administrators and client moves (policies.cpp).
  int SetPolicy();
  int PrintAllPoliciesAndGAs();
  int MoveClient();
  int AssignGroupAdminToGroup();
  int UnAssignGroupAdminFromGroup();

  // Directory import (directory_import.cpp).
  int ImportActDirectories();

  // On-demand scan settings (scan_settings.cpp).
  int GetScanSettings();
  int SaveScanSettings();

  // DLP scan settings (dlp_settings.cpp).
  int GetDlpScanSettings();
  int SaveDlpScanSettings();

  // Feature settings pages (feature_settings.cpp).
  int ShowAppCtrlSettings();
  int SaveAppCtrlSettings();
  int ShowTuneupSettings();
  int SaveTuneUpSettings();
  int PrintXMLForVulnScanSettings();
  int SaveVulnScanSettings();
  int GetPatchScanSettings();
  int SavePatchScanSettings();
  int PrintXMLForRWSettings();
  int SaveRWSettings();

  // Patch-management servers and patch installation (patch_install.cpp).
  int PatchSyncStatus();
  int InstallPatch();

  // Temporary access codes (temp_access.cpp).
  int TempApply();
  int TempNotify();

  // Asset inventory pages (asset_views.cpp) and downloads (asset_downloads.cpp).
  int PrintXMLForAssetDetails();
  int PrintXMLForAssetMgmtClientList();
  int DownloadAssetMgmtClientListInCsv();
  int DownloadAssetDetailsInCsv();

  const std::string& RequestXml() const { return requestXml_; }
  const std::string& RequestPayload() const { return requestPayload_; }

 protected:
  std::string moveClientText_;            // used by the client move
  std::string requestXml_;                // the parameter `xml`
  std::string requestPayload_;            // the decrypted `exml`/`ejson`
  std::vector<std::string> clientGuids_;  // targets of the client actions
  std::string clntGuid_;                  // the client of the status pages, at most 259 bytes

 private:
  // The steps of the client status pages (status_pages.cpp,
  // installer_log.cpp). Each answers false after answering its early exit.
  bool ReadClientGuidRequest();
  bool PrintXMLForViewStatusPage(pagekit::XmlAnswer& answer);
  bool PrintXMLForInstallLogPage(pagekit::XmlAnswer& answer);
  // The shared steps of the client actions (client_actions.cpp).
  int ParseXMLandInitiateAction();
  int ParseXMLForRollbackAction();
  // The group administrators part of the policy list (policies.cpp).
  void GetGroupAdminsDetailsAndPrint(pagekit::XmlAnswer& answer);
  // The DLP settings document (dlp_settings.cpp); false when the settings
  // cannot be read.
  bool PrintXMLForDlpScanSettings(pagekit::XmlAnswer& answer);
};
