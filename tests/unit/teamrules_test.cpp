// teamrules_test.cpp: the group library over a fresh database: the root
// rows, the group tree's changes and its integrity checks (also under two
// processes at once), sub-group listings, policies, client moves, directory
// bindings, pruning of vanished containers, the exclusion list and an
// unreachable database.
#include "services/teamrules.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "services/ledger_groups.h"
#include "services/secret_box.h"
#include "services/store/store.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

// Every error slot starts at kNone, so each check on the error proves the call wrote it, even on
// success, where 0 is expected.
constexpr uint32_t kNone = 0xDEADu;  // an error slot no call leaves unset

std::u16string U16(std::string_view utf8) {
  return platform::Utf8ToUtf16(utf8);
}

std::string NameOf(const SubGroupRecord& r) {
  return platform::Utf16ToUtf8(platform::U16View(r.wszGroupName, std::size(r.wszGroupName)));
}

class TeamRulesTest : public testsupport::FreshDatabaseTest {
 protected:
  // ASSERT_TRUE in a void helper ends only this helper on failure; the calling test carries on.
  static void Sql(const std::string& sql) {
    std::string error;
    ASSERT_TRUE(store::Exec(store::Db(), sql.c_str(), &error)) << sql << ": " << error;
  }
  // Gives the first column of the first row. It also serves single-value lookups such as
  // GroupOfClient. It uses EXPECT rather than ASSERT, so a query with no row is reported but the
  // test still goes on.
  static int64_t Count(const std::string& sql) {
    store::Stmt stmt(store::Db(), sql);
    EXPECT_EQ(stmt.Step(), store::kRow) << sql;
    return stmt.Int(0);
  }

  // The new group's id, or 0 with the error in *error.
  static uint16_t Create(std::string_view name, uint16_t parent, uint32_t* error = nullptr) {
    uint32_t e = 0;
    uint16_t id = 0;
    const bool ok = CreateGroup(U16(name).c_str(), parent, &id, &e);
    if (error) *error = e;
    EXPECT_EQ(ok, e == 0);
    return ok ? id : 0;
  }

  // Inserts straight into the clients table, so the library never sees or checks these rows.
  static void AddClient(const std::string& guid, uint16_t group) {
    store::Stmt insert(store::Db(), "INSERT INTO clients (guid, group_id) VALUES (?1, ?2)");
    insert.Bind(1, guid).Bind(2, int64_t{group});
    ASSERT_EQ(insert.Step(), store::kDone) << guid;
  }
  // The guid is pasted into the SQL unescaped, so it only works for guids without a quote; see the
  // quoted guid in MoveClientsToNewGroupById.
  static int64_t GroupOfClient(const std::string& guid) {
    return Count("SELECT group_id FROM clients WHERE guid = '" + guid + "'");
  }

  // The whole tree as "id:parent:name" lines in pre-order, to show that a
  // refused change left it as it was.
  static std::string Tree() {
    // Parent 0 with the sub-tree flag set lists the root and everything below it. `owned` takes
    // the array, so any early return still frees it.
    SubGroupRecord* records = nullptr;
    uint32_t count = 0, error = 0;
    if (!GetSubGroups(0, 1, &records, &count, &error)) return "error " + std::to_string(error);
    const teamrules::SubGroups owned(records);
    std::string tree;
    for (uint32_t i = 0; i < count; ++i)
      tree += std::to_string(records[i].wGroupId) + ":" +
              std::to_string(records[i].wParentGroupId) + ":" + NameOf(records[i]) + "\n";
    return tree;
  }

  // Names of the listed sub-groups, space-separated, or "error N".
  static std::string SubNames(uint16_t group, uint8_t showSubGroups) {
    SubGroupRecord* records = nullptr;
    // count starts at 7 so the failure branch proves GetSubGroups reset it to 0 rather than
    // leaving it alone.
    uint32_t count = 7, error = 0;
    if (!GetSubGroups(group, showSubGroups, &records, &count, &error)) {
      EXPECT_EQ(records, nullptr);
      EXPECT_EQ(count, 0u);
      return "error " + std::to_string(error);
    }
    const teamrules::SubGroups owned(records);
    std::string names;
    for (uint32_t i = 0; i < count; ++i) names += (i ? " " : "") + NameOf(records[i]);
    return names;
  }
};

TEST_F(TeamRulesTest, NewDatabaseHoldsRootGroupAndDefaultPolicy) {
  SubGroupRecord root;
  std::memset(&root, 0, sizeof root);
  uint32_t error = kNone;
  ASSERT_TRUE(GetGroupDetails(1, &root, &error));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(root.wGroupId, 1);
  EXPECT_EQ(root.wParentGroupId, 0);
  EXPECT_EQ(root.wPolicyId, 1);
  EXPECT_EQ(NameOf(root), "All Clients");
  EXPECT_EQ(platform::Utf16ToUtf8(platform::U16View(root.wszPolicyName, 256)), "Default Policy");
  EXPECT_EQ(std::string(root.szGroupGuid), "{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(root.byHasChild, 0);
  EXPECT_EQ(root.bySyncStatus, 0);
  // Below parent 0 the only group is the root itself. Listing a group with no sub-groups, as in
  // the next line, is refused with error 11 rather than returning an empty list.
  EXPECT_EQ(SubNames(0, 0), "All Clients");
  EXPECT_EQ(SubNames(1, 0), "error 11");

  SubGroupRecord none;
  std::memset(&none, 0, sizeof none);
  // Id 0 is no stored group even though other calls accept it as the root, and 2 and 65535 do not
  // exist in a fresh database.
  for (uint16_t id : {uint16_t{0}, uint16_t{2}, uint16_t{65535}}) {
    EXPECT_FALSE(GetGroupDetails(id, &none, &error));
    EXPECT_EQ(error, store::kErrNoRecord);
  }
}

TEST_F(TeamRulesTest, CreateGroupNamesAndRefusals) {
  // A name of exactly kGroupNameMax characters is accepted, and one more character is refused with
  // kErrFailed.
  const std::string longest(teamrules::kGroupNameMax, 'n');
  struct Case {
    const char* what;
    std::string name;
    uint16_t parent;
    uint32_t error;
  };
  // The cases run in order against one database, so sibling_clash only clashes because "plain"
  // created Sales below the root first.
  const Case kCases[] = {
      {"plain", "Sales", 1, 0},
      {"sql_metacharacters", "Q'; DROP TABLE console_groups; --\"<&>", 1, 0},
      {"not_ascii", "B\xC3\xBCro \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC", 1, 0},
      {"longest_name", longest, 1, 0},
      {"parent_0_is_the_root", "Under zero", 0, 0},
      {"name_too_long", longest + "x", 1, store::kErrFailed},
      {"empty_name", "", 1, store::kErrFailed},
      {"sibling_clash", "Sales", 1, teamrules::kErrNameInUse},
      {"no_such_parent", "Orphan", 999, store::kErrNoRecord},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    uint32_t error = kNone;
    const uint16_t id = Create(c.name, c.parent, &error);
    EXPECT_EQ(error, c.error);
    if (c.error != 0) continue;
    SubGroupRecord r;
    std::memset(&r, 0, sizeof r);
    ASSERT_TRUE(GetGroupDetails(id, &r, &error));
    // The group made with parent 0 also reports parent 1, so 0 is stored as the root.
    EXPECT_EQ(r.wParentGroupId, 1);
    EXPECT_EQ(r.wPolicyId, 1);  // the parent's
    // 38 characters is the braced form shown by the root's guid.
    EXPECT_EQ(strnlen(r.szGroupGuid, sizeof r.szGroupGuid), 38u);
    // The record holds 255 characters of a longer stored name.
    EXPECT_EQ(NameOf(r), c.name.substr(0, 255));
    // The stored length is compared in UTF-16 units, so the non-ASCII name must keep its full
    // length in the table.
    EXPECT_EQ(
        Count("SELECT length(name) FROM console_groups WHERE group_id = " + std::to_string(id)),
        static_cast<int64_t>(platform::Utf8ToUtf16(c.name).size()));
  }
  // Every group's guid is distinct from every other's.
  EXPECT_EQ(Count("SELECT COUNT(DISTINCT guid) FROM console_groups"),
            Count("SELECT COUNT(*) FROM console_groups"));
  // The same name below another parent is no clash.
  const uint16_t sales = Create("Sales", 1);
  // A second Sales below the root is refused, so the helper yields 0.
  EXPECT_EQ(sales, 0);
  // Below group 2, another Sales does not clash with the one below the root.
  EXPECT_NE(Create("Sales", 2), 0);
}

TEST_F(TeamRulesTest, NewGroupTakesParentPolicyAndIdsAreNotReused) {
  Sql("INSERT INTO policies (policy_id, name) VALUES (7, 'Strict')");
  const uint16_t a = Create("A", 1);
  uint32_t error = 0;
  // The last argument 0 changes only A, not its sub-tree.
  ASSERT_TRUE(ChangePolicyForGroup(a, 7, 0, &error));
  const uint16_t b = Create("B", a);
  SubGroupRecord r;
  std::memset(&r, 0, sizeof r);
  ASSERT_TRUE(GetGroupDetails(b, &r, &error));
  EXPECT_EQ(r.wPolicyId, 7);
  ASSERT_TRUE(DeleteGroup(b, &error));
  // After B is deleted, the next id is still above B's, so a freed id is not handed out while
  // higher ones remain.
  EXPECT_GT(Create("C", a), b);
  // Once 65535 is taken, the lowest free id comes next.
  Sql("INSERT INTO console_groups (group_id, parent_id, name, guid, policy_id) "
      "VALUES (65535, 1, 'Last', 'g-last', 1)");
  // With 65535 taken, ids no longer grow. B's deleted id is the only gap, so D receives it.
  EXPECT_EQ(Create("D", 1), b);
}

TEST_F(TeamRulesTest, RenameGroup) {
  const uint16_t a = Create("A", 1), b = Create("B", 1), a1 = Create("A1", a);
  struct Case {
    const char* what;
    uint16_t group;
    std::string name;
    uint32_t error;
  };
  // The cases share one tree and run in order. "quotes_and_not_ascii" renames B, which the final
  // listing depends on.
  const Case kCases[] = {
      {"sibling_clash", b, "A", teamrules::kErrNameInUse},
      {"same_name_again", a, "A", 0},
      {"clash_only_among_siblings", a1, "B", 0},
      {"root", 1, "Every client", 0},
      {"too_long", a, std::string(260, 'x'), store::kErrFailed},
      {"empty", a, "", store::kErrFailed},
      {"no_such_group", 999, "Z", store::kErrNoRecord},
      {"quotes_and_not_ascii", b, "It's \"\xC3\xA9t\xC3\xA9\"", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    uint32_t error = kNone;
    EXPECT_EQ(RenameGroup(c.group, U16(c.name).c_str(), &error), c.error == 0);
    EXPECT_EQ(error, c.error);
    if (c.error != 0) continue;
    SubGroupRecord r;
    std::memset(&r, 0, sizeof r);
    ASSERT_TRUE(GetGroupDetails(c.group, &r, &error));
    EXPECT_EQ(NameOf(r), c.name);
  }
  // The whole sub-tree of the root is listed in pre-order with siblings by name: A, then its child
  // A1 (now named "B"), then the former B.
  EXPECT_EQ(SubNames(1, 1), "A B It's \"\xC3\xA9t\xC3\xA9\"");
}

TEST_F(TeamRulesTest, MoveGroupKeepsTheTreeWhole) {
  // 1 ├ A ─ A1 ─ A2
  //   └ B ─ X
  const uint16_t a = Create("A", 1), a1 = Create("A1", a), a2 = Create("A2", a1);
  const uint16_t b = Create("B", 1), x = Create("X", b);
  // This second X below A exists only so that moving B's X under A clashes with it.
  ASSERT_NE(Create("X", a), 0);  // for B's X to clash with
  struct Case {
    const char* what;
    uint16_t group, parent;
    uint32_t error;
  };
  // A move below the group itself or any descendant would cut a loop off from the root, so all
  // three are refused with kErrFailed, as is moving the root.
  const Case kRefused[] = {
      {"below_itself", a, a, store::kErrFailed},
      {"below_its_child", a, a1, store::kErrFailed},
      {"below_its_grandchild", a, a2, store::kErrFailed},
      {"the_root", 1, b, store::kErrFailed},
      {"no_such_group", 999, b, store::kErrNoRecord},
      {"group_0", 0, b, store::kErrNoRecord},
      {"no_such_parent", a1, 999, store::kErrNoRecord},
      {"name_clash", x, a, teamrules::kErrNameInUse},
  };
  // Each refused move is compared against this snapshot, to show that no partial change survived.
  const std::string before = Tree();
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.what);
    uint32_t error = kNone;
    EXPECT_FALSE(MoveGroup(c.group, c.parent, 0, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Tree(), before);
  }
  uint32_t error = kNone;
  // Moving a group to the parent it already has succeeds and changes nothing.
  EXPECT_TRUE(MoveGroup(a1, a, 0, &error)) << "to its own parent";
  EXPECT_EQ(Tree(), before);
  ASSERT_TRUE(MoveGroup(a1, b, 0, &error));
  // A1 takes its child A2 along, and the siblings A1 and X list by name.
  EXPECT_EQ(SubNames(b, 1), "A1 A2 X");
  ASSERT_TRUE(MoveGroup(a1, 0, 0, &error)) << "0 is the root";
  EXPECT_EQ(SubNames(1, 0), "A A1 B");
  // B moves with its X below A2, deep in the other branch. Pre-order then gives A, X, A1, A2, B,
  // X.
  EXPECT_TRUE(MoveGroup(b, a2, 0, &error)) << "below another branch";
  EXPECT_EQ(SubNames(1, 1), "A X A1 A2 B X");
}

TEST_F(TeamRulesTest, DeleteGroup) {
  const uint16_t a = Create("A", 1), a1 = Create("A1", a), b = Create("B", 1);
  AddClient("{C1}", b);
  struct Case {
    const char* what;
    uint16_t group;
    uint32_t error;
  };
  // Order matters: "again" needs the leaf deleted just before it, and "now_empty" needs A's only
  // child gone.
  const Case kCases[] = {
      {"root", 1, store::kErrFailed},
      {"has_sub_groups", a, teamrules::kErrNotEmpty},
      {"has_clients", b, teamrules::kErrNotEmpty},
      {"no_such_group", 999, store::kErrNoRecord},
      {"leaf", a1, 0},
      {"again", a1, store::kErrNoRecord},
      {"now_empty", a, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    uint32_t error = kNone;
    EXPECT_EQ(DeleteGroup(c.group, &error), c.error == 0);
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(SubNames(1, 1), "B");
  // The refused deletion of B left its client where it was.
  EXPECT_EQ(GroupOfClient("{C1}"), b);
}

TEST_F(TeamRulesTest, DeleteGroupTakesItsBindingAndAdministratorLinks) {
  const uint16_t a = Create("A", 1);
  GroupSyncRecord sync;
  std::memset(&sync, 0, sizeof sync);
  sync.wGroupId = a;
  platform::U16Copy(sync.wszAdsPath, kAdPathChars, u"LDAP://OU=A,DC=corp");
  uint32_t error = 0;
  ASSERT_TRUE(SynchronizeGroup(&sync, &error));
  SyncComputer pc;
  std::memset(&pc, 0, sizeof pc);
  platform::U16Copy(pc.wszCommonName, kAdNameChars, u"PC1");
  ASSERT_TRUE(DBAddSyncComputers(&sync, {pc}, &error));
  Sql("INSERT INTO group_admins (admin_guid, name) VALUES ('{ADM}', 'Ann')");
  // Administrator links are keyed by the group's guid, so the link row is built from the group's
  // own guid.
  Sql("INSERT INTO group_admin_links SELECT guid, '{ADM}' FROM console_groups WHERE group_id = " +
      std::to_string(a));
  ASSERT_TRUE(DeleteGroup(a, &error)) << error;
  // Deleting the group removes its directory binding, the synced computers and the administrator
  // links. The administrator row itself stays.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM group_sync"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_computers"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM group_admin_links"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM group_admins"), 1);
}

TEST_F(TeamRulesTest, GetSubGroupsListsDirectOrWholeSubTreeInPreOrder) {
  // B is created before A, and b2 before b1, so the listings below show that siblings are ordered
  // by name, not by creation.
  const uint16_t b = Create("b", 1), a = Create("a", 1);
  Create("b2", b);
  const uint16_t b1 = Create("b1", b);
  Create("b1x", b1);
  Sql("INSERT INTO policies (policy_id, name) VALUES (3, 'P & \"Q\"')");
  uint32_t error = 0;
  ASSERT_TRUE(ChangePolicyForGroup(b1, 3, 0, &error));
  struct Case {
    uint16_t group;
    uint8_t show;
    std::string names;
  };
  // Group 0 lists the root first. A leaf gives error 11, and an unknown group gives error 1.
  const Case kCases[] = {
      {1, 0, "a b"},
      {1, 1, "a b b1 b1x b2"},
      {b, 0, "b1 b2"},
      {b, 2, "b1 b1x b2"},  // any non-zero byte shows the sub-tree
      {0, 1, "All Clients a b b1 b1x b2"},
      {a, 1, "error 11"},
      {999, 0, "error 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.group) + "/" + std::to_string(c.show));
    EXPECT_EQ(SubNames(c.group, c.show), c.names);
  }
  SubGroupRecord* records = nullptr;
  uint32_t count = 0;
  ASSERT_TRUE(GetSubGroups(b, 0, &records, &count, &error));
  teamrules::SubGroups owned(records);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(records[0].wGroupId, b1);
  EXPECT_EQ(records[0].wParentGroupId, b);
  // b1 has b1x below it. The record also carries the policy name set on b1, while b2 keeps the
  // default policy 1.
  EXPECT_EQ(records[0].byHasChild, 1);
  EXPECT_EQ(records[0].wPolicyId, 3);
  EXPECT_EQ(platform::Utf16ToUtf8(platform::U16View(records[0].wszPolicyName, 256)), "P & \"Q\"");
  EXPECT_EQ(records[1].byHasChild, 0);
  EXPECT_EQ(records[1].wPolicyId, 1);
  // release() hands the array back from `owned`, so FreeSubGroups is the only thing that frees it.
  // FreeSubGroups nulls the pointer, and the second call on that null pointer is exercised too.
  SubGroupRecord* array = owned.release();
  FreeSubGroups(&array);
  EXPECT_EQ(array, nullptr);
  FreeSubGroups(&array);
}

// Every group is reachable from the root (no loop cut off from the tree).
bool TreeIsWhole() {
  // Walks down from group 1 along parent links. UNION drops repeats, so even a loop ends the
  // recursion. The two counts are equal only when every stored group was reached from the root.
  store::Stmt stmt(store::Db(),
                   "SELECT (WITH RECURSIVE t (id) AS (SELECT 1 UNION SELECT g.group_id FROM "
                   "console_groups g JOIN t ON g.parent_id = t.id) SELECT COUNT(*) FROM t), "
                   "(SELECT COUNT(*) FROM console_groups)");
  return stmt.Step() == store::kRow && stmt.Int(0) == stmt.Int(1);
}

// Two processes move two sibling groups under each other at the same time.
// Were the checks not inside the change's transaction, A below B and B
// below A could both pass them and leave a loop cut off from the root.
TEST_F(TeamRulesTest, ConcurrentMovesNeverMakeALoop) {
  const uint16_t a = Create("A", 1), b = Create("B", 1), a1 = Create("A1", a);
  // Pointing the store at an unused file first keeps the parent from holding a connection to the
  // real database while it forks.
  store::UseDatabase(dir_.path() + "closed.db");  // no connection across fork
  // Child exit codes tell which step failed. 50 means a move left a loop, 100+ is an unexpected
  // error from the forward move, 110+ from the move back to the root, and 120+ from the rename.
  const auto work = [&](uint16_t mover, uint16_t other) {
    store::UseDatabase(DatabasePath());
    for (int i = 0; i < 150; ++i) {
      uint32_t error = 0;
      if (MoveGroup(mover, other, 0, &error) && !TreeIsWhole()) _exit(50);
      // kErrFailed is allowed here, since the other process may already have put `other` below
      // `mover`, which would make this move a loop.
      if (error != 0 && error != store::kErrFailed) _exit(100 + static_cast<int>(error));
      // Moving back under the root can never form a loop, so any error here fails the child.
      MoveGroup(mover, 1, 0, &error);
      if (error != 0) _exit(110 + static_cast<int>(error));
      const std::u16string name = i % 2 ? u"A1" : u"Z";  // both processes rename it
      RenameGroup(a1, name.c_str(), &error);
      if (error != 0) _exit(120 + static_cast<int>(error));
    }
    _exit(0);
  };
  const pid_t first = fork();
  // Each child runs work and leaves through _exit, so it never returns into the test framework.
  if (first == 0) work(a, b);
  const pid_t second = fork();
  if (second == 0) work(b, a);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  // Streaming the exit status prints the failing step's code.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  // Reconnects the parent to the real database for the final check.
  store::UseDatabase(DatabasePath());
  EXPECT_TRUE(TreeIsWhole());
}

TEST_F(TeamRulesTest, Policies) {
  Sql("INSERT INTO policies (policy_id, name) VALUES (9, 'R&D <lab>'), (4, 'Servers')");
  const uint16_t a = Create("A", 1), a1 = Create("A1", a), b = Create("B", 1);
  struct Case {
    const char* what;
    uint16_t group, policy;
    uint8_t subTree;
    uint32_t error;
  };
  // Case order matters. "group_only" gives A policy 4, then "sub_tree" sets 9 on the root and
  // everything below it, overwriting A's 4.
  const Case kCases[] = {
      {"no_such_policy", a, 5, 0, store::kErrNoRecord},
      {"policy_0", a, 0, 0, store::kErrNoRecord},
      {"no_such_group", 999, 4, 0, store::kErrNoRecord},
      {"group_only", a, 4, 0, 0},
      {"sub_tree", 1, 9, 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    uint32_t error = kNone;
    EXPECT_EQ(ChangePolicyForGroup(c.group, c.policy, c.subTree, &error), c.error == 0);
    EXPECT_EQ(error, c.error);
  }
  // 9 now holds for the root, A, A1 and B: four rows.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM console_groups WHERE policy_id = 9"), 4);
  // A null error pointer is accepted.
  ASSERT_TRUE(ChangePolicyForGroup(a, 4, 0, nullptr));
  // Without the sub-tree flag only A changes; A1 and B keep policy 9.
  EXPECT_EQ(Count("SELECT policy_id FROM console_groups WHERE group_id = " + std::to_string(a1)),
            9);
  EXPECT_EQ(Count("SELECT policy_id FROM console_groups WHERE group_id = " + std::to_string(b)), 9);

  PolicyRecord record;
  std::memset(&record, 0, sizeof record);
  uint32_t error = kNone;
  ASSERT_TRUE(GetPolicyDetails(9, &record, &error));
  EXPECT_EQ(record.wPolicyId, 9);
  EXPECT_EQ(platform::Utf16ToUtf8(platform::U16View(record.wszPolicyName, 256)), "R&D <lab>");
  // A single policy's record has no next link.
  EXPECT_EQ(record.pNext, nullptr);
  EXPECT_FALSE(GetPolicyDetails(2, &record, &error));
  EXPECT_EQ(error, store::kErrNoRecord);

  PolicyRecord* first = nullptr;
  ASSERT_TRUE(GetAllPolicies(&first));
  const teamrules::Policies owned(first);
  std::string list;
  for (const PolicyRecord* p = first; p; p = p->pNext)
    list += std::to_string(p->wPolicyId) + "=" +
            platform::Utf16ToUtf8(platform::U16View(p->wszPolicyName, 256)) + ";";
  // The policies come back by ascending id, although 9 was inserted before 4.
  EXPECT_EQ(list, "1=Default Policy;4=Servers;9=R&D <lab>;");
}

TEST_F(TeamRulesTest, MoveClientsToNewGroupById) {
  const uint16_t a = Create("A", 1), b = Create("B", 1);
  AddClient("{C1}", 1);
  AddClient("{C2}", a);
  AddClient("{C'3}", a);
  uint32_t error = kNone;
  ASSERT_TRUE(MoveClientsToNewGroupById({"{C1}", "{C'3}"}, b, &error));
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(GroupOfClient("{C1}"), b);
  EXPECT_EQ(GroupOfClient("{C2}"), a);
  // This guid contains a quote, so it is looked up with the quote doubled instead of through
  // GroupOfClient.
  EXPECT_EQ(Count("SELECT group_id FROM clients WHERE guid = '{C''3}'"), b);
  struct Case {
    const char* what;
    std::vector<std::string> guids;
    uint16_t group;
    uint32_t error;
  };
  // One unknown guid makes the whole move fail and moves none of the others, which the check on
  // {C2} below confirms.
  const Case kCases[] = {
      {"unknown_guid_moves_none", {"{C2}", "{NOPE}"}, 1, store::kErrNoRecord},
      {"no_such_group", {"{C2}"}, 999, store::kErrNoRecord},
      {"empty_list", {}, 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MoveClientsToNewGroupById(c.guids, c.group, &error), c.error == 0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(GroupOfClient("{C2}"), a);
  }
}

// The record is zeroed first, so later memcmp comparisons of the whole struct also match the
// unused tail of each field. The password includes both quote kinds.
GroupSyncRecord Binding(uint16_t group, std::u16string_view path, std::u16string_view domain,
                        uint8_t installAuto) {
  GroupSyncRecord r;
  std::memset(&r, 0, sizeof r);
  r.wGroupId = group;
  platform::U16Copy(r.wszDomainName, 260, domain);
  platform::U16Copy(r.wszAdsPath, kAdPathChars, path);
  r.wSyncInterval = 30;
  platform::U16Copy(r.wszUserName, 260, u"CORP\\svc");
  platform::U16Copy(r.wszPassword, 128, u"p@ss'\"word");
  r.bInstallAuto = installAuto;
  return r;
}

TEST_F(TeamRulesTest, DirectoryBindings) {
  const uint16_t a = Create("A", 1), b = Create("B", 1);
  GroupSyncRecord bindA = Binding(a, u"LDAP://dc01.corp.example/OU=Sales,DC=corp", u"corp", 1);
  uint32_t error = kNone;
  // flag starts at 9 so the check proves the call wrote 0.
  uint8_t flag = 9;
  ASSERT_TRUE(IsContainerAlreadySynchronized(u"corp", bindA.wszAdsPath, &flag, &error));
  EXPECT_EQ(flag, 0);
  ASSERT_TRUE(SynchronizeGroup(&bindA, &error));
  // After binding, the same container is found with a different domain argument and a differently
  // cased path.
  ASSERT_TRUE(IsContainerAlreadySynchronized(u"other", u"ldap://DC01.corp.example/ou=sales,dc=corp",
                                             &flag, &error));
  EXPECT_EQ(flag, 1);

  GroupSyncRecord read;
  std::memset(&read, 0, sizeof read);
  ASSERT_TRUE(GetGroupSyncInfo(a, &read, &error));
  GroupSyncRecord expected = bindA;
  // With a server named in the path, the dc name read back is that server.
  platform::U16Copy(expected.wszDcName, 260, u"dc01.corp.example");
  // The password is stored sealed and never handed back.
  std::memset(expected.wszPassword, 0, sizeof expected.wszPassword);
  EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0);
  store::Stmt column(store::Db(), "SELECT password FROM group_sync");
  ASSERT_EQ(column.Step(), store::kRow);
  const std::string stored = column.Text(0);
  // The raw column is checked to be sealed and to open back to the password given.
  EXPECT_TRUE(secretbox::IsSealed(stored)) << stored;
  std::string opened;
  ASSERT_TRUE(secretbox::Open(stored, opened));
  EXPECT_EQ(opened, "p@ss'\"word");

  // The dc name when the path names no server, and when the caller gives one.
  GroupSyncRecord bindB = Binding(b, u"LDAP://OU=B,DC=corp", u"corp.example", 0);
  ASSERT_TRUE(SynchronizeGroup(&bindB, &error));
  std::memset(&read, 0, sizeof read);
  ASSERT_TRUE(GetGroupSyncInfo(b, &read, &error));
  EXPECT_EQ(platform::U16View(read.wszDcName, 260), u"corp.example");
  platform::U16Copy(bindB.wszDcName, 260, u"dc9");
  bindB.wSyncInterval = 60;
  // Binding the same group again edits its binding in place, keeping the caller's dc name and the
  // new interval.
  ASSERT_TRUE(SynchronizeGroup(&bindB, &error)) << "editing a binding";
  std::memset(&read, 0, sizeof read);
  ASSERT_TRUE(GetGroupSyncInfo(b, &read, &error));
  EXPECT_EQ(platform::U16View(read.wszDcName, 260), u"dc9");
  EXPECT_EQ(read.wSyncInterval, 60);

  struct Case {
    const char* what;
    GroupSyncRecord record;
    uint32_t error;
  };
  // The first case is A's container with the server differently cased, so it counts as already
  // bound to another group.
  const Case kRefused[] = {
      {"bound_to_another_group", Binding(b, u"LDAP://DC01.corp.example/OU=Sales,DC=corp", u"", 0),
       teamrules::kErrNameInUse},
      {"no_such_group", Binding(999, u"LDAP://OU=Z", u"", 0), store::kErrNoRecord},
      {"empty_path", Binding(a, u"", u"corp", 0), store::kErrFailed},
  };
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(SynchronizeGroup(&c.record, &error));
    EXPECT_EQ(error, c.error);
  }

  SubGroupRecord details;
  std::memset(&details, 0, sizeof details);
  ASSERT_TRUE(GetGroupDetails(a, &details, &error));
  // A bound group reports sync status 1.
  EXPECT_EQ(details.bySyncStatus, 1);

  ASSERT_TRUE(RemoveSynchronizationForGroup(a, &error));
  // A second removal finds no binding and reports kErrNothingToDo.
  EXPECT_FALSE(RemoveSynchronizationForGroup(a, &error));
  EXPECT_EQ(error, store::kErrNothingToDo);
  EXPECT_FALSE(GetGroupSyncInfo(a, &read, &error));
  EXPECT_EQ(error, store::kErrNoRecord);
  // Once the binding is removed, the container counts as free again.
  ASSERT_TRUE(IsContainerAlreadySynchronized(u"corp", bindA.wszAdsPath, &flag, &error));
  EXPECT_EQ(flag, 0);
}

// A container node for the trees below; nodes live in `pool`.
ADSyncObject* Node(std::deque<ADSyncObject>& pool, std::u16string_view name,
                   ADSyncObject* firstChild = nullptr, ADSyncObject* next = nullptr) {
  // A deque keeps earlier nodes in place as it grows, so the child and sibling pointers handed out
  // stay valid.
  ADSyncObject& node = pool.emplace_back();
  std::memset(&node, 0, sizeof node);
  platform::U16Copy(node.wszCommonName, kAdNameChars, name);
  node.pFirstChild = firstChild;
  node.pNextSibling = next;
  return &node;
}

TEST_F(TeamRulesTest, SyncGroupWithObjectListByDelPrunesVanishedContainers) {
  const uint16_t bound = Create("Bound", 1);
  GroupSyncRecord sync = Binding(bound, u"LDAP://OU=Top,DC=corp", u"corp", 0);
  uint32_t error = 0;
  // Directory: Sales(East, West), Ops(Night)
  std::deque<ADSyncObject> pool;
  ADSyncObject* before = Node(pool, u"Sales", Node(pool, u"East", nullptr, Node(pool, u"West")),
                              Node(pool, u"Ops", Node(pool, u"Night")));
  ASSERT_TRUE(DBSyncGroupWithADSyncObjectList(before, &sync, &error)) << error;
  // The directory tree is mirrored below the bound group and listed in pre-order with siblings by
  // name.
  EXPECT_EQ(SubNames(bound, 1), "Ops Night Sales East West");
  // A group made by hand below the bound group and below a directory group.
  Create("Manual", bound);
  const uint16_t west =
      static_cast<uint16_t>(Count("SELECT group_id FROM console_groups WHERE name = 'West'"));
  const uint16_t ops =
      static_cast<uint16_t>(Count("SELECT group_id FROM console_groups WHERE name = 'Ops'"));
  // This group is made by hand below a directory group that is about to vanish.
  Create("Kept?", ops);
  AddClient("{W}", west);
  AddClient("{O}", ops);

  // Directory now: Sales(East). West and Ops (with everything below) went.
  ADSyncObject* after = Node(pool, u"Sales", Node(pool, u"East"));
  ASSERT_TRUE(SyncGroupWithObjectListByDel(after, &sync, &error)) << error;
  // West and Ops go, and with them Night and the hand-made "Kept?" below Ops. Manual sits directly
  // below the bound group and stays.
  EXPECT_EQ(SubNames(bound, 1), "Manual Sales East");
  // Clients of removed groups move up to the bound group.
  EXPECT_EQ(GroupOfClient("{W}"), bound);
  EXPECT_EQ(GroupOfClient("{O}"), bound);

  // A null tree is accepted and prunes nothing.
  EXPECT_TRUE(SyncGroupWithObjectListByDel(nullptr, &sync, &error)) << "null tree";
  EXPECT_EQ(SubNames(bound, 1), "Manual Sales East");
  sync.wGroupId = 999;
  EXPECT_FALSE(SyncGroupWithObjectListByDel(after, &sync, &error));
  EXPECT_EQ(error, store::kErrNoRecord);
}

// Type 0 fills the name field; any other type fills the address and range fields. The copies are
// capped below the field sizes of 260 and 16 in the record built here, so the zeroed record keeps
// a terminating zero.
AdExclusionRecord Exclusion(uint8_t type, std::string_view value, std::string_view end = "") {
  AdExclusionRecord r;
  std::memset(&r, 0, sizeof r);
  r.byType = type;
  if (type == AdExclusionType::kName) {
    platform::U16Copy(r.wszName, 260, platform::Utf8ToUtf16(value));
  } else {
    value.copy(r.szAddress, 259);
    end.copy(r.szRangeEnd, 15);
  }
  return r;
}

TEST_F(TeamRulesTest, ExclusionListReplacesAndReadsBack) {
  std::vector<AdExclusionRecord>* list = nullptr;
  uint8_t has = 9;
  uint32_t error = kNone;
  // An empty list is reported as kErrNothingToDo, with a null list and the flag reset to 0.
  EXPECT_FALSE(ReadAdExclusionRecords(&list, &has, &error));
  EXPECT_EQ(error, store::kErrNothingToDo);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(has, 0);

  const std::vector<AdExclusionRecord> written = {
      Exclusion(0, "PC-\xC3\xA9'; --"),
      Exclusion(1, "10.0.0.5"),
      Exclusion(2, "10.0.0.1", "10.0.0.9"),
      Exclusion(0, std::string(259, 'n')),
  };
  ASSERT_TRUE(WriteAdExclusionRecords(written, &error));
  ASSERT_TRUE(ReadAdExclusionRecords(&list, &has, &error));
  const teamrules::AdExclusions owned(list);
  EXPECT_EQ(has, 1);
  ASSERT_EQ(list->size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(i);
    // Each record read back matches the written one byte for byte, including the 259-character
    // name.
    EXPECT_EQ(std::memcmp(&(*list)[i], &written[i], sizeof written[i]), 0);
  }

  std::vector<AdExclusionRecord> bad = {Exclusion(1, "10.1.1.1"), Exclusion(1, "x")};
  // Type 3 is neither a name nor an address type, so the write is refused.
  bad[1].byType = 3;
  EXPECT_FALSE(WriteAdExclusionRecords(bad, &error));
  EXPECT_EQ(error, store::kErrFailed);
  // The refused write is all or nothing: the earlier four rows are still there and the valid first
  // record was not added.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ad_exclusions"), 4) << "nothing changed";

  // Writing an empty list clears the table.
  ASSERT_TRUE(WriteAdExclusionRecords({}, &error));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM ad_exclusions"), 0);
}

TEST_F(TeamRulesTest, UnreachableDatabaseIsError3) {
  // A file that exists but holds no database is just as unreachable as a missing one.
  ASSERT_TRUE(testsupport::WriteFile(dir_.path() + "junk.db", std::string(4096, 'j')));
  for (const std::string file : {"missing.db", "junk.db"}) {
    SCOPED_TRACE(file);
    store::UseDatabase(dir_.path() + file);
    std::vector<uint32_t> errors;
    uint32_t e = kNone;
    SubGroupRecord record;
    std::memset(&record, 0, sizeof record);
    // The comma operator records the error after each call whatever the call returned.
    GetGroupDetails(1, &record, &e), errors.push_back(e);
    uint16_t id = 0;
    CreateGroup(u"A", 1, &id, &e), errors.push_back(e);
    RenameGroup(2, u"A", &e), errors.push_back(e);
    DeleteGroup(2, &e), errors.push_back(e);
    MoveGroup(2, 1, 0, &e), errors.push_back(e);
    SubGroupRecord* records = nullptr;
    uint32_t count = 0;
    GetSubGroups(1, 1, &records, &count, &e), errors.push_back(e);
    ChangePolicyForGroup(1, 1, 0, &e), errors.push_back(e);
    PolicyRecord policy;
    std::memset(&policy, 0, sizeof policy);
    GetPolicyDetails(1, &policy, &e), errors.push_back(e);
    PolicyRecord* policies = nullptr;
    GetAllPolicies(&policies, &e), errors.push_back(e);
    MoveClientsToNewGroupById({"{C}"}, 1, &e), errors.push_back(e);
    uint8_t flag = 0;
    IsContainerAlreadySynchronized(u"d", u"p", &flag, &e), errors.push_back(e);
    const GroupSyncRecord sync = Binding(1, u"p", u"d", 0);
    SynchronizeGroup(&sync, &e), errors.push_back(e);
    GroupSyncRecord read;
    std::memset(&read, 0, sizeof read);
    GetGroupSyncInfo(1, &read, &e), errors.push_back(e);
    RemoveSynchronizationForGroup(1, &e), errors.push_back(e);
    SyncGroupWithObjectListByDel(nullptr, &sync, &e), errors.push_back(e);
    std::vector<AdExclusionRecord>* list = nullptr;
    ReadAdExclusionRecords(&list, &flag, &e), errors.push_back(e);
    WriteAdExclusionRecords({}, &e), errors.push_back(e);
    // Every call, each with its own error path, must report kErrUnreachable.
    EXPECT_EQ(errors, std::vector<uint32_t>(errors.size(), store::kErrUnreachable));
  }
}

}  // namespace
