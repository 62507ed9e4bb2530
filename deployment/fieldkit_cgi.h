// fieldkit_cgi.h: the deployment program's request class. Requests with
// req=1 are remote-deployment requests: Run hands them to a CRmDply
// (rmdply_cgi.h) whose command is the parameter `type`. The command table
// (fieldkit_commands.cpp) is the map of the program.
#pragma once

#include <string>

#include "common/cgi.h"

class CFieldKitCgi : public CCGI {
 public:
  // Parses the process's request; decrypts the payload unless req is "1".
  CFieldKitCgi();
  ~CFieldKitCgi() override = default;

  const CommandTable* GetCommandTable() override;
  // The session number and the plain request document `xml`.
  void ReadSessionParameters() override;
  // req=1 goes to a CRmDply; everything else is dispatched here.
  int Run() override;

  // Directory synchronisation (directory_browse.cpp, directory_sync.cpp,
  // directory_exclusions.cpp).
  int ShowActDirExclusionPage();
  int SaveActDirExcludeList();
  int GetAllADC();
  int GetAllADCFolders();
  int GetAllDC();
  int GetSyncGroups();
  int IsADSSync();
  int ValidateUser();
  int SyncGroup();
  int EditSyncGroup();
  int GetADSPath();
  int RemoveSync();

  // Client installation settings (install_settings.cpp) and install pages
  // (install_pages.cpp).
  int PrintXMLForActiveDirSettings();
  int SaveBandwidthToDB();
  int ShowRemoteInstallPage();
  int ShowNotifyInstallPage();

  const std::string& RequestXml() const { return requestXml_; }
  const std::string& RequestPayload() const { return requestPayload_; }

 protected:
  // Takes `params` instead of the environment; decrypts nothing.
  explicit CFieldKitCgi(const CGIParamList& params);

  std::string requestXml_;
  std::string requestPayload_;

 private:
  // Whether this object is exactly a CFieldKitCgi (not a CRmDply).
  virtual bool IsDeploymentFrontDoor() const { return true; }
  friend class CRmDply;
};
