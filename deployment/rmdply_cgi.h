// rmdply_cgi.h: the remote-deployment request class. It is made by
// CFieldKitCgi::Run from a copy of the request's parameters in which `req`
// holds the value of `type`, and dispatches its own command table
// (rmdply_commands.cpp).
#pragma once

#include "deployment/fieldkit_cgi.h"

class CRmDply : public CFieldKitCgi {
 public:
  // Decrypts the payload of `params` (always: its req is never "1").
  explicit CRmDply(const CGIParamList& params);
  ~CRmDply() override;

  const CommandTable* GetCommandTable() override;

  // Takes over the uploaded file of the object that handed the request over.
  void TakeUpload(uint32_t size, std::unique_ptr<uint8_t[]> data, std::u16string name);

  // Network browsing and connections (remote_browse.cpp).
  int RmGetDomains();
  int RmGetServers();
  int RmIsConnection();
  int RmConnect();
  // The installer's queue and process (remote_queue.cpp, remote_install.cpp).
  int RmStop();
  int rmClear();
  int RmInstall();
  int RmIsInstRunning();
  int RmReinitiateInstall();
  // Address ranges (ip_range_page.cpp).
  int RmGetIPListFromRange();

 protected:
  // What the handlers read from the request: machine, domain, account.
  char16_t machineName_[kPathChars] = {};
  char16_t domainName_[kPathChars] = {};
  char16_t userName_[kPathChars] = {};
  char16_t password_[kPathChars] = {};

 private:
  bool IsDeploymentFrontDoor() const override { return false; }
};
