// ledger_groups_test.cpp: the console database's group operations over a
// fresh database: group records by 32-bit id, directory trees mirrored as
// groups (both destination forms), group-administrator links, the computers
// and install flag of bound groups, and an unreachable database.
#include "services/ledger_groups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kNone = 0xDEADu;

class LedgerGroupsTest : public testsupport::FreshDatabaseTest {
 protected:
  static int64_t Count(const std::string& sql) {
    store::Stmt stmt(store::Db(), sql);
    EXPECT_EQ(stmt.Step(), store::kRow) << sql;
    return stmt.Int(0);
  }

  static uint16_t Create(std::u16string_view name, uint16_t parent) {
    uint16_t id = 0;
    uint32_t error = 0;
    EXPECT_TRUE(CreateGroup(std::u16string(name).c_str(), parent, &id, &error)) << error;
    return id;
  }

  // The sub-tree of `group` as "name(child,child)" text, children by name.
  static std::string Shape(int64_t group) {
    store::Stmt stmt(
        store::Db(),
        "SELECT group_id, name FROM console_groups WHERE parent_id = ?1 ORDER BY name");
    stmt.Bind(1, group);
    std::string shape;
    while (stmt.Step() == store::kRow) {
      if (!shape.empty()) shape += ",";
      shape += stmt.Text(1);
      const std::string below = Shape(stmt.Int(0));
      if (!below.empty()) shape += "(" + below + ")";
    }
    return shape;
  }

  // The guid of a group.
  static std::string Guid(uint16_t group) {
    store::Stmt stmt(store::Db(), "SELECT guid FROM console_groups WHERE group_id = ?1");
    stmt.Bind(1, int64_t{group});
    return stmt.Step() == store::kRow ? stmt.Text(0) : "";
  }
};

ADSyncObject* Node(std::deque<ADSyncObject>& pool, std::u16string_view name,
                   ADSyncObject* firstChild = nullptr, ADSyncObject* next = nullptr) {
  ADSyncObject& node = pool.emplace_back();
  std::memset(&node, 0, sizeof node);
  platform::U16Copy(node.wszCommonName, kAdNameChars, name);
  node.pFirstChild = firstChild;
  node.pNextSibling = next;
  return &node;
}

GroupSyncRecord Binding(uint16_t group, std::u16string_view path, uint8_t installAuto) {
  GroupSyncRecord r;
  std::memset(&r, 0, sizeof r);
  r.wGroupId = group;
  platform::U16Copy(r.wszDomainName, 260, u"corp");
  platform::U16Copy(r.wszAdsPath, kAdPathChars, path);
  r.bInstallAuto = installAuto;
  return r;
}

TEST_F(LedgerGroupsTest, GetGroupDetailsTakesA32BitId) {
  const uint16_t a = Create(u"Caf\u00e9 'A'", 1);
  struct Case {
    uint32_t id;
    bool found;
  };
  const Case kCases[] = {{1, true},
                         {a, true},
                         {0, false},
                         {999, false},
                         {0x10000u + a, false},  // not cut to 16 bits
                         {0xFFFFFFFFu, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    SubGroupRecord r;
    std::memset(&r, 0, sizeof r);
    uint32_t error = kNone;
    EXPECT_EQ(ledger::GetGroupDetails(c.id, &r, &error), c.found);
    EXPECT_EQ(error, c.found ? store::kOk : store::kErrNoRecord);
    if (c.found) {
      EXPECT_EQ(r.wGroupId, c.id);
    }
  }
  SubGroupRecord r;
  std::memset(&r, 0, sizeof r);
  uint32_t error = 0;
  ASSERT_TRUE(ledger::GetGroupDetails(a, &r, &error));
  EXPECT_EQ(platform::U16View(r.wszGroupName, 256), u"Caf\u00e9 'A'");
}

// The import's example: R(2) X(1) Y(0) Z(0) gives X(Y), Z below the
// destination; the chain handed over starts at X.
TEST_F(LedgerGroupsTest, ImportMirrorsTheTreeAndIsIdempotent) {
  const uint16_t dest = Create(u"Imported", 1);
  Create(u"Z", dest);  // already there: reused, not doubled
  std::deque<ADSyncObject> pool;
  const std::u16string longName(64, u'\u00e9');
  ADSyncObject* x = Node(pool, u"X", Node(pool, u"Y", Node(pool, longName)), Node(pool, u"Z"));
  uint32_t error = kNone;
  ASSERT_TRUE(DBSyncGroupWithADSyncObjectList(x, uint32_t{dest}, &error)) << error;
  EXPECT_EQ(error, 0u);
  const std::string expected = "X(Y(" + platform::Utf16ToUtf8(longName) + ")),Z";
  EXPECT_EQ(Shape(dest), expected);
  const int64_t groups = Count("SELECT COUNT(*) FROM console_groups");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM console_groups WHERE from_directory = 1"), 3);

  const GroupSyncRecord sync = Binding(dest, u"LDAP://OU=I", 0);
  ASSERT_TRUE(DBSyncGroupWithADSyncObjectList(x, &sync, &error)) << "the record form";
  EXPECT_EQ(Shape(dest), expected);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM console_groups"), groups);
  // New groups take their parent's policy.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM console_groups WHERE policy_id <> 1"), 0);
  EXPECT_TRUE(DBSyncGroupWithADSyncObjectList(nullptr, uint32_t{dest}, &error)) << "empty chain";
}

TEST_F(LedgerGroupsTest, ImportRefusalsChangeNothing) {
  const uint16_t dest = Create(u"Dest", 1);
  std::deque<ADSyncObject> pool;
  ADSyncObject* unnamed = Node(pool, u"Good", Node(pool, u"Child"), Node(pool, u""));
  ADSyncObject* fine = Node(pool, u"Fine");
  ADSyncObject* loop = Node(pool, u"L");
  loop->pFirstChild = loop;  // a damaged tree must end, not spin
  struct Case {
    const char* what;
    const ADSyncObject* first;
    uint32_t dest;
    uint32_t error;
  };
  const Case kCases[] = {
      {"container_without_name", unnamed, dest, store::kErrFailed},
      {"no_such_group", fine, 999, store::kErrNoRecord},
      {"id_above_16_bits", fine, 0x10000u + dest, store::kErrNoRecord},
      {"group_0", fine, 0, store::kErrNoRecord},
      {"looping_tree", loop, dest, store::kErrFailed},
  };
  const int64_t groups = Count("SELECT COUNT(*) FROM console_groups");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    uint32_t error = kNone;
    EXPECT_FALSE(DBSyncGroupWithADSyncObjectList(c.first, c.dest, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM console_groups"), groups);
  }
  const GroupSyncRecord noGroup = Binding(999, u"p", 0);
  uint32_t error = kNone;
  EXPECT_FALSE(DBSyncGroupWithADSyncObjectList(fine, &noGroup, &error));
  EXPECT_EQ(error, store::kErrNoRecord);
}

TEST_F(LedgerGroupsTest, GroupAdministratorLinks) {
  const uint16_t a = Create(u"A", 1), b = Create(u"B", 1);
  uint32_t error = kNone;
  ASSERT_TRUE(ledger::SetGroupAdmin("{ADM-1}", "Zo\xC3\xAB \"Z\"", &error));
  ASSERT_TRUE(ledger::SetGroupAdmin("{ADM-2}", "Ann", &error));
  const auto pair = [](const std::string& group, const std::string& admin) {
    GaGroupAssociation p;
    std::memset(&p, 0, sizeof p);
    std::memcpy(p.szGroupGuid, group.data(), std::min(group.size(), sizeof p.szGroupGuid));
    std::memcpy(p.szGroupAdminGuid, admin.data(),
                std::min(admin.size(), sizeof p.szGroupAdminGuid));
    return p;
  };
  struct Case {
    const char* what;
    GaGroupAssociation pair;
    uint32_t error;
  };
  const Case kSet[] = {
      {"link", pair(Guid(a), "{ADM-1}"), 0},
      {"again", pair(Guid(a), "{ADM-1}"), 0},
      {"second_admin", pair(Guid(a), "{ADM-2}"), 0},
      {"second_group", pair(Guid(b), "{ADM-2}"), 0},
      {"no_such_group", pair("{NOPE}", "{ADM-1}"), store::kErrNoRecord},
      {"no_such_admin", pair(Guid(b), "{ADM-9}"), store::kErrNoRecord},
      {"empty_group_guid", pair("", "{ADM-1}"), store::kErrFailed},
      {"unterminated_guid", pair(std::string(40, 'g'), "{ADM-1}"), store::kErrFailed},
  };
  for (const Case& c : kSet) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DBSetGAGroupInfo(&c.pair, &error), c.error == 0);
    EXPECT_EQ(error, c.error);
  }

  std::vector<GaGroupAssociation>* list = nullptr;
  ASSERT_TRUE(DBGetGroupAssociationInfoList(&list, &error));
  const ledger::GroupAssociations owned(list);
  std::vector<std::string> rows;
  for (const GaGroupAssociation& r : *list)
    rows.push_back(std::string(r.szGroupAdminGuid) + " " + r.szGroupGuid + " " +
                   platform::Utf16ToUtf8(platform::U16View(r.wszGroupAdminName, 100)));
  const std::vector<std::string> expected = {
      "{ADM-2} " + std::min(Guid(a), Guid(b)) + " Ann",
      "{ADM-2} " + std::max(Guid(a), Guid(b)) + " Ann",
      "{ADM-1} " + Guid(a) + " Zo\xC3\xAB \"Z\"",
  };
  EXPECT_EQ(rows, expected);

  const GaGroupAssociation link = pair(Guid(a), "{ADM-2}");
  EXPECT_FALSE(DBDeleteGAGroupInfo(&link, 2, &error));
  EXPECT_EQ(error, store::kErrFailed);
  EXPECT_TRUE(DBDeleteGAGroupInfo(&link, 1, &error));
  EXPECT_FALSE(DBDeleteGAGroupInfo(&link, 1, &error));
  EXPECT_EQ(error, store::kErrNothingToDo);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM group_admin_links"), 2);
}

TEST_F(LedgerGroupsTest, EmptyAssociationListIsASuccess) {
  std::vector<GaGroupAssociation>* list = nullptr;
  uint32_t error = kNone;
  ASSERT_TRUE(DBGetGroupAssociationInfoList(&list, &error));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->empty());
  DBFreeGroupAssociationInfoList(list);
}

TEST_F(LedgerGroupsTest, SyncComputersAndInstallFlag) {
  const uint16_t a = Create(u"A", 1);
  GroupSyncRecord sync = Binding(a, u"LDAP://OU=Sales,DC=corp", 1);
  uint32_t error = kNone;
  EXPECT_FALSE(DBPrepareSyncComputers(&sync, &error)) << "not bound yet";
  EXPECT_EQ(error, store::kErrNoRecord);
  const auto computer = [](std::u16string_view name, std::u16string_view path, uint8_t selected) {
    SyncComputer c;
    std::memset(&c, 0, sizeof c);
    platform::U16Copy(c.wszCommonName, kAdNameChars, name);
    platform::U16Copy(c.wszAdsPath, kAdPathChars, path);
    c.bySelected = selected;
    return c;
  };
  const std::vector<SyncComputer> first = {computer(u"PC1", u"LDAP://CN=PC1", 1),
                                           computer(u"PC2", u"", 1), computer(u"", u"x", 1)};
  EXPECT_FALSE(DBAddSyncComputers(&sync, first, &error));
  EXPECT_EQ(error, store::kErrNoRecord);

  ASSERT_TRUE(SynchronizeGroup(&sync, &error));
  ASSERT_TRUE(DBPrepareSyncComputers(&sync, &error));
  ASSERT_TRUE(DBAddSyncComputers(&sync, first, &error));
  ASSERT_TRUE(DBAddSyncComputers(&sync, {computer(u"PC3", u"LDAP://CN=PC3", 0)}, &error));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_computers"), 3) << "the unnamed entry is skipped";
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_computers WHERE selected = 1"), 2);
  sync.wSyncInterval = 15;
  ASSERT_TRUE(SynchronizeGroup(&sync, &error));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_computers"), 3) << "editing keeps the computers";
  ASSERT_TRUE(DBPrepareSyncComputers(&sync, &error));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_computers"), 0) << "a new selection starts empty";

  uint8_t flag = 7;
  ASSERT_TRUE(DBGetSyncedGroupFlag(u"ldap://ou=SALES,dc=corp", &flag, &error));
  EXPECT_EQ(flag, 1);
  EXPECT_FALSE(DBGetSyncedGroupFlag(u"LDAP://OU=Other", &flag, &error));
  EXPECT_EQ(error, store::kErrNothingToDo);
  ASSERT_TRUE(DBAddSyncComputers(&sync, first, &error));
  ASSERT_TRUE(RemoveSynchronizationForGroup(a, &error));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_computers"), 0) << "they go with the binding";
}

TEST_F(LedgerGroupsTest, UnreachableDatabaseIsError3) {
  ASSERT_TRUE(testsupport::WriteFile(dir_.path() + "junk.db", std::string(4096, 'j')));
  for (const std::string file : {"missing.db", "junk.db"}) {
    SCOPED_TRACE(file);
    store::UseDatabase(dir_.path() + file);
    std::vector<uint32_t> errors;
    uint32_t e = kNone;
    SubGroupRecord record;
    std::memset(&record, 0, sizeof record);
    ledger::GetGroupDetails(1, &record, &e), errors.push_back(e);
    ledger::SetGroupAdmin("{A}", "A", &e), errors.push_back(e);
    std::deque<ADSyncObject> pool;
    DBSyncGroupWithADSyncObjectList(Node(pool, u"X"), uint32_t{1}, &e), errors.push_back(e);
    std::vector<GaGroupAssociation>* list = nullptr;
    DBGetGroupAssociationInfoList(&list, &e), errors.push_back(e);
    GaGroupAssociation pair;
    std::memset(&pair, 0, sizeof pair);
    pair.szGroupGuid[0] = pair.szGroupAdminGuid[0] = 'g';
    DBSetGAGroupInfo(&pair, &e), errors.push_back(e);
    DBDeleteGAGroupInfo(&pair, 1, &e), errors.push_back(e);
    const GroupSyncRecord sync = Binding(1, u"p", 0);
    DBPrepareSyncComputers(&sync, &e), errors.push_back(e);
    DBAddSyncComputers(&sync, {}, &e), errors.push_back(e);
    uint8_t flag = 0;
    DBGetSyncedGroupFlag(u"p", &flag, &e), errors.push_back(e);
    EXPECT_EQ(errors, std::vector<uint32_t>(errors.size(), store::kErrUnreachable));
  }
}

}  // namespace
