// remote_deploy_console.h: the remote-deployment pages of fieldkit.cgi as
// the page sends them (req=1&type=<command>), the installer's state, and
// the queue as stored.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/cgi_console.h"

namespace testsupport {

class RemoteDeployTest : public CgiConsoleTest {
 protected:
  void SetUp() override;
  // Ends an installer a test left running.
  void TearDown() override;

  // Appends `lines` to the console's configuration.
  void Configure(const std::string& lines) const;
  // req=1&type=`type`, the document plain (`xml`) or in the payload.
  CgiAnswer Rm(const std::string& type, const std::string& document = {},
               Via via = Via::kXml) const;
  // The body after the standard header ("header? ..." when it differs).
  std::string RmBody(const std::string& type, const std::string& document = {},
                     Via via = Via::kXml) const;

  // Whether an installer holds the versioned single-instance mutex.
  bool InstallerRunning() const;
  // Waits (bounded) until no installer runs; false when one still does.
  bool AwaitInstallerEnd(std::chrono::seconds limit = std::chrono::seconds(60)) const;
  // The ids of this console's installer processes (the worker and the
  // child installing a machine).
  std::vector<int> InstallerPids() const;

  // "machine|domain|group id|group name|status|error" a line per entry.
  std::string QueueText() const;
  // An install payload queuing `machines` (BY_IP, one group) with one
  // account.
  static std::string ByAddress(const std::vector<std::string>& machines, const std::string& user,
                               const std::string& password, int groupId = 1);
};

}  // namespace testsupport
