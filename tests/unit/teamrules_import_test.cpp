// teamrules_import_test.cpp: policies and groups stored with given ids,
// names and GUIDs (PutPolicy, PutGroup, GetAllGroups): what they refuse,
// that a refusal changes nothing, and that a stored group can be moved or
// renamed by storing it again.
#include "services/teamrules_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ledger_import.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

class TeamRulesImportTest : public testsupport::FreshDatabaseTest {
 protected:
  std::vector<teamrules::GroupData> Groups() {
    std::vector<teamrules::GroupData> groups;
    uint32_t error = 0;
    EXPECT_TRUE(teamrules::GetAllGroups(groups, &error)) << error;
    return groups;
  }
};

TEST_F(TeamRulesImportTest, GroupsAreStoredWithTheirIdsAndRefusedWhenBroken) {
  uint32_t error = 0;
  ASSERT_TRUE(teamrules::PutPolicy(7, "P 'seven'", &error)) << error;
  ASSERT_TRUE(teamrules::PutGroup({10, 1, "Ten", "{G10}", 7}, &error)) << error;
  ASSERT_TRUE(teamrules::PutGroup({11, 10, "Eleven", "{G11}", 1}, &error)) << error;

  struct Case {
    const char* name;
    teamrules::GroupData group;
    uint32_t error;
  };
  const std::string longName(teamrules::kGroupNameMax + 1, 'x');
  const Case cases[] = {
      {"id_zero", {0, 1, "A", "{A}", 1}, store::kErrFailed},
      {"root_with_parent", {1, 10, "A", "{A}", 1}, store::kErrFailed},
      {"group_without_parent", {12, 0, "A", "{A}", 1}, store::kErrFailed},
      {"no_parent", {12, 99, "A", "{A}", 1}, store::kErrNoRecord},
      {"no_policy", {12, 1, "A", "{A}", 99}, store::kErrNoRecord},
      {"own_parent", {12, 12, "A", "{A}", 1}, store::kErrFailed},
      {"below_itself", {10, 11, "Ten", "{G10}", 7}, store::kErrFailed},
      {"sibling_name", {12, 1, "Ten", "{A}", 1}, teamrules::kErrNameInUse},
      {"guid_of_another", {12, 1, "A", "{G10}", 1}, store::kErrFailed},
      {"empty_name", {12, 1, "", "{A}", 1}, store::kErrFailed},
      {"long_name", {12, 1, longName, "{A}", 1}, store::kErrFailed},
      {"empty_guid", {12, 1, "A", "", 1}, store::kErrFailed},
  };
  const auto before = Groups();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    error = 0;
    EXPECT_FALSE(teamrules::PutGroup(c.group, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Groups(), before);
  }

  // Storing again moves and renames; the root takes a new name and policy.
  ASSERT_TRUE(teamrules::PutGroup({11, 1, "Eleven – moved", "{G11}", 7}, &error)) << error;
  ASSERT_TRUE(teamrules::PutGroup({1, 0, "Everyone", "{G1}", 7}, &error)) << error;
  const std::vector<teamrules::GroupData> expected = {{1, 0, "Everyone", "{G1}", 7},
                                                      {10, 1, "Ten", "{G10}", 7},
                                                      {11, 1, "Eleven – moved", "{G11}", 7}};
  EXPECT_EQ(Groups(), expected);

  // A group made by the pages afterwards takes an id above the imported ones.
  uint16_t id = 0;
  ASSERT_TRUE(CreateGroup(u"New", 0, &id, &error)) << error;
  EXPECT_EQ(id, 12);
}

TEST_F(TeamRulesImportTest, PoliciesAreStoredOrRenamed) {
  uint32_t error = 0;
  EXPECT_FALSE(teamrules::PutPolicy(0, "P", &error));
  EXPECT_EQ(error, store::kErrFailed);
  EXPECT_FALSE(teamrules::PutPolicy(2, "", &error));
  EXPECT_EQ(error, store::kErrFailed);
  EXPECT_FALSE(teamrules::PutPolicy(2, std::string(teamrules::kPolicyNameMax + 1, 'p'), &error));
  EXPECT_EQ(error, store::kErrFailed);
  ASSERT_TRUE(teamrules::PutPolicy(1, "Renamed default", &error)) << error;
  ASSERT_TRUE(teamrules::PutPolicy(2, std::string(teamrules::kPolicyNameMax, 'p'), &error));
  PolicyRecord record{};
  ASSERT_TRUE(GetPolicyDetails(1, &record, &error)) << error;
  EXPECT_EQ(std::u16string(record.wszPolicyName), u"Renamed default");
}

TEST_F(TeamRulesImportTest, UnreachableDatabaseIsError3) {
  store::UseDatabase(dir_.path() + "missing/console.db");
  uint32_t error = 0;
  EXPECT_FALSE(teamrules::PutPolicy(2, "P", &error));
  EXPECT_EQ(error, store::kErrUnreachable);
  EXPECT_FALSE(teamrules::PutGroup({2, 1, "A", "{A}", 1}, &error));
  EXPECT_EQ(error, store::kErrUnreachable);
  std::vector<teamrules::GroupData> groups;
  EXPECT_FALSE(teamrules::GetAllGroups(groups, &error));
  EXPECT_EQ(error, store::kErrUnreachable);
  std::vector<ledger::GroupAdminData> admins;
  EXPECT_FALSE(ledger::GetGroupAdmins(admins, &error));
  EXPECT_EQ(error, store::kErrUnreachable);
}

}  // namespace
