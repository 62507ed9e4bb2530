// console_store.cpp: a console's data into and out of the database, only
// through the service libraries' import and export calls. A load is one
// outer store::Transaction; each library call inside it becomes a savepoint,
// so a refusal anywhere leaves the database as it was.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/utf16.h"
#include "services/audit.h"
#include "services/inventory.h"
#include "services/ledger_groups.h"
#include "services/ledger_import.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tools/consolectl/commands.h"
#include "tools/consolectl/console_data.h"

namespace consolectl {
namespace {

// Fills `error` (when given) with the section label, a colon and the service's text for `code`,
// and always returns false, so each caller can refuse in one `return Refuse(...)`.
bool Refuse(std::string* error, const std::string& what, uint32_t code) {
  if (error) *error = what + ": " + ServiceErrorText(code);
  return false;
}

// Turns a PutGroup refusal into a reason that speaks of the group itself; any code not listed here
// falls back to the general ServiceErrorText wording.
std::string GroupRefusal(uint32_t code) {
  switch (code) {
    case store::kErrNoRecord:
      return "its parent or policy is not in the console";
    case teamrules::kErrNameInUse:
      return "a sub-group of its parent already has this name";
    case store::kErrFailed:
      return "refused (its GUID belongs to another group, or its parent lies below it)";
    default:
      return ServiceErrorText(code);
  }
}

// The order to write the groups in: each after its parent (the file may
// list a child first). The data has been checked to form a tree.
std::vector<size_t> ParentsFirst(const std::vector<teamrules::GroupData>& groups) {
  // Group id to its position in `groups`; with a duplicated id the later position wins.
  std::map<uint16_t, size_t> index;
  for (size_t i = 0; i < groups.size(); ++i) index[groups[i].id] = i;
  std::vector<size_t> order;
  std::vector<char> placed(groups.size(), 0);
  for (size_t i = 0; i < groups.size(); ++i) {
    // The chain of unplaced ancestors, nearest first, then placed top down.
    std::vector<size_t> chain;
    // Climbs from group i towards the top, marking each group placed as it joins the chain, and
    // stops at one already placed or at a parent id that is not among the groups, such as the
    // root. Marking before the climb also ends the walk on a cycle. Example: listed as [C, B, A]
    // with C under B under A and A's parent not listed, i=0 gives the chain C,B,A; i=1 and i=2 add
    // nothing, since both are already placed.
    for (size_t at = i; !placed[at];) {
      chain.push_back(at);
      placed[at] = 1;
      const auto parent = index.find(groups[at].parentId);
      if (parent == index.end()) break;
      at = parent->second;
    }
    // The chain reversed puts each ancestor before its children; the example above yields the
    // order [2, 1, 0].
    order.insert(order.end(), chain.rbegin(), chain.rend());
  }
  return order;
}

// Copies at most sizeof field - 1 bytes and always ends the field with a terminator, so a GUID
// longer than the field is shortened to fit.
void CopyGuid(char (&field)[kGuidFieldSize], const std::string& guid) {
  const size_t n = std::min(guid.size(), sizeof field - 1);
  std::memcpy(field, guid.data(), n);
  field[n] = '\0';
}

// Writes the sections in a fixed order: policies, then groups (which name policies and parents),
// then administrators and their group links (which need the groups' GUIDs), then the rest. It
// stops at the first refusal and leaves the undo to the caller's transaction.
bool LoadAll(const ConsoleData& data, std::string* error) {
  uint32_t e = store::kOk;
  for (size_t i = 0; i < data.policies.size(); ++i)
    if (!teamrules::PutPolicy(data.policies[i].id, data.policies[i].name, &e))
      return Refuse(error, "policies[" + std::to_string(i) + "]", e);

  // Each written group's GUID by id, because the administrator links name groups by GUID while the
  // file names them by id.
  std::map<uint16_t, std::string> groupGuid;
  for (size_t i : ParentsFirst(data.groups)) {
    const teamrules::GroupData& g = data.groups[i];
    if (!teamrules::PutGroup(g, &e)) {
      if (error) *error = "groups[" + std::to_string(i) + "]: " + GroupRefusal(e);
      return false;
    }
    groupGuid[g.id] = g.guid;
  }

  for (size_t i = 0; i < data.admins.size(); ++i) {
    const AdminData& a = data.admins[i];
    const std::string at = "administrators[" + std::to_string(i) + "]";
    if (!ledger::SetGroupAdmin(a.guid, a.name, &e)) return Refuse(error, at, e);
    for (uint16_t id : a.groups) {
      auto it = groupGuid.find(id);
      // An id that is not among the loaded groups is looked up in the database, and its GUID is
      // cached here so the next administrator who names it skips the read; when the lookup fails,
      // the refusal is reported under ".groups".
      if (it == groupGuid.end()) {  // the root, not listed in the file
        SubGroupRecord record;
        std::memset(&record, 0, sizeof record);
        if (!GetGroupDetails(id, &record, &e)) return Refuse(error, at + ".groups", e);
        it = groupGuid.emplace(id, record.szGroupGuid).first;
      }
      // The link is a zeroed fixed-size record into which both GUIDs are copied; PutGroup has
      // already written the group, and SetGroupAdmin the administrator.
      GaGroupAssociation pair;
      std::memset(&pair, 0, sizeof pair);
      CopyGuid(pair.szGroupGuid, it->second);
      CopyGuid(pair.szGroupAdminGuid, a.guid);
      if (!DBSetGAGroupInfo(&pair, &e)) return Refuse(error, at + ".groups", e);
    }
  }

  // Shared by PutClients and PutInventory, which may fill it with the item they refused; it is
  // shown in parentheses only when it is not empty.
  std::string what;
  if (!clientrows::PutClients(data.clients, &e, &what))
    return Refuse(error, "clients" + (what.empty() ? "" : " (" + what + ")"), e);
  if (!clientrows::PutClientActions(data.actions, &e)) return Refuse(error, "actions", e);
  if (!incidents::PutIncidents(data.incidents, &e)) return Refuse(error, "incidents", e);
  for (size_t i = 0; i < data.settings.size(); ++i)
    if (!consoleprefs::PutRawSetting(data.settings[i].settingType, data.settings[i].bytes, &e))
      return Refuse(error, "settings[" + std::to_string(i) + "]", e);
  // The optional sections (DLP, patch scan, upload information) are written only when the data
  // holds them; when one is absent, this function does not touch it.
  if (data.dlpStored && !featuregate::PutDlpSettings(kDlpStoredSettings, *data.dlpStored, &e))
    return Refuse(error, "dlp.stored", e);
  if (data.dlpAlternative &&
      !featuregate::PutDlpSettings(kDlpAlternativeSettings, *data.dlpAlternative, &e))
    return Refuse(error, "dlp.alternative", e);
  if (data.patchScanNow && !SetPatchScanNowSettings(&*data.patchScanNow, &e))
    return Refuse(error, "patchScanNow", e);
  for (size_t i = 0; i < data.patchServers.size(); ++i)
    if (!consoleprefs::PutPMServer(data.patchServers[i], &e))
      return Refuse(error, "patchServers[" + std::to_string(i) + "]", e);
  // The upload information is written as exactly kUploadInfoSize bytes taken from the stored
  // string.
  if (data.uploadInfo) {
    ACAdminSettings* raw = nullptr;
    if (!OpenACAdminSettings(&raw, &e)) return Refuse(error, "uploadInfo", e);
    const ACAdminSettingsHandle handle(raw);
    if (!WriteACAdminSettingRecord(handle.get(), kUploadInfoSection, kUploadInfoRecordId,
                                   kUploadInfoVariant, kUploadInfoSize, data.uploadInfo->data(),
                                   &e))
      return Refuse(error, "uploadInfo", e);
  }
  if (!inventory::PutInventory(data.inventory, &e, &what))
    return Refuse(error, "inventory" + (what.empty() ? "" : " (" + what + ")"), e);
  return true;
}

// The reverse of LoadAll, filling `data` section by section in the same order; the first read that
// fails returns, with that section named.
bool ReadAll(ConsoleData& data, std::string* error) {
  uint32_t e = store::kOk;
  PolicyRecord* first = nullptr;
  if (!GetAllPolicies(&first, &e)) return Refuse(error, "cannot read the policies", e);
  // The policy list is walked through pNext to its end. Each name is converted from UTF-16,
  // bounded by the whole size of its field.
  const teamrules::Policies policies(first);
  for (const PolicyRecord* p = first; p; p = p->pNext)
    data.policies.push_back({p->wPolicyId, platform::Utf16ToUtf8(platform::U16View(
                                               p->wszPolicyName, std::size(p->wszPolicyName)))});

  if (!teamrules::GetAllGroups(data.groups, &e)) return Refuse(error, "cannot read the groups", e);
  // Group GUID to group id, used to turn the link rows back into the ids the file uses.
  std::map<std::string, uint16_t> groupByGuid;
  for (const auto& g : data.groups) groupByGuid[g.guid] = g.id;

  std::vector<ledger::GroupAdminData> admins;
  if (!ledger::GetGroupAdmins(admins, &e))
    return Refuse(error, "cannot read the group administrators", e);
  std::vector<GaGroupAssociation>* rawLinks = nullptr;
  if (!DBGetGroupAssociationInfoList(&rawLinks, &e))
    return Refuse(error, "cannot read the group administrators' groups", e);
  const ledger::GroupAssociations links(rawLinks);
  std::map<std::string, std::vector<uint16_t>> groupsOf;
  for (const GaGroupAssociation& link : *links) {
    // Both GUIDs are measured with strnlen bounded at 40, so a field that lacks a terminator is
    // not read past that bound; a link whose group GUID is not among the groups read is dropped.
    const auto g = groupByGuid.find(std::string(link.szGroupGuid, strnlen(link.szGroupGuid, 40)));
    if (g != groupByGuid.end())
      groupsOf[std::string(link.szGroupAdminGuid, strnlen(link.szGroupAdminGuid, 40))].push_back(
          g->second);
  }
  for (auto& a : admins) {
    // Indexing groupsOf creates an empty entry for an administrator who has no links, so that
    // administrator gets an empty list; the ids are sorted ascending.
    std::vector<uint16_t> ids = std::move(groupsOf[a.guid]);
    std::sort(ids.begin(), ids.end());
    data.admins.push_back({a.guid, a.name, std::move(ids)});
  }

  if (!clientrows::GetAllClients(data.clients, &e))
    return Refuse(error, "cannot read the clients", e);
  if (!clientrows::GetAllClientActions(data.actions, &e))
    return Refuse(error, "cannot read the action records", e);
  if (!incidents::GetAllIncidents(data.incidents, &e))
    return Refuse(error, "cannot read the virus incidents", e);
  if (!consoleprefs::GetAllRawSettings(data.settings, &e))
    return Refuse(error, "cannot read the settings", e);
  // Reads both DLP variants; when nothing is stored for one, its optional stays empty, and a later
  // load then writes nothing for it.
  for (uint8_t flag : {kDlpStoredSettings, kDlpAlternativeSettings}) {
    DlpOnDemandSettings settings;
    bool stored = false;
    if (!featuregate::GetDlpSettings(flag, settings, &e, &stored))
      return Refuse(error, "cannot read the DLP settings", e);
    if (stored)
      (flag == kDlpStoredSettings ? data.dlpStored : data.dlpAlternative) = std::move(settings);
  }
  PatchScanNowSettings patch = {};
  bool patchStored = false;
  if (!consoleprefs::GetStoredPatchScanNow(patch, &patchStored, &e))
    return Refuse(error, "cannot read the patch scan settings", e);
  if (patchStored) data.patchScanNow = patch;
  if (!consoleprefs::GetAllPMServers(data.patchServers, &e))
    return Refuse(error, "cannot read the patch-management servers", e);
  // A kErrNoRecord from the read means no upload information is stored, and the optional is left
  // empty; any other failure refuses the whole export.
  ACAdminSettings* raw = nullptr;
  if (!OpenACAdminSettings(&raw, &e)) return Refuse(error, "cannot read the upload information", e);
  const ACAdminSettingsHandle handle(raw);
  std::string upload(kUploadInfoSize, '\0');
  if (ReadACAdminSettingRecord(handle.get(), kUploadInfoSection, kUploadInfoRecordId,
                               kUploadInfoVariant, kUploadInfoSize, upload.data(), &e))
    data.uploadInfo = std::move(upload);
  else if (e != store::kErrNoRecord)
    return Refuse(error, "cannot read the upload information", e);
  if (!inventory::GetAllInventory(data.inventory, &e))
    return Refuse(error, "cannot read the inventory", e);
  return true;
}

}  // namespace

bool LoadConsole(const ConsoleData& data, std::string* error) {
  // The settings the import replaces leave their own rows; this one says
  // what the import as a whole brought (its clients and inventory are too
  // many for a row each).
  audit::Change change("LoadConsole");
  change.after.Add("policies", static_cast<int64_t>(data.policies.size()))
      .Add("groups", static_cast<int64_t>(data.groups.size()))
      .Add("group_admins", static_cast<int64_t>(data.admins.size()))
      .Add("clients", static_cast<int64_t>(data.clients.size()))
      .Add("actions", static_cast<int64_t>(data.actions.size()))
      .Add("incidents", static_cast<int64_t>(data.incidents.size()))
      .Add("settings", static_cast<int64_t>(data.settings.size()))
      .Add("inventory", static_cast<int64_t>(data.inventory.size()));
  // Without a connection the load is refused with kErrUnreachable, before any transaction begins.
  store::Connection* db = store::Db();
  if (!db) return Refuse(error, "cannot open the console database", store::kErrUnreachable);
  bool ok = false;
  {
    store::Transaction tx(db);
    if (!tx.ok()) return Refuse(error, "cannot begin the import", store::ErrorForDb(db));
    // On failure tx rolls everything back.
    ok = LoadAll(data, error) && change.Write(db) == store::kOk && tx.Commit();
    // LoadAll fills `error` itself when it refuses, so an empty `error` here means the audit write
    // or the commit failed; this relies on `error` being empty on entry.
    if (!ok && error && error->empty()) *error = "cannot commit the import";
  }
  // Runs after the transaction's scope has closed, so the commit or the rollback has already
  // happened; on failure it records kErrFailed with the error text.
  change.Result(ok ? store::kOk : store::kErrFailed, error ? *error : std::string_view());
  return ok;
}

bool ReadConsole(ConsoleData& data, std::string* error) {
  // Cleared first, because ReadAll appends to the lists in `data`.
  data = ConsoleData{};
  store::Connection* db = store::Db();
  if (!db) return Refuse(error, "cannot open the console database", store::kErrUnreachable);
  // One transaction, so the sections agree with each other.
  store::Transaction tx(db);
  if (!tx.ok()) return Refuse(error, "cannot begin the export", store::ErrorForDb(db));
  if (!ReadAll(data, error)) return false;
  // The commit's result is not checked, because the transaction only read.
  tx.Commit();
  return true;
}

}  // namespace consolectl
