// console_check.h: the rules a console's data must keep before anything is
// written (lengths, uniqueness, references between sections, the group
// tree), shared by the JSON reader, which checks each entry as it reads it,
// and by CheckConsoleData, which checks generated data. A broken rule throws
// BadField naming the field by its JSON path; nothing else throws.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/consolectl/console_data.h"

namespace consolectl {

struct BadField {
  std::string message;  // "clients[3].ipAddress: not an IPv4 address"
};

[[noreturn]] void ThrowBad(const std::string& path, const std::string& why);

// Checks entries section by section, in the file's section order; each call
// also remembers what later sections may refer to.
class DataChecker {
 public:
  void Policy(const PolicyData& p, const std::string& path);
  // Before the groups: the ids the groups section lists (a parent may come
  // after its child in the file).
  void ExpectGroups(std::set<uint16_t> ids) { groupIds_ = std::move(ids); }
  // `hasParent` says whether the entry names a parent at all.
  void Group(const teamrules::GroupData& g, bool hasParent, const std::string& path);
  // After the groups: loops of parents and sibling names.
  void GroupTree(const std::vector<teamrules::GroupData>& groups, const std::string& path);
  void Admin(const AdminData& a, const std::string& path);
  void Client(const clientrows::ClientData& c, const std::string& path);
  void Action(const clientrows::ClientActionData& a, const std::string& path);
  void Incident(const incidents::VirusIncident& i, const std::string& path);
  void Setting(const consoleprefs::RawSetting& s, const std::string& path);

 private:
  void RequireGroup(uint16_t id, const std::string& path) const;
  void RequirePolicy(uint16_t id, const std::string& path) const;

  std::set<uint16_t> policyIds_;
  std::set<uint16_t> groupIds_;
  std::set<uint16_t> groupsSeen_;
  std::set<std::string> groupGuids_;
  std::set<std::string> adminGuids_;
  std::set<std::string> clientGuids_;
  std::set<std::pair<std::string, uint32_t>> actionKeys_;
  std::set<std::tuple<std::string, int64_t, std::string>> incidentKeys_;
  std::set<uint32_t> settingTypes_;
};

}  // namespace consolectl
