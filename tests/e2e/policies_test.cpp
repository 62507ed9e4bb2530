// policies_test.cpp: the group tree page beyond the tree through the real
// hubdesk.cgi: applying policies (and the server event each leaves), the
// policy and group-administrator list, assigning administrators, moving
// clients, and importing directory containers as groups.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "platform/utf16.h"
#include "services/clientrows.h"
#include "services/ledger.h"
#include "services/teamrules.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

// Outbox lines as TakeOutbox(OutboxForm::kGroup) prints them. Applying a policy expects a
// group-change for the group plus the backup line; moving clients expects only the group-change;
// importing expects only the backup line.
const std::string kBackup = "autobackup 0 1 alice\n";
std::string Changed(int group) {
  return "group-change " + std::to_string(group) + " 0 alice\n";
}

// A console with policies 1 "Default Policy", 2 "Strict & Safe" and
// 3 "<Lax>"; groups 2 Sales and 4 West below the root and 3 East below
// Sales, with GUIDs {G2} {G3} {G4}; clients {C1} {C2} {C3} in the root; and
// the group administrators {GA1} "Ann & Bo" and {GA2} "Cy".
class PoliciesTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    // Type 0 is the session type for which PrintAllPoliciesAndGA adds the group-administrator
    // list; a type 1 session gets the policies only.
    session_ = std::to_string(console_.NewSession({"--user", "alice", "--type", "0"}));
    uint16_t id = 0;
    uint32_t error = 0;
    // Sales under root 1 becomes group 2, East under Sales becomes 3, and West under the root
    // becomes 4: the ids the cases name.
    ASSERT_TRUE(CreateGroup(u"Sales", 1, &id, &error));
    ASSERT_TRUE(CreateGroup(u"East", 2, &id, &error));
    ASSERT_TRUE(CreateGroup(u"West", 1, &id, &error));
    // Policy names with & and < test escaping in the policy list; each group but the root gets the
    // GUID {G<id>}.
    SqlText(
        "INSERT INTO policies (policy_id, name) VALUES (2, 'Strict & Safe'), (3, '<Lax>');"
        "UPDATE console_groups SET guid = '{G' || group_id || '}' WHERE group_id > 1;");
    std::vector<clientrows::ClientData> clients(3);
    for (int i = 0; i < 3; ++i) clients[i].guid = "{C" + std::to_string(i + 1) + "}";
    ASSERT_TRUE(clientrows::PutClients(clients, &error));
    ASSERT_TRUE(ledger::SetGroupAdmin("{GA1}", "Ann & Bo", &error));
    ASSERT_TRUE(ledger::SetGroupAdmin("{GA2}", "Cy", &error));
    // Emptied so that rows from the setup's writes, if any, do not show in the first case's
    // outbox.
    ClearOutbox();
  }

  std::string Send(const std::string& command, const std::string& xml,
                   const std::string& session = "") const {
    CgiRequest request(command, xml);
    request.method = Method::kPost;
    request.session = session;
    const CgiAnswer result = Run(request);
    EXPECT_EQ(result.exitCode, 0);
    return result.body;
  }

  // "kind|message|user" per server event; the log is emptied.
  std::string TakeEvents() const {
    // An event with no user prints an empty user field; deleting the events afterwards keeps each
    // case's check to its own events.
    std::string events;
    for (const auto& e : Events())
      events += std::to_string(e["kind"].get<int>()) + "|" + e["message"].get<std::string>() + "|" +
                (e["user"].is_string() ? e["user"].get<std::string>() : "") + "\n";
    SqlRows("DELETE FROM server_events;");
    return events;
  }

  // Every group below `groupId` as its path from there, in pre-order.
  static std::string Paths(uint16_t groupId) {
    // Relies on GroupTree listing a parent before its children. A direct child of groupId has no
    // map entry and prints its bare name, so X then Y below X prints "X" and "X/Y".
    std::map<uint16_t, std::string> paths;
    std::string out;
    for (const GroupRow& g : GroupTree(groupId)) {
      const auto parent = paths.find(g.parent);
      const std::string path = (parent == paths.end() ? "" : parent->second + "/") + g.name;
      paths[g.id] = path;
      out += path + "\n";
    }
    return out;
  }
};

TEST_F(PoliciesTest, SetPolicyAppliesNotifiesAndRecordsTheEvent) {
  // Lists each group as id:policy in group-id order, e.g. "1:1 2:2 3:2 4:1" after Sales and its
  // subgroup East get policy 2.
  const auto policies = [&] {
    return SqlText(
        "SELECT group_concat(group_id || ':' || policy_id, ' ') FROM "
        "(SELECT * FROM console_groups ORDER BY group_id) AS ordered;");
  };
  const std::string applied = "1|Policy Strict & Safe was applied to group Sales.|alice\n";
  struct Case {
    const char* name;
    std::string xml;
    std::string answer;
    std::string policies;
    std::string outbox;
    std::string events;
  } cases[] = {
      {"with_subgroups",
       "<p><GroupID>2</GroupID><PolicyID>2</PolicyID><ApplyToSubgroups>1</ApplyToSubgroups></p>",
       kTrueAnswer, "1:1 2:2 3:2 4:1\n", Changed(2) + kBackup, applied},
      {"group_only_flag_low_byte",
       "<p><groupid>2</groupid><policyid>3</policyid><applytosubgroups>256</applytosubgroups></p>",
       kTrueAnswer, "1:1 2:3 3:2 4:1\n", Changed(2) + kBackup,
       "1|Policy <Lax> was applied to group Sales.|alice\n"},
      // Cut to 16 bits these would be group 4 and policy 2: ids outside 16
      // bits name nothing.
      {"ids_beyond_16_bits_refused", "<p><GroupID>65540</GroupID><PolicyID>65538</PolicyID></p>",
       kFalseAnswer, "1:1 2:3 3:2 4:1\n", "", ""},
      {"group_4", "<p><GroupID>4</GroupID><PolicyID>2</PolicyID></p>", kTrueAnswer,
       "1:1 2:3 3:2 4:2\n", Changed(4) + kBackup,
       "1|Policy Strict & Safe was applied to group West.|alice\n"},
      {"unknown_policy", "<p><GroupID>2</GroupID><PolicyID>9</PolicyID></p>", kFalseAnswer,
       "1:1 2:3 3:2 4:2\n", "", ""},
      {"unknown_group", "<p><GroupID>50</GroupID><PolicyID>1</PolicyID></p>", kFalseAnswer,
       "1:1 2:3 3:2 4:2\n", "", ""},
      {"no_child", "<p/>", kFalseAnswer, "1:1 2:3 3:2 4:2\n", "", ""},
      {"not_a_document", "<p", kFalseAnswer, "1:1 2:3 3:2 4:2\n", "", ""},
  };
  // Cases run in order on one console, so each expected policy column carries the earlier cases
  // forward. applytosubgroups 256 has a zero low byte, so only Sales gets policy 3 and East keeps
  // the 2 it got with subgroups. Lower-case element names are read the same way. Refused requests
  // leave no outbox row and no event.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send("SetPolicy", c.xml), c.answer);
    EXPECT_EQ(policies(), c.policies);
    EXPECT_EQ(TakeOutbox(OutboxForm::kGroup), c.outbox);
    EXPECT_EQ(TakeEvents(), c.events);
  }
}

// The event never changes the answer: without its message or its report
// module the policy is still applied and answered TRUE.
TEST_F(PoliciesTest, SetPolicyWithoutEventLogStillSucceeds) {
  const std::string set2 = "<p><GroupID>2</GroupID><PolicyID>2</PolicyID></p>";
  const std::string set3 = "<p><GroupID>3</GroupID><PolicyID>3</PolicyID></p>";
  // Hiding the message catalog and then removing the report module each takes the event away; the
  // catalog is put back before the second request, so each request lacks only one of them.
  ASSERT_EQ(std::rename((console_.root() + "msgcatalog.tsv").c_str(),
                        (console_.root() + "msgcatalog.off").c_str()),
            0);
  EXPECT_EQ(Send("SetPolicy", set2), kTrueAnswer);
  ASSERT_EQ(std::rename((console_.root() + "msgcatalog.off").c_str(),
                        (console_.root() + "msgcatalog.tsv").c_str()),
            0);
  ASSERT_EQ(std::remove((console_.root() + "digest.so").c_str()), 0);
  EXPECT_EQ(Send("SetPolicy", set3), kTrueAnswer);
  EXPECT_EQ(
      SqlText("SELECT group_id || ':' || policy_id FROM console_groups WHERE group_id IN (2, 3);"),
      "2:2\n3:3\n");
  // Neither request leaves an event, yet both policies are stored.
  EXPECT_EQ(TakeEvents(), "");
}

TEST_F(PoliciesTest, GroupAdministratorsAreListedForTypeZeroOnly) {
  const std::string policyList =
      kXmlDecl +
      "<PrintAllPoliciesAndGA><PolicyList><Policy id='1'>Default Policy</Policy>"
      "<Policy id='2'>Strict &amp; Safe</Policy><Policy id='3'>&lt;Lax&gt;</Policy></PolicyList>";
  const std::string end = "</PrintAllPoliciesAndGA>";
  const std::string typeOne = std::to_string(console_.NewSession({"--user", "bob", "--type", "1"}));
  // "{" plus 37 characters plus "}" is 39 characters, the length to which AssignGroupAdmin cuts a
  // group GUID, so this GUID followed by six X's still names West.
  const std::string guid39 = "{" + std::string(37, 'g') + "}";
  SqlText("UPDATE console_groups SET guid = '" + guid39 + "' WHERE group_id = 4;");
  struct Case {
    const char* name;
    const char* command;
    std::string xml;
    std::string answer;
  } cases[] = {
      {"no_administrators_no_galist", "PrintAllPoliciesAndGA", "", policyList + end},
      {"assign", "AssignGroupAdmin",
       "<a><GroupAdminGUID>{GA1}</GroupAdminGUID><GroupGUID>{G2}</GroupGUID></a>", kTrueAnswer},
      {"assign_twice", "AssignGroupAdmin",
       "<a><GroupGUID>{G2}</GroupGUID><GroupAdminGUID>{GA1}</GroupAdminGUID></a>", kTrueAnswer},
      {"assign_guid_cut_to_39", "AssignGroupAdmin",
       "<a><GroupAdminGUID>{GA2}</GroupAdminGUID><GroupGUID>" + guid39 + "XXXXXX</GroupGUID></a>",
       kTrueAnswer},
      {"assign_unknown_admin", "AssignGroupAdmin",
       "<a><GroupAdminGUID>{GA9}</GroupAdminGUID><GroupGUID>{G2}</GroupGUID></a>", kFalseAnswer},
      {"assign_without_group", "AssignGroupAdmin", "<a><GroupAdminGUID>{GA1}</GroupAdminGUID></a>",
       kFalseAnswer},
      {"assign_no_child", "AssignGroupAdmin", "<a/>", kFalseAnswer},
      {"listed_escaped_by_admin_name", "PrintAllPoliciesAndGA", "",
       policyList +
           "<GAlist><GroupAdmin gaguid='{GA1}' grouguid='{G2}' >Ann &amp; Bo</GroupAdmin>"
           "<GroupAdmin gaguid='{GA2}' grouguid='" +
           guid39 + "' >Cy</GroupAdmin></GAlist>" + end},
      {"unassign", "UnAssignGroupAdmin",
       "<a><GroupAdminGUID>{GA1}</GroupAdminGUID><GroupGUID>{G2}</GroupGUID></a>", kTrueAnswer},
      {"unassign_again", "UnAssignGroupAdmin",
       "<a><GroupAdminGUID>{GA1}</GroupAdminGUID><GroupGUID>{G2}</GroupGUID></a>", kFalseAnswer},
      {"listed_after_unassign", "PrintAllPoliciesAndGA", "",
       policyList + "<GAlist><GroupAdmin gaguid='{GA2}' grouguid='" + guid39 +
           "' >Cy</GroupAdmin></GAlist>" + end},
  };
  // Cases run in order: assigning {GA1} twice still lists it once, the list is escaped and sorted
  // by administrator name, and a second unassign finds nothing and answers FALSE.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.command, c.xml), c.answer);
  }
  // Another type of user sees the policies only.
  EXPECT_EQ(Send("PrintAllPoliciesAndGA", "", typeOne), policyList + end);
  // Neither assigning nor listing tells the agents anything.
  EXPECT_EQ(TakeOutbox(OutboxForm::kGroup), "");
}

TEST_F(PoliciesTest, MoveClientMovesTheListedClients) {
  // Lists each client as guid:group in GUID order.
  const auto members = [&] {
    return SqlText(
        "SELECT group_concat(guid || ':' || group_id, ' ') FROM "
        "(SELECT * FROM clients ORDER BY guid) AS ordered;");
  };
  struct Case {
    const char* name;
    std::string xml;
    std::string answer;
    std::string members;
    std::string outbox;
  } cases[] = {
      {"separators_around_and_doubled", "<m><GroupID>3</GroupID><GUIDs>;;{C1};{C2};</GUIDs></m>",
       kTrueAnswer, "{C1}:3 {C2}:3 {C3}:1\n", Changed(3)},
      {"guids_elements_joined",
       "<m><GUIDs>{C3};</GUIDs><GroupID>4</GroupID><GUIDs>{C1}</GUIDs></m>", kTrueAnswer,
       "{C1}:4 {C2}:3 {C3}:4\n", Changed(4)},
      {"joined_without_separator_is_one_guid",
       "<m><GroupID>2</GroupID><GUIDs>{C2}</GUIDs><GUIDs>{C3}</GUIDs></m>", kFalseAnswer,
       "{C1}:4 {C2}:3 {C3}:4\n", ""},
      {"blanks_are_kept", "<m><GroupID>2</GroupID><GUIDs>{C2}; {C3}</GUIDs></m>", kFalseAnswer,
       "{C1}:4 {C2}:3 {C3}:4\n", ""},
      {"unknown_group", "<m><GroupID>99</GroupID><GUIDs>{C2}</GUIDs></m>", kFalseAnswer,
       "{C1}:4 {C2}:3 {C3}:4\n", ""},
      {"no_child", "<m/>", kFalseAnswer, "{C1}:4 {C2}:3 {C3}:4\n", ""},
  };
  // Cases carry forward. GUIDs elements are joined as text, so {C2} and {C3} with no separator
  // become one unknown GUID, and blanks are not trimmed; either way the whole request is refused
  // and {C2} stays in group 3. A move leaves a group-change for the receiving group only.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send("MoveClient", c.xml), c.answer);
    EXPECT_EQ(members(), c.members);
    EXPECT_EQ(TakeOutbox(OutboxForm::kGroup), c.outbox);
  }
}

// <c><CommonName>name</CommonName><Childrens>n</Childrens></c>
std::string Container(const std::string& name, int children) {
  // Childrens is the element name the import reads for a container's child count.
  return "<c><CommonName>" + name + "</CommonName><Childrens>" + std::to_string(children) +
         "</Childrens></c>";
}

// Unlike the cases' "@", this names a fixed receiving group.
std::string Import(int groupId, const std::string& containers) {
  return "<i><GroupID>" + std::to_string(groupId) + "</GroupID><Containers>" + containers +
         "</Containers></i>";
}

// Each row imports into a new group of its own, made before the request and
// named by "@" in the row's document.
TEST_F(PoliciesTest, ImportRebuildsTheListedTree) {
  const std::string name80(80, 'n');
  // The "@" is replaced by the id of a group made for that case.
  const auto import = [](const std::string& containers) {
    return "<i><GroupID>@</GroupID><Containers>" + containers + "</Containers></i>";
  };
  struct Case {
    const char* name;
    std::string xml;
    std::string answer;
    std::string paths;  // below the receiving group afterwards
    std::string outbox;
  } cases[] = {
      {"preorder_with_counts",
       import(Container("R", 2) + Container("X", 1) + Container("Y", 0) + Container("Z", 0)),
       kTrueAnswer, "X\nX/Y\nZ\n", kBackup},
      {"entries_beyond_the_counts_join_the_open_container",
       import(Container("R", 1) + Container("A", 0) + Container("B", 0)), kTrueAnswer, "A\nB\n",
       kBackup},
      {"fewer_entries_than_counted",
       import(Container("R", 3) + Container("A", 2) + Container("B", 0)), kTrueAnswer, "A\nA/B\n",
       kBackup},
      {"missing_count_repeats_the_previous",
       import(Container("R", 1) + Container("A", 1) + "<c><CommonName>B</CommonName></c>" +
              Container("C", 0)),
       kTrueAnswer, "A\nA/B\nA/B/C\n", kBackup},
      {"names_cut_to_64_and_stored_as_given",
       import(Container("R", 2) + Container(name80, 0) + Container("a&amp;b&lt;'\"", 0)),
       kTrueAnswer, "a&b<'\"\n" + std::string(64, 'n') + "\n", kBackup},
      {"blanks_and_comments_between_containers_are_layout",
       "<i><GroupID>@</GroupID><Containers>\n  " + Container("R", 1) + "\n  " + Container("Z", 1) +
           "\n  <!-- z -->" + Container("W", 0) + "\n</Containers></i>",
       kTrueAnswer, "Z\nZ/W\n", kBackup},
      {"only_the_top_container", import(Container("R", 0)), kTrueAnswer, "", kBackup},
      // A negative count lists no children: the next container is a sibling.
      {"negative_count_is_none",
       import(Container("R", 2) + Container("A", -2147483647) + Container("B", 0)), kTrueAnswer,
       "A\nB\n", kBackup},
      {"group_beyond_16_bits",
       "<i><GroupID>65537</GroupID><Containers>" + Container("R", 1) + Container("Q", 0) +
           "</Containers></i>",
       kFalseAnswer, "", ""},
      {"no_containers", import(""), kFalseAnswer, "", ""},
      {"first_container_without_name",
       import("<c><Childrens>1</Childrens></c>" + Container("Q", 0)), kFalseAnswer, "", ""},
      {"no_child", "<i/>", kFalseAnswer, "", ""},
  };
  // Each listing is read in pre-order. The first container stands for the receiving group and is
  // not created, and each count says how many of the following containers go below it: for R 2, X
  // 1, Y 0, Z 0, X and Z sit below the group and Y below X. Entries beyond a count go to the
  // nearest open container, a missing count repeats the previous one, and a negative count means
  // no children.
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint16_t group = 0;
    uint32_t error = 0;
    // Each case gets a fresh group D1, D2, and so on under the root, so cases do not share a tree;
    // the case with GroupID 65537 and no "@" leaves its own group empty.
    ASSERT_TRUE(
        CreateGroup(platform::Utf8ToUtf16("D" + std::to_string(++row)).c_str(), 1, &group, &error));
    std::string xml = c.xml;
    // Only the first "@" is replaced, the one inside GroupID.
    if (const size_t at = xml.find('@'); at != std::string::npos)
      xml.replace(at, 1, std::to_string(group));
    EXPECT_EQ(Send("ImportActDirectories", xml), c.answer);
    // Siblings print in GroupTree's order, not the listing's: the 80-n name, cut to 64, comes
    // after the decoded a&b<'" name that was sent second.
    EXPECT_EQ(Paths(group), c.paths);
    EXPECT_EQ(TakeOutbox(OutboxForm::kGroup), c.outbox);
  }
}

// The page's tree is 64 levels at most; a deeper listing is refused whole.
TEST_F(PoliciesTest, ImportRefusesListingsDeeperThan64Levels) {
  const auto chain = [](int levels) {
    std::string containers;
    // Each container but the last has a count of 1, so the listing is one chain of `levels`
    // containers.
    for (int i = 0; i < levels; ++i)
      containers += Container("L" + std::to_string(i), i + 1 < levels);
    return "<i><GroupID>4</GroupID><Containers>" + containers + "</Containers></i>";
  };
  const std::string before = SqlText("SELECT count(*) FROM console_groups;");
  // 65 levels are refused before any group is made, so the group count stays the same.
  EXPECT_EQ(Send("ImportActDirectories", chain(65)), kFalseAnswer);
  EXPECT_EQ(SqlText("SELECT count(*) FROM console_groups;"), before);
  EXPECT_EQ(TakeOutbox(OutboxForm::kGroup), "");
  EXPECT_EQ(Send("ImportActDirectories", chain(64)), kTrueAnswer);
  // The top container stands for West: 63 levels of groups below it.
  EXPECT_EQ(SqlText("SELECT count(*) FROM console_groups;"),
            std::to_string(std::stoi(before) + 63) + "\n");
  // The deepest container, L63, is the last one created.
  EXPECT_EQ(SqlText("SELECT count(*) FROM console_groups WHERE name = 'L63';"), "1\n");
  // Group 99 does not exist, so the import is refused.
  EXPECT_EQ(Send("ImportActDirectories", Import(99, Container("R", 1) + Container("Q", 0))),
            kFalseAnswer);
}

}  // namespace
}  // namespace testsupport
