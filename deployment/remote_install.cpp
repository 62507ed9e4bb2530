// remote_install.cpp: queuing machines for the installer ("install") and
// queuing failed and stopped ones again ("reInitiateInstall"), then waking
// the running installer or starting one (installer_start.h: the check and
// the start are one step, under the queue gate).
//
// Every machine name must be a host name or an IPv4 address, every account
// text and the group id must fit their fields, and the request may name at
// most remote_install_max_machines machines, or nothing is queued. A machine
// already waiting or being installed is not queued again.
// Passwords are sealed (secret_box.h) before they reach the database.
#include <string>
#include <vector>

#include "common/page_answer.h"
#include "common/request_document.h"
#include "common/trace.h"
#include "deployment/installer_start.h"
#include "deployment/rmdply_cgi.h"
#include "platform/utf16.h"
#include "services/ledger.h"
#include "services/records/group_records.h"
#include "services/remote_targets.h"
#include "services/secret_box.h"
#include "services/service_errors.h"

using pagekit::AttributeText;
using pagekit::ChildNodes;
using pagekit::NameIs;
using pagekit::NodeText;
using pagekit::RequestDocument;
using pagekit::XmlAnswer;
namespace Status = RemoteInstallStatus;

namespace {

// Longest account text (user name or password) in characters, as the
// page's fields hold them.
constexpr size_t kAccountChars = 259;

// Clears the plain passwords of a list on every path.
struct ListWiper {
  std::vector<RemoteInstallClient>& list;
  RemoteInstallClient& working;
  std::string& password;
  ~ListWiper() {
    for (RemoteInstallClient& machine : list)
      for (RemoteInstallAccount& account : machine.vtAccounts)
        secretbox::ClearSecret(account.strPassword);
    for (RemoteInstallAccount& account : working.vtAccounts)
      secretbox::ClearSecret(account.strPassword);
    secretbox::ClearSecret(password);
  }
};

// Builds the machine list of an install request.
class MachineListReader {
 public:
  bool Read(const RequestDocument& document, std::vector<RemoteInstallClient>& list,
            std::string& why);

 private:
  void ReadByHostName(xmlNodePtr set);
  void ReadByAddress(xmlNodePtr set);
  void ChooseGroup(xmlNodePtr node);
  void Append();
  bool AccountText(xmlNodePtr node, std::string& into);

 public:
  RemoteInstallClient working_;
  std::string user_, password_;

 private:
  std::vector<RemoteInstallClient>* list_ = nullptr;
  std::string why_;
};

bool MachineListReader::AccountText(xmlNodePtr node, std::string& into) {
  secretbox::ClearSecret(into);
  into = NodeText(node);
  if (platform::Utf8ToUtf16(into).size() <= kAccountChars) return true;
  secretbox::ClearSecret(into);
  if (why_.empty()) why_ = "An account text is longer than its field.";
  return false;
}

void MachineListReader::Append() {
  if (!remotetargets::IsValidMachineName(working_.strMachineName) && why_.empty())
    why_ = "A machine name is not a host name or an address.";
  if (working_.strDomainName.size() > 259 && why_.empty())
    why_ = "A domain name is longer than its field.";
  list_->push_back(working_);
}

void MachineListReader::ChooseGroup(xmlNodePtr node) {
  uint16_t id = 0;
  if (!pagekit::ReadObjectId(pagekit::AtoiNode(node), &id)) {
    if (why_.empty()) why_ = "A group id lies outside 0 to 65535.";
    return;
  }
  SubGroupRecord record = {};
  uint32_t error = 0;
  if (ledger::GetGroupDetails(id, &record, &error)) {
    working_.strGroupName = platform::Utf16ToUtf8(record.wszGroupName);
  } else {
    TRACE_ERROR("GetGroupDetails failed");
    record = {};
    if (ledger::GetGroupDetails(1, &record, &error)) {
      working_.strGroupName = platform::Utf16ToUtf8(record.wszGroupName);
      id = 1;
    }
  }
  working_.wGroupId = id;
}

void MachineListReader::ReadByHostName(xmlNodePtr set) {
  const xmlNodePtr machines = RequestDocument::FirstChildOf(set, ChildNodes::kElements);
  RequestDocument::ForEachChildOf(machines, ChildNodes::kElements, [&](const char*, xmlNodePtr m) {
    RequestDocument::ForEachChildOf(m, ChildNodes::kElements, [&](const char* name, xmlNodePtr n) {
      working_.vtAccounts.clear();
      if (NameIs(name, "DomainName"))
        working_.strDomainName = NodeText(n);
      else if (NameIs(name, "MachineName"))
        working_.strMachineName = NodeText(n);
      else if (NameIs(name, "UserName"))
        AccountText(n, user_);
      else if (NameIs(name, "Password"))
        AccountText(n, password_);
      else if (NameIs(name, "SelectedGroupID"))
        ChooseGroup(n);
      working_.vtAccounts.push_back({user_, password_});
    });
    Append();
  });
}

void MachineListReader::ReadByAddress(xmlNodePtr set) {
  RequestDocument::ForEachChildOf(set, ChildNodes::kElements, [&](const char*, xmlNodePtr group) {
    working_.vtAccounts.clear();
    RequestDocument::ForEachChildOf(
        group, ChildNodes::kElements, [&](const char* name, xmlNodePtr accounts) {
          if (!NameIs(name, "Accounts")) return;
          RequestDocument::ForEachChildOf(
              accounts, ChildNodes::kElements, [&](const char* infoName, xmlNodePtr info) {
                if (!NameIs(infoName, "AccountInfo")) return;
                secretbox::ClearSecret(user_);
                secretbox::ClearSecret(password_);
                RequestDocument::ForEachChildOf(info, ChildNodes::kElements,
                                                [&](const char* field, xmlNodePtr n) {
                                                  if (NameIs(field, "UserName"))
                                                    AccountText(n, user_);
                                                  else if (NameIs(field, "Password"))
                                                    AccountText(n, password_);
                                                });
                working_.vtAccounts.push_back({user_, password_});
              });
        });
    RequestDocument::ForEachChildOf(
        group, ChildNodes::kElements, [&](const char* name, xmlNodePtr machine) {
          if (!NameIs(name, "Machine")) return;
          RequestDocument::ForEachChildOf(machine, ChildNodes::kElements,
                                          [&](const char* field, xmlNodePtr n) {
                                            if (NameIs(field, "MachineName")) {
                                              working_.strMachineName.clear();
                                              working_.strMachineName = NodeText(n);
                                            } else if (NameIs(field, "SelectedGroupID")) {
                                              ChooseGroup(n);
                                            }
                                          });
          Append();
        });
  });
}

bool MachineListReader::Read(const RequestDocument& document,
                             std::vector<RemoteInstallClient>& list, std::string& why) {
  list_ = &list;
  // A set without a type attribute is read as the set before it.
  std::string type;
  document.ForEachChild(ChildNodes::kElements, [&](const char*, xmlNodePtr set) {
    std::string value;
    if (AttributeText(set, "type", value)) type = value;
    working_.strMachineName.clear();
    working_.strDomainName.clear();
    if (NameIs(type.c_str(), "BY_HOSTNAME"))
      ReadByHostName(set);
    else if (NameIs(type.c_str(), "BY_IP"))
      ReadByAddress(set);
  });
  why = why_;
  return why_.empty();
}

// Seals every password of the list in place.
bool SealPasswords(std::vector<RemoteInstallClient>& list, std::string& why) {
  for (RemoteInstallClient& machine : list)
    for (RemoteInstallAccount& account : machine.vtAccounts) {
      std::string sealed;
      if (!secretbox::Seal(account.strPassword, sealed, &why)) return false;
      secretbox::ClearSecret(account.strPassword);
      account.strPassword = std::move(sealed);
    }
  return true;
}

// Step 9 of both pages: the pending machines become failed when the
// installer could neither be started nor woken.
int FailPending(XmlAnswer& answer, bool queued, const std::string& why) {
  TRACE_ERROR("%s", why.c_str());
  if (queued) {
    const uint32_t pending = Status::kPending;
    uint32_t error = 0;
    if (!DBUpdateRmInstallationStatus(kRmInstallByStatusMask, &pending, nullptr, Status::kFailed,
                                      &error, nullptr) &&
        error != service::kErrNothingToDo)
      TRACE_ERROR("DBUpdateRmInstallationStatus failed. Error (%u).", error);
  }
  answer << "<Response>FALSE</Response>";
  answer.Flush();
  return 0;
}

}  // namespace

int CRmDply::RmInstall() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  RequestDocument document;
  if (!document.Open(requestPayload_, ChildNodes::kElements))
    return answer.False("The install request cannot be read.");
  std::vector<RemoteInstallClient> list;
  MachineListReader reader;
  ListWiper wiper{list, reader.working_, reader.password_};
  std::string why;
  if (!reader.Read(document, list, why)) return answer.False(why.c_str());
  // Each machine costs a sealed password and a task: a request is bounded as
  // the page bounds it, before any sealing.
  if (list.size() > remotetargets::MaxMachines())
    return answer.False("More machines than remote_install_max_machines; nothing queued.");
  if (!SealPasswords(list, why)) return answer.False(why.c_str());
  InstallerStart installer;
  if (!installer.Check(why)) return FailPending(answer, false, why);
  uint32_t error = 0;
  if (!installer.Running()) {
    // Left by an installer that ended without finishing them.
    const uint32_t leftovers = Status::kPending | Status::kInProgress;
    if (!DBUpdateRmInstallationStatus(kRmInstallByStatusMask, &leftovers, nullptr, Status::kFailed,
                                      &error, nullptr) &&
        error != service::kErrNothingToDo)
      TRACE_ERROR("DBUpdateRmInstallationStatus failed. Error (%u).", error);
  }
  if (!DBAddClientListToRmInstall(&list, &error))
    return FailPending(answer, false, "DBAddClientListToRmInstall failed.");
  if (!installer.StartOrWake(why)) return FailPending(answer, true, why);
  return answer.True();
}

int CRmDply::RmReinitiateInstall() {
  TRACE_INFO("Start..");
  XmlAnswer answer;
  answer.Declaration();
  InstallerStart installer;
  std::string why;
  if (!installer.Check(why)) return FailPending(answer, false, why);
  const uint32_t mask = installer.Running()
                            ? (Status::kStopped | Status::kFailed)
                            : (Status::kInProgress | Status::kStopped | Status::kFailed);
  uint32_t error = 0;
  if (!DBUpdateRmInstallationStatus(kRmInstallByStatusMask, &mask, nullptr, Status::kPending,
                                    &error, nullptr) &&
      error != service::kErrNothingToDo)
    return answer.False(error, "DBUpdateRmInstallationStatus failed.");
  if (!installer.StartOrWake(why)) return FailPending(answer, true, why);
  return answer.True();
}
