// ledger_clients_test.cpp: a group's client lists (plain, with action state,
// platforms, and teamrules' rows with names), removing clients, marking
// their removal, and the remote installer's queue, over a fresh database
// with a small group tree per test.
#include "services/ledger_clients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "services/clientrows.h"
#include "services/store/store.h"
#include "services/teamrules_clients.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

using clientrows::ClientData;
using GuidSet = std::set<std::string>;

// The tree of every test:
//   1 All Clients (policy 1)     clients R1, R2
//   +- 2 Sales (policy 2)        clients S1 (own policy 3), S2
//   |  +- 3 Sales EU (policy 2)  client E1
//   +- 4 Lab (policy 1)          no client
class LedgerClientsTest : public testsupport::FreshDatabaseTest {
 protected:
  void SetUp() override {
    FreshDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    Exec(
        "INSERT INTO policies (policy_id, name) VALUES (2, 'Sales ''Policy'' \xC3\xA9'), "
        "(3, 'Own')");
    AddGroup(2, 1, "Sales \"&\" \xE2\x82\xAC", 2);
    AddGroup(3, 2, "Sales EU", 2);
    AddGroup(4, 1, "Lab", 1);
    std::vector<ClientData> clients = {Client("R1", 1), Client("R2", 1), Client("S1", 2),
                                       Client("S2", 2), Client("E1", 3)};
    clients[2].policyId = 3;
    uint32_t e = 0;
    std::string what;
    ASSERT_TRUE(clientrows::PutClients(clients, &e, &what)) << what;
  }

  static void Exec(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(store::Exec(store::Db(), sql.c_str(), &error)) << error;
  }
  // Test-only: the group library's calls are not used here.
  static void AddGroup(int id, int parent, const std::string& name, int policy) {
    store::Stmt stmt(store::Db(),
                     "INSERT INTO console_groups (group_id, parent_id, name, guid, policy_id) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)");
    stmt.Bind(1, id).Bind(2, parent).Bind(3, name).Bind(4, "{G" + std::to_string(id) + "}");
    stmt.Bind(5, policy);
    ASSERT_TRUE(stmt.Run()) << store::ErrorMessage(store::Db());
  }
  static ClientData Client(const std::string& guid, uint16_t group) {
    ClientData c;
    c.guid = guid;
    c.groupId = group;
    c.computerName = "pc-" + guid;
    return c;
  }
  static int64_t QueryInt(const std::string& sql) {
    store::Stmt stmt(store::Db(), sql);
    return stmt.Step() == store::kRow ? stmt.Int(0) : -1;
  }

  static GuidSet ListGuids(uint32_t group, uint8_t sub) {
    ClientListRecord* raw = nullptr;
    uint32_t count = 99, error = 99;
    EXPECT_TRUE(DBGetClientsForGroupOrPolicyExForUI(0, &group, &count, &raw, sub, &error));
    EXPECT_EQ(error, store::kOk);
    const ClientList list(raw);
    GuidSet guids;
    for (uint32_t i = 0; i < count; ++i) guids.insert(list[i].szClientGuid);
    EXPECT_EQ(guids.size(), count);
    return guids;
  }
};

TEST_F(LedgerClientsTest, ListsFollowTheGroupSubtree) {
  struct Case {
    const char* name;
    uint32_t group;
    uint8_t sub;
    GuidSet expected;
  };
  const Case kCases[] = {
      {"root_alone", 1, 0, {"R1", "R2"}},   {"root_tree", 1, 1, {"R1", "R2", "S1", "S2", "E1"}},
      {"zero_is_root", 0, 0, {"R1", "R2"}}, {"zero_tree", 0, 1, {"R1", "R2", "S1", "S2", "E1"}},
      {"group_alone", 2, 0, {"S1", "S2"}},  {"group_tree", 2, 1, {"S1", "S2", "E1"}},
      {"leaf_tree", 3, 1, {"E1"}},          {"empty_group", 4, 1, {}},
      {"no_such_group", 77, 1, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListGuids(c.group, c.sub), c.expected);

    // The other three lists take the same clients.
    ClientActionListRecord* actions = nullptr;
    ClientOsPlatformInfo* platforms = nullptr;
    ClientTableRecordEx* rows = nullptr;
    uint32_t n1 = 99, n2 = 99, n3 = 99, e = 99;
    ASSERT_TRUE(DBGetClientsForGroupWithActionForUI(kActionScan, static_cast<uint16_t>(c.group),
                                                    &n1, &actions, c.sub, &e));
    ASSERT_TRUE(
        DBGetClientOSPlatformInfo(static_cast<uint16_t>(c.group), &platforms, &n2, c.sub, &e));
    ASSERT_TRUE(GetClientsForGroupOrPolicyEx(0, &c.group, &rows, &n3, c.sub, &e));
    const ClientActionList actionList(actions);
    const ClientOsPlatformList platformList(platforms);
    const ClientTableList rowList(rows);
    GuidSet g1, g2, g3;
    for (uint32_t i = 0; i < n1; ++i) g1.insert(actionList[i].client.szClientGuid);
    for (uint32_t i = 0; i < n2; ++i) g2.insert(platformList[i].szClientGuid);
    for (uint32_t i = 0; i < n3; ++i) g3.insert(rowList[i].client.szClientGuid);
    EXPECT_EQ(g1, c.expected);
    EXPECT_EQ(g2, c.expected);
    EXPECT_EQ(g3, c.expected);
    // An empty list is a null array.
    if (c.expected.empty()) {
      EXPECT_EQ(actions, nullptr);
      EXPECT_EQ(platforms, nullptr);
      EXPECT_EQ(rows, nullptr);
    }
  }
}

// Every list gives a subtree's clients in one order: groups breadth-first,
// siblings by name, and in a group by computer name, then GUID.
TEST_F(LedgerClientsTest, ListsKeepTheSubtreeOrder) {
  AddGroup(5, 1, "A-Team", 1);  // a sibling named before Lab and Sales
  std::vector<ClientData> more = {Client("Z9", 5), Client("A1", 5), Client("M5", 5)};
  more[0].computerName = more[2].computerName = "same";  // Z9 and M5: the GUID decides
  more[1].computerName = "alpha";
  uint32_t e = 0;
  ASSERT_TRUE(clientrows::PutClients(more, &e));
  const std::vector<std::string> expected = {"R1", "R2", "A1", "M5", "Z9", "S1", "S2", "E1"};

  uint32_t group = 1, n = 0;
  ClientListRecord* list = nullptr;
  ASSERT_TRUE(DBGetClientsForGroupOrPolicyExForUI(0, &group, &n, &list, 1, &e));
  const ClientList listed(list);
  ClientActionListRecord* actions = nullptr;
  uint32_t na = 0;
  ASSERT_TRUE(DBGetClientsForGroupWithActionForUI(kActionScan, 1, &na, &actions, 1, &e));
  const ClientActionList actionList(actions);
  ClientTableRecordEx* rows = nullptr;
  uint32_t nr = 0;
  ASSERT_TRUE(GetClientsForGroupOrPolicyEx(0, &group, &rows, &nr, 1, &e));
  const ClientTableList rowList(rows);
  std::vector<std::string> a, b, c, d, v;
  for (uint32_t i = 0; i < n; ++i) a.push_back(listed[i].szClientGuid);
  for (uint32_t i = 0; i < na; ++i) b.push_back(actionList[i].client.szClientGuid);
  for (uint32_t i = 0; i < nr; ++i) c.push_back(rowList[i].client.szClientGuid);
  ASSERT_TRUE(ledger::VisitClientsForUI(
      1, 1,
      [&](const ClientListRecord& r) {
        d.push_back(r.szClientGuid);
        return true;
      },
      &e));
  ASSERT_TRUE(teamrules::VisitClientsForGroupOrPolicyEx(
      0, 1, 1,
      [&](const ClientTableRecordEx& r) {
        v.push_back(r.client.szClientGuid);
        return true;
      },
      &e));
  EXPECT_EQ(a, expected);
  EXPECT_EQ(b, expected);
  EXPECT_EQ(c, expected);
  EXPECT_EQ(d, expected);
  EXPECT_EQ(v, expected);
}

// A damaged store whose groups form a cycle (Sales below its own sub-group)
// still answers: the walk is bounded by the number of groups, not endless.
TEST_F(LedgerClientsTest, ACycleInTheStoredTreeEnds) {
  Exec("UPDATE console_groups SET parent_id = 3 WHERE group_id = 2");
  uint32_t group = 2, count = 0, error = 99;
  ClientListRecord* raw = nullptr;
  ASSERT_TRUE(DBGetClientsForGroupOrPolicyExForUI(0, &group, &count, &raw, 1, &error));
  const ClientList list(raw);
  GuidSet guids;
  for (uint32_t i = 0; i < count; ++i) guids.insert(list[i].szClientGuid);
  EXPECT_EQ(guids, (GuidSet{"S1", "S2", "E1"}));
}

TEST_F(LedgerClientsTest, ListRecordCarriesTheClientAndItsNames) {
  ClientData c = Client("{FULL}", 3);
  c.computerName = "PC '1' \xC3\xA9";
  c.domainName = "corp";
  c.defaultIp = 0x0100000A;
  c.clientIp = 0x0201A8C0;
  c.roamingIp = 0x04030201;
  c.macAddress[2] = "00-11-22-33-44-55";
  c.installFlags = 0x0D;
  c.statusFlags = 0x223;
  c.roaming = 1;
  c.clientAttribute = 200;
  c.osPlatform = -1;
  c.avInstalled = 1;
  c.versionMajor = 3;
  c.versionMinor = 5;
  c.virusDbDate = {2024, 5, 0, 6, 7, 8, 9, 10};
  c.lastScanTime = {2024, 6, 0, 1, 0, 0, 0, 0};
  uint32_t e = 0;
  ASSERT_TRUE(clientrows::PutClients({c}, &e));

  uint32_t group = 3, count = 0;
  ClientListRecord* raw = nullptr;
  ASSERT_TRUE(DBGetClientsForGroupOrPolicyExForUI(0, &group, &count, &raw, 0, &e));
  const ClientList list(raw);
  const ClientListRecord* r = nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (std::strcmp(list[i].szClientGuid, "{FULL}") == 0) r = &list[i];
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(platform::U16View(r->wszComputerName, 130), u"PC '1' \u00E9");
  EXPECT_EQ(platform::U16View(r->wszDomain, 260), u"corp");
  EXPECT_EQ(r->dwDefaultIp, 0x0100000Au);
  EXPECT_EQ(r->dwClientIp, 0x0201A8C0u);
  EXPECT_EQ(r->dwRoamingIp, 0x04030201u);
  EXPECT_STREQ(r->szMacAddress[0], "");
  EXPECT_STREQ(r->szMacAddress[2], "00-11-22-33-44-55");
  EXPECT_EQ(r->dwInstallFlags, 0x0Du);
  EXPECT_EQ(r->dwStatusFlags, 0x223u);
  EXPECT_EQ(r->byRoaming, 1);
  EXPECT_EQ(r->byClientAttribute, 200);
  EXPECT_EQ(r->nOsPlatform, -1);
  EXPECT_EQ(r->wAvInstalled, 1);
  EXPECT_EQ(r->wVersionMajor, 3);
  EXPECT_EQ(r->wVersionMinor, 5);
  EXPECT_EQ(r->stVirusDbDate.wYear, 2024);
  EXPECT_EQ(r->stVirusDbDate.wDay, 6);
  EXPECT_EQ(r->stVirusDbDate.wMilliseconds, 10);
  EXPECT_EQ(r->stLastScanTime.wMonth, 6);
  EXPECT_EQ(platform::U16View(r->wszGroupName, 128), u"Sales EU");
  EXPECT_STREQ(r->szPolicyName, "Sales 'Policy' \xC3\xA9");  // the group's policy
}

TEST_F(LedgerClientsTest, PolicyIsTheClientsOwnElseItsGroupsAndNamesAreCut) {
  // A group name of 200 characters: the list's field keeps 127, the
  // client table's 255 all of it.
  const std::string longName(200, 'g');
  Exec("UPDATE console_groups SET name = '" + longName + "' WHERE group_id = 2");
  const std::string longPolicy = std::string(254, 'p') + "\xC3\xA9";  // 256 bytes
  Exec("UPDATE policies SET name = '" + longPolicy + "' WHERE policy_id = 2");

  uint32_t group = 2, count = 0, e = 0;
  ClientListRecord* raw = nullptr;
  ASSERT_TRUE(DBGetClientsForGroupOrPolicyExForUI(0, &group, &count, &raw, 0, &e));
  const ClientList list(raw);
  ClientTableRecordEx* rawRows = nullptr;
  uint32_t rowCount = 0;
  ASSERT_TRUE(GetClientsForGroupOrPolicyEx(0, &group, &rawRows, &rowCount, 0, &e));
  const ClientTableList rows(rawRows);
  ASSERT_EQ(count, 2u);
  ASSERT_EQ(rowCount, 2u);
  for (uint32_t i = 0; i < count; ++i) {
    const ClientListRecord& r = list[i];
    const ClientTableRecordEx& x = rows[i];
    SCOPED_TRACE(r.szClientGuid);
    EXPECT_STREQ(x.client.szClientGuid, r.szClientGuid);  // the same order
    EXPECT_EQ(platform::U16View(r.wszGroupName, 128), std::u16string(127, u'g'));
    EXPECT_EQ(platform::U16View(x.wszGroupName, 256), std::u16string(200, u'g'));
    EXPECT_EQ(x.client.wGroupId, 2);
    const bool own = std::strcmp(r.szClientGuid, "S1") == 0;
    // The narrow field holds 255 bytes: the two-byte character is left out.
    EXPECT_EQ(std::string(r.szPolicyName), own ? "Own" : std::string(254, 'p'));
    EXPECT_EQ(platform::U16View(x.wszPolicyName, 256),
              own ? u"Own" : platform::Utf8ToUtf16(longPolicy));
  }
}

TEST_F(LedgerClientsTest, ActionListShowsTheActionOfTheAskedType) {
  uint32_t e = 0;
  ASSERT_TRUE(clientrows::PutClientActions(
      {{"S1", kActionUpdate, kActionStarted, 1700000000, kActionDetailUpdate, 42},
       {"S1", kActionScan, kActionStopRequested, 5, 0, 0},
       {"S2", kActionScan, kActionStartNotifyFailed, 6, 0, 0}},
      &e));
  struct Want {
    const char* guid;
    uint32_t status;
    int64_t time;
    uint32_t rollback;
  };
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<Want> want;
  };
  const Case kCases[] = {
      {"update", kActionUpdate, {{"S1", 1, 1700000000, 42}, {"S2", 0, 0, 0}}},
      {"scan", kActionScan, {{"S1", 2, 5, 0}, {"S2", 7, 6, 0}}},
      {"none_stored", kActionTuneup, {{"S1", 0, 0, 0}, {"S2", 0, 0, 0}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClientActionListRecord* raw = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(DBGetClientsForGroupWithActionForUI(c.type, 2, &count, &raw, 0, &e));
    const ClientActionList list(raw);
    ASSERT_EQ(count, c.want.size());
    for (const Want& w : c.want) {
      const ClientActionListRecord* end = list.get() + count;
      const ClientActionListRecord* r =
          std::find_if(static_cast<const ClientActionListRecord*>(list.get()), end,
                       [&](const ClientActionListRecord& x) {
                         return std::strcmp(x.client.szClientGuid, w.guid) == 0;
                       });
      ASSERT_NE(r, end) << w.guid;
      EXPECT_EQ(r->dwActionStatus, w.status) << w.guid;
      EXPECT_EQ(r->llActionTime, w.time) << w.guid;
      EXPECT_EQ(r->dwRollbackId, w.rollback) << w.guid;
      EXPECT_EQ(platform::U16View(r->client.wszGroupName, 128), u"Sales \"&\" \u20AC");
    }
  }
}

TEST_F(LedgerClientsTest, PlatformsOfAGroup) {
  ClientData mac = Client("S2", 2);
  mac.osPlatform = 2;
  uint32_t e = 0;
  ASSERT_TRUE(clientrows::PutClients({mac}, &e));
  ClientOsPlatformInfo* raw = nullptr;
  uint32_t count = 0;
  ASSERT_TRUE(DBGetClientOSPlatformInfo(2, &raw, &count, 0, &e));
  const ClientOsPlatformList list(raw);
  ASSERT_EQ(count, 2u);
  for (uint32_t i = 0; i < count; ++i)
    EXPECT_EQ(list[i].nOsPlatform, std::strcmp(list[i].szClientGuid, "S2") == 0 ? 2 : 0);
}

TEST_F(LedgerClientsTest, DeleteRemovesClientsAndTheirActionsOnly) {
  uint32_t e = 0;
  ASSERT_TRUE(clientrows::PutClientActions({{"S1", kActionScan, 1, 1, 0, 0},
                                            {"S1", kActionUpdate, 1, 1, 1, 3},
                                            {"S2", kActionScan, 1, 1, 0, 0}},
                                           &e));
  const std::vector<std::string> guids = {"S1", "E1", "never-there"};
  e = 99;
  ASSERT_TRUE(DeleteClientTableRecsByGUIDs(&guids, &e));
  EXPECT_EQ(e, store::kOk);
  EXPECT_EQ(ListGuids(0, 1), (GuidSet{"R1", "R2", "S2"}));
  std::vector<clientrows::ClientActionData> actions;
  ASSERT_TRUE(clientrows::GetAllClientActions(actions, &e));
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].guid, "S2");

  const std::vector<std::string> none;
  EXPECT_FALSE(DeleteClientTableRecsByGUIDs(&none, &e));
  EXPECT_EQ(e, store::kErrFailed);
  EXPECT_FALSE(DeleteClientTableRecsByGUIDs(nullptr, &e));
  EXPECT_EQ(e, store::kErrFailed);
}

TEST_F(LedgerClientsTest, MarkDeleteClientPendingTask) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    uint32_t marked;
    uint32_t error;
  };
  const std::string tooLong = "a," + std::string(40, 'g');
  const Case kCases[] = {
      {"two", "S1,E1", true, 2, store::kOk},
      {"again_and_empty_items", ",S1,,R1,", true, 2, store::kOk},
      {"nothing", "", false, 0, store::kErrFailed},
      {"only_commas", ",,", false, 0, store::kErrFailed},
      {"guid_too_long", tooLong.c_str(), false, 0, store::kErrFailed},
      {"null", nullptr, false, 0, store::kErrFailed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t marked = 99, error = 99;
    EXPECT_EQ(DBMarkDeleteClientPendingTask(c.text, &marked, &error), c.ok);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM client_removal_tasks"), 3);  // S1, E1, R1
}

TEST_F(LedgerClientsTest, RemoteInstallQueue) {
  RemoteInstallClient byName;
  byName.strMachineName = "host-\xC3\xA9";
  byName.strDomainName = "CORP";
  byName.strGroupName = "Sales";
  byName.wGroupId = 2;
  byName.vtAccounts = {{"admin", "pa'ss"}, {"CORP\\other", "x"}};
  RemoteInstallClient byAddress;
  // 39 ASCII bytes and a two-byte character: the 40-byte field keeps the 39.
  byAddress.strMachineName = std::string(39, '1') + "\xC3\xA9";
  byAddress.strGroupName = "G";
  byAddress.wGroupId = 1;
  const std::vector<RemoteInstallClient> machines = {byName, byAddress};
  uint32_t e = 99;
  const int64_t before = store::Now();
  ASSERT_TRUE(DBAddClientListToRmInstall(&machines, &e));
  EXPECT_EQ(e, store::kOk);
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM rm_install_accounts"), 2);
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM rm_install_accounts WHERE seq = 1 AND "
                     "user_name = 'CORP\\other'"),
            1);

  const auto read = [] {
    std::vector<RemoteInstallTaskRecord>* raw = nullptr;
    uint32_t error = 99;
    EXPECT_TRUE(DBGetClientListForRmInstall(&raw, &error));
    EXPECT_EQ(error, store::kOk);
    return RmInstallList(raw);
  };
  {
    const RmInstallList tasks = read();
    ASSERT_EQ(tasks->size(), 2u);
    const RemoteInstallTaskRecord& t = (*tasks)[0];
    EXPECT_LT(t.dwTaskId, (*tasks)[1].dwTaskId);
    EXPECT_STREQ(t.szEndpointName, "host-\xC3\xA9");
    EXPECT_STREQ(t.szDomainName, "CORP");
    EXPECT_GE(t.llTaskTime, before);
    EXPECT_EQ(t.dwStatus, RemoteInstallStatus::kPending);
    EXPECT_EQ(t.dwErrorCode, 0u);
    EXPECT_EQ(t.wGroupId, 2);
    EXPECT_STREQ(t.szGroupName, "Sales");
    EXPECT_EQ(std::string((*tasks)[1].szEndpointName), std::string(39, '1'));
  }

  // The installer's own statuses, then the console's changes by mask.
  const uint32_t id2 = static_cast<uint32_t>(QueryInt("SELECT MAX(task_id) FROM rm_install_tasks"));
  Exec("UPDATE rm_install_tasks SET status = 16, error_code = 53 WHERE task_id = " +
       std::to_string(id2));
  struct Step {
    const char* name;
    uint32_t mask;
    uint32_t newStatus;
    bool ok;
    uint32_t error;
    std::vector<uint32_t> statuses;  // by task id
  };
  const Step kSteps[] = {
      {"stop_pending", 1, 8, true, store::kOk, {8, 16}},
      {"nothing_pending", 1, 8, false, store::kErrNothingToDo, {8, 16}},
      {"mask_0", 0, 1, false, store::kErrNothingToDo, {8, 16}},
      {"bad_status", 8, 3, false, store::kErrFailed, {8, 16}},
      {"reinitiate", 28, 1, true, store::kOk, {1, 1}},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.name);
    uint32_t error = 99;
    EXPECT_EQ(DBUpdateRmInstallationStatus(3, &s.mask, nullptr, s.newStatus, &error, nullptr),
              s.ok);
    EXPECT_EQ(error, s.error);
    const RmInstallList tasks = read();
    std::vector<uint32_t> statuses;
    for (const auto& t : *tasks) statuses.push_back(t.dwStatus);
    EXPECT_EQ(statuses, s.statuses);
  }
  EXPECT_EQ(read()->back().dwErrorCode, 0u);  // pending again: the old error is gone

  uint32_t mask = 5;
  EXPECT_FALSE(DBUpdateRmInstallationStatus(2, &mask, nullptr, 16, &e, nullptr));
  EXPECT_EQ(e, store::kErrFailed);
  EXPECT_FALSE(DBUpdateRmInstallationStatus(3, nullptr, nullptr, 16, &e, nullptr));
  EXPECT_EQ(e, store::kErrFailed);

  // Deleting by mask takes the accounts along; a mask selecting nothing succeeds.
  Exec("UPDATE rm_install_tasks SET status = 2 WHERE task_id = " + std::to_string(id2));
  for (uint32_t m : {0u, 16u, 2u}) {
    e = 99;
    EXPECT_TRUE(DBDeleteRmInstallData(3, &m, nullptr, &e));
    EXPECT_EQ(e, store::kOk);
  }
  EXPECT_EQ(read()->size(), 1u);
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM rm_install_accounts"), 2);
  mask = 1;
  EXPECT_TRUE(DBDeleteRmInstallData(3, &mask, nullptr, &e));
  EXPECT_TRUE(read()->empty());
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM rm_install_accounts"), 0);
}

TEST_F(LedgerClientsTest, RemoteInstallRefusals) {
  RemoteInstallClient good;
  good.strMachineName = "pc";
  RemoteInstallClient unnamed;
  RemoteInstallClient nulInPassword;
  nulInPassword.strMachineName = "pc2";
  nulInPassword.vtAccounts = {{"u", std::string("p\0w", 3)}};
  for (const auto& bad : {unnamed, nulInPassword}) {
    const std::vector<RemoteInstallClient> list = {good, bad};
    uint32_t e = 99;
    EXPECT_FALSE(DBAddClientListToRmInstall(&list, &e));
    EXPECT_EQ(e, store::kErrFailed);
  }
  uint32_t e = 99;
  EXPECT_FALSE(DBAddClientListToRmInstall(nullptr, &e));
  EXPECT_EQ(e, store::kErrFailed);
  const std::vector<RemoteInstallClient> none;
  EXPECT_TRUE(DBAddClientListToRmInstall(&none, &e));
  EXPECT_EQ(QueryInt("SELECT COUNT(*) FROM rm_install_tasks"), 0);
}

TEST_F(LedgerClientsTest, BadArgumentsAreError2) {
  uint32_t group = 1, count = 99, e = 99;
  ClientListRecord* list = nullptr;
  EXPECT_FALSE(DBGetClientsForGroupOrPolicyExForUI(1, &group, &count, &list, 1, &e));
  EXPECT_EQ(e, store::kErrFailed);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(DBGetClientsForGroupOrPolicyExForUI(0, nullptr, &count, &list, 1, &e));
  EXPECT_EQ(e, store::kErrFailed);
  ClientTableRecordEx* rows = nullptr;
  e = 99;
  EXPECT_FALSE(GetClientsForGroupOrPolicyEx(1, &group, &rows, &count, 1, &e));
  EXPECT_EQ(e, store::kErrFailed);
  e = 99;
  EXPECT_FALSE(DBGetClientsForGroupWithActionForUI(1, 1, nullptr, nullptr, 1, &e));
  EXPECT_EQ(e, store::kErrFailed);
  // The release calls take null.
  DBFreeClientListForUI(nullptr);
  DBFreeClientListForUI(&list);
  DBFreeClientActionListForUI(nullptr);
  DBFreeClientOSPlatformInfo(nullptr);
  FreeClientsForGroupOrPolicyEx(nullptr);
  DBFreeClientListForRmInstall(nullptr);
}

TEST_F(LedgerClientsTest, UnreachableDatabaseIsError3) {
  const std::string notADatabase = dir_.path() + "notadb.db";
  ASSERT_TRUE(testsupport::WriteFile(notADatabase, std::string(4096, 'x')));
  uint32_t group = 1, mask = 1;
  const std::vector<std::string> guids = {"S1"};
  const std::vector<RemoteInstallClient> machines(1, [] {
    RemoteInstallClient m;
    m.strMachineName = "pc";
    return m;
  }());
  const std::vector<std::pair<const char*, std::function<bool(uint32_t*)>>> kCalls = {
      {"list",
       [&](uint32_t* e) {
         ClientListRecord* r = nullptr;
         uint32_t n = 0;
         return DBGetClientsForGroupOrPolicyExForUI(0, &group, &n, &r, 1, e);
       }},
      {"action_list",
       [&](uint32_t* e) {
         ClientActionListRecord* r = nullptr;
         uint32_t n = 0;
         return DBGetClientsForGroupWithActionForUI(1, 1, &n, &r, 1, e);
       }},
      {"platforms",
       [&](uint32_t* e) {
         ClientOsPlatformInfo* r = nullptr;
         uint32_t n = 0;
         return DBGetClientOSPlatformInfo(1, &r, &n, 1, e);
       }},
      {"table_rows",
       [&](uint32_t* e) {
         ClientTableRecordEx* r = nullptr;
         uint32_t n = 0;
         return GetClientsForGroupOrPolicyEx(0, &group, &r, &n, 1, e);
       }},
      {"delete", [&](uint32_t* e) { return DeleteClientTableRecsByGUIDs(&guids, e); }},
      {"mark",
       [&](uint32_t* e) {
         uint32_t marked = 0;
         return DBMarkDeleteClientPendingTask("S1", &marked, e);
       }},
      {"rm_list",
       [&](uint32_t* e) {
         std::vector<RemoteInstallTaskRecord>* r = nullptr;
         return DBGetClientListForRmInstall(&r, e);
       }},
      {"rm_add", [&](uint32_t* e) { return DBAddClientListToRmInstall(&machines, e); }},
      {"rm_update",
       [&](uint32_t* e) {
         return DBUpdateRmInstallationStatus(3, &mask, nullptr, 16, e, nullptr);
       }},
      {"rm_delete", [&](uint32_t* e) { return DBDeleteRmInstallData(3, &mask, nullptr, e); }},
  };
  for (const std::string& path : {dir_.path() + "missing.db", notADatabase}) {
    store::UseDatabase(path);
    for (const auto& [name, call] : kCalls) {
      SCOPED_TRACE(path + " " + name);
      uint32_t e = 99;
      EXPECT_FALSE(call(&e));
      EXPECT_EQ(e, store::kErrUnreachable);
    }
  }
}

}  // namespace
