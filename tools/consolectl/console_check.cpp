// console_check.cpp: the rules of a console's data checked before an import
// writes anything. They mirror what the service libraries would refuse (so
// a refusal names a field instead of failing half-way) and what they would
// silently change (an administrator's name cut to 99 characters), so that
// what is imported is exactly what export writes back.
#include "tools/consolectl/console_check.h"

#include <map>

#include "platform/utf16.h"
#include "services/teamrules.h"

namespace consolectl {
namespace {

constexpr size_t kGuidMax = 39;
constexpr size_t kMacMax = 17;
constexpr size_t kInstallerLogMax = 13;
constexpr size_t kAdminNameMax = 99;

size_t Utf16Length(const std::string& utf8) {
  return platform::Utf8ToUtf16(utf8).size();
}

void CheckGuid(const std::string& guid, const std::string& path) {
  if (guid.empty()) ThrowBad(path, "empty");
  if (guid.size() > kGuidMax) ThrowBad(path, "longer than 39 characters");
}

void CheckName(const std::string& name, size_t max, bool mayBeEmpty, const std::string& path) {
  if (name.empty() && !mayBeEmpty) ThrowBad(path, "empty");
  if (Utf16Length(name) > max)
    ThrowBad(path, "longer than " + std::to_string(max) + " UTF-16 characters");
}

}  // namespace

void ThrowBad(const std::string& path, const std::string& why) {
  throw BadField{path + ": " + why};
}

void DataChecker::RequireGroup(uint16_t id, const std::string& path) const {
  if (id != teamrules::kRootGroupId && !groupIds_.count(id))
    ThrowBad(path, "no group " + std::to_string(id) + " in the file");
}

void DataChecker::RequirePolicy(uint16_t id, const std::string& path) const {
  if (id != teamrules::kDefaultPolicyId && !policyIds_.count(id))
    ThrowBad(path, "no policy " + std::to_string(id) + " in the file");
}

void DataChecker::Policy(const PolicyData& p, const std::string& path) {
  if (p.id == 0) ThrowBad(path + ".id", "policy ids start at 1");
  if (!policyIds_.insert(p.id).second) ThrowBad(path + ".id", "listed twice");
  CheckName(p.name, teamrules::kPolicyNameMax, /*mayBeEmpty=*/false, path + ".name");
}

void DataChecker::Group(const teamrules::GroupData& g, bool hasParent, const std::string& path) {
  if (g.id == 0) ThrowBad(path + ".id", "group ids start at 1");
  if (!groupsSeen_.insert(g.id).second) ThrowBad(path + ".id", "listed twice");
  groupIds_.insert(g.id);
  const bool root = g.id == teamrules::kRootGroupId;
  if (root && hasParent) ThrowBad(path + ".parent", "must be null for the root group 1");
  if (!root) {
    if (!hasParent) ThrowBad(path + ".parent", "missing (only the root group 1 has none)");
    if (g.parentId == g.id) ThrowBad(path + ".parent", "the group itself");
    RequireGroup(g.parentId, path + ".parent");
  }
  CheckName(g.name, teamrules::kGroupNameMax, /*mayBeEmpty=*/false, path + ".name");
  CheckGuid(g.guid, path + ".guid");
  if (!groupGuids_.insert(g.guid).second) ThrowBad(path + ".guid", "another group has this GUID");
  RequirePolicy(g.policyId, path + ".policy");
}

void DataChecker::GroupTree(const std::vector<teamrules::GroupData>& groups,
                            const std::string& path) {
  std::map<uint16_t, uint16_t> parentOf;
  for (const auto& g : groups) parentOf[g.id] = g.parentId;
  for (size_t i = 0; i < groups.size(); ++i) {
    // Walk up; more steps than there are groups means a loop.
    uint16_t at = groups[i].parentId;
    for (size_t steps = 0; at != 0 && at != teamrules::kRootGroupId; ++steps) {
      if (at == groups[i].id || steps > groups.size())
        ThrowBad(path + "[" + std::to_string(i) + "].parent", "the groups' parents form a loop");
      const auto it = parentOf.find(at);
      at = it == parentOf.end() ? 0 : it->second;
    }
  }
  std::set<std::pair<uint16_t, std::string>> names;
  for (size_t i = 0; i < groups.size(); ++i)
    if (groups[i].parentId != 0 && !names.insert({groups[i].parentId, groups[i].name}).second)
      ThrowBad(
          path + "[" + std::to_string(i) + "].name",
          "group " + std::to_string(groups[i].parentId) + " already has a sub-group of this name");
}

void DataChecker::Admin(const AdminData& a, const std::string& path) {
  CheckGuid(a.guid, path + ".guid");
  if (!adminGuids_.insert(a.guid).second) ThrowBad(path + ".guid", "listed twice");
  CheckName(a.name, kAdminNameMax, /*mayBeEmpty=*/true, path + ".name");
  std::set<uint16_t> seen;
  for (size_t i = 0; i < a.groups.size(); ++i) {
    const std::string at = path + ".groups[" + std::to_string(i) + "]";
    RequireGroup(a.groups[i], at);
    if (!seen.insert(a.groups[i]).second) ThrowBad(at, "listed twice");
  }
}

void DataChecker::Client(const clientrows::ClientData& c, const std::string& path) {
  CheckGuid(c.guid, path + ".guid");
  if (!clientGuids_.insert(c.guid).second) ThrowBad(path + ".guid", "listed twice");
  RequireGroup(c.groupId, path + ".group");
  if (c.policyId) RequirePolicy(*c.policyId, path + ".policy");
  for (size_t i = 0; i < 3; ++i)
    if (c.macAddress[i].size() > kMacMax)
      ThrowBad(path + ".macAddresses[" + std::to_string(i) + "]", "longer than 17 characters");
  // The name opens a file in the installer-log directory.
  const std::string& log = c.installerLogName;
  if (log.size() > kInstallerLogMax) ThrowBad(path + ".installerLog", "longer than 13 bytes");
  if (log.find('/') != std::string::npos || log.find('\\') != std::string::npos || log == "." ||
      log == "..")
    ThrowBad(path + ".installerLog", "not a plain file name");
}

void DataChecker::Action(const clientrows::ClientActionData& a, const std::string& path) {
  CheckGuid(a.guid, path + ".guid");
  if (!actionKeys_.insert({a.guid, a.actionType}).second)
    ThrowBad(path + ".type", "a record of this GUID and type is listed twice");
}

void DataChecker::Incident(const incidents::VirusIncident& i, const std::string& path) {
  CheckGuid(i.clientGuid, path + ".guid");
  CheckName(i.virusName, incidents::kVirusNameMaxChars, /*mayBeEmpty=*/false, path + ".virusName");
  if (!incidentKeys_.insert({i.clientGuid, i.time, i.virusName}).second)
    ThrowBad(path, "an incident of this GUID, time and virus name is listed twice");
}

void DataChecker::Setting(const consoleprefs::RawSetting& s, const std::string& path) {
  const size_t size = consoleprefs::SettingSize(s.settingType);
  if (size == 0) ThrowBad(path + ".type", "unknown setting type " + std::to_string(s.settingType));
  if (!settingTypes_.insert(s.settingType).second) ThrowBad(path + ".type", "listed twice");
  if (s.bytes.size() != size)
    ThrowBad(path + ".hex", std::to_string(s.bytes.size()) + " bytes; type " +
                                std::to_string(s.settingType) + " records are " +
                                std::to_string(size) + " bytes");
}

bool CheckConsoleData(const ConsoleData& data, std::string* error) {
  try {
    DataChecker check;
    for (size_t i = 0; i < data.policies.size(); ++i)
      check.Policy(data.policies[i], "policies[" + std::to_string(i) + "]");
    std::set<uint16_t> ids;
    for (const auto& g : data.groups) ids.insert(g.id);
    check.ExpectGroups(std::move(ids));
    for (size_t i = 0; i < data.groups.size(); ++i)
      check.Group(data.groups[i], data.groups[i].parentId != 0,
                  "groups[" + std::to_string(i) + "]");
    check.GroupTree(data.groups, "groups");
    for (size_t i = 0; i < data.admins.size(); ++i)
      check.Admin(data.admins[i], "administrators[" + std::to_string(i) + "]");
    for (size_t i = 0; i < data.clients.size(); ++i)
      check.Client(data.clients[i], "clients[" + std::to_string(i) + "]");
    for (size_t i = 0; i < data.actions.size(); ++i)
      check.Action(data.actions[i], "actions[" + std::to_string(i) + "]");
    for (size_t i = 0; i < data.incidents.size(); ++i)
      check.Incident(data.incidents[i], "incidents[" + std::to_string(i) + "]");
    for (size_t i = 0; i < data.settings.size(); ++i)
      check.Setting(data.settings[i], "settings[" + std::to_string(i) + "]");
  } catch (const BadField& bad) {
    if (error) *error = bad.message;
    return false;
  }
  return true;
}

}  // namespace consolectl
