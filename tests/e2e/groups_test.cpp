// groups_test.cpp: the group pages through the real hubdesk.cgi: listing,
// creating, renaming, moving and deleting groups, the tree they leave, and
// what they asked of the agent server (its outbox).
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "common/xml_reader.h"
#include "platform/utf16.h"
#include "services/commander.h"
#include "services/teamrules.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

std::string Id(int id) {
  return kXmlDecl + "<Response>" + std::to_string(id) + "</Response>";
}

class GroupsTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession({"--user", "alice"}));
  }

  // The answer after the header.
  std::string Send(const std::string& command, const std::string& document, Via via) const {
    const CgiAnswer result = Post(command, document, via);
    EXPECT_EQ(result.exitCode, 0);
    return result.body;
  }
};

const std::string kBackup = "autobackup 0 1 alice\n";
std::string Changed(int group) {
  return "group-change " + std::to_string(group) + " 0 alice\n";
}

struct Case {
  const char* name;
  const char* command;
  Via via;
  std::string document;
  std::string answer;
  std::string tree;    // after the request
  std::string outbox;  // rows the request added
};

// One console through a sequence of changes: each row starts from the tree
// the rows before it left.
TEST_F(GroupsTest, ChangesLeaveTheTreeAndTheOutbox) {
  const std::string base = "1<0 All Clients\n";
  const std::string ab = base + "2<1 A\n3<1 B\n";
  const std::string abc = base + "2<1 A\n4<2 C\n3<1 B\n";
  const std::string odd = "x<&'\"y";
  const std::string withOdd = base + "2<1 A\n4<2 C\n5<2 " + odd + "\n3<1 B\n";
  const std::string renamed = base + "2<1 A2\n4<2 D\n5<2 " + odd + "\n3<1 B\n";
  const std::string moved = base + "3<1 B\n2<3 A2\n4<2 D\n5<2 " + odd + "\n";
  const Case cases[] = {
      {"create_below_root", "creategroup", Via::kPayload,
       "<g><GroupName>A</GroupName><ParentGroupID>1</ParentGroupID></g>", Id(2), base + "2<1 A\n",
       kBackup},
      {"create_without_parent_goes_below_root", "creategroup", Via::kPayload,
       "<g><groupname>B</groupname></g>", Id(3), ab, kBackup},
      {"create_below_a", "creategroup", Via::kPayload,
       "<g><GroupName>C</GroupName><ParentGroupID>2</ParentGroupID></g>", Id(4), abc, kBackup},
      {"create_name_with_markup_stored_as_given", "creategroup", Via::kPayload,
       "<g><GroupName>x&lt;&amp;'\"y</GroupName><ParentGroupID>2</ParentGroupID></g>", Id(5),
       withOdd, kBackup},
      {"create_sibling_name_in_use", "creategroup", Via::kPayload,
       "<g><GroupName>A</GroupName><ParentGroupID>1</ParentGroupID></g>", kFalseAnswer, withOdd,
       ""},
      {"create_unknown_parent", "creategroup", Via::kPayload,
       "<g><GroupName>E</GroupName><ParentGroupID>99</ParentGroupID></g>", kFalseAnswer, withOdd,
       ""},
      {"create_empty_name", "creategroup", Via::kPayload, "<g><GroupName/></g>", kFalseAnswer,
       withOdd, ""},
      {"create_reads_the_payload_not_xml", "creategroup", Via::kXml,
       "<g><GroupName>E</GroupName></g>", kFalseAnswer, withOdd, ""},
      {"rename_notifies_the_group", "renamegroup", Via::kPayload,
       "<g><GroupID>4</GroupID><GroupName>D</GroupName></g>", kTrueAnswer,
       base + "2<1 A\n4<2 D\n5<2 " + odd + "\n3<1 B\n", Changed(4) + kBackup},
      // 65538 cut to 16 bits would be group 2: an id outside 16 bits names
      // no group.
      {"rename_id_beyond_16_bits_refused", "renamegroup", Via::kPayload,
       "<g><GroupID>65538</GroupID><GroupName>A2</GroupName></g>", kFalseAnswer,
       base + "2<1 A\n4<2 D\n5<2 " + odd + "\n3<1 B\n", ""},
      {"create_below_negative_parent_refused", "creategroup", Via::kPayload,
       "<g><GroupName>N</GroupName><ParentGroupID>-65535</ParentGroupID></g>", kFalseAnswer,
       base + "2<1 A\n4<2 D\n5<2 " + odd + "\n3<1 B\n", ""},
      {"rename_a", "renamegroup", Via::kPayload,
       "<g><GroupID>2</GroupID><GroupName>A2</GroupName></g>", kTrueAnswer, renamed,
       Changed(2) + kBackup},
      {"rename_to_a_siblings_name", "renamegroup", Via::kPayload,
       "<g><GroupID>4</GroupID><GroupName>x&lt;&amp;'\"y</GroupName></g>", kFalseAnswer, renamed,
       ""},
      {"rename_unknown_group", "renamegroup", Via::kPayload,
       "<g><GroupID>77</GroupID><GroupName>Z</GroupName></g>", kFalseAnswer, renamed, ""},
      {"move_below_a_sibling", "movegroup", Via::kXml,
       "<m><SrcGrpID>2</SrcGrpID><DestGrpID>3</DestGrpID></m>", kTrueAnswer, moved, kBackup},
      {"move_below_own_descendant", "movegroup", Via::kXml,
       "<m><SrcGrpID>3</SrcGrpID><DestGrpID>4</DestGrpID></m>", kFalseAnswer, moved, ""},
      {"move_below_itself", "movegroup", Via::kXml,
       "<m><SrcGrpID>3</SrcGrpID><DestGrpID>3</DestGrpID></m>", kFalseAnswer, moved, ""},
      {"move_the_root", "movegroup", Via::kXml,
       "<m><SrcGrpID>1</SrcGrpID><DestGrpID>3</DestGrpID></m>", kFalseAnswer, moved, ""},
      {"move_reads_xml_not_the_payload", "movegroup", Via::kPayload,
       "<m><SrcGrpID>4</SrcGrpID><DestGrpID>3</DestGrpID></m>", kFalseAnswer, moved, ""},
      {"delete_group_with_subgroups", "deletegroup", Via::kPayload, "<d><GroupID>3</GroupID></d>",
       kFalseAnswer, moved, ""},
      {"delete_the_root", "deletegroup", Via::kPayload, "<d><GroupID>1</GroupID></d>", kFalseAnswer,
       moved, ""},
      {"delete_first_child_whatever_its_name", "deletegroup", Via::kPayload, "<d><x>4</x></d>",
       kTrueAnswer, base + "3<1 B\n2<3 A2\n5<2 " + odd + "\n", kBackup},
      {"delete_indented_reads_the_blank_as_0", "deletegroup", Via::kPayload,
       "<d>\n  <GroupID>5</GroupID>\n</d>", kFalseAnswer, base + "3<1 B\n2<3 A2\n5<2 " + odd + "\n",
       ""},
      {"not_a_document", "deletegroup", Via::kPayload, "<d>", kFalseAnswer,
       base + "3<1 B\n2<3 A2\n5<2 " + odd + "\n", ""},
      {"no_child", "movegroup", Via::kXml, "<m/>", kFalseAnswer,
       base + "3<1 B\n2<3 A2\n5<2 " + odd + "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.command, c.document, c.via), c.answer);
    EXPECT_EQ(GroupTreeText(), c.tree);
    EXPECT_EQ(TakeOutbox(OutboxForm::kGroup), c.outbox);
  }
}

TEST_F(GroupsTest, SubGroupListEscapesNames) {
  ASSERT_EQ(Send("creategroup", "<g><GroupName>x&lt;&amp;'\"y</GroupName></g>", Via::kPayload),
            Id(2));
  ASSERT_EQ(Send("creategroup", "<g><GroupName>Kid</GroupName><ParentGroupID>2</ParentGroupID></g>",
                 Via::kPayload),
            Id(3));
  SqlText(
      "INSERT INTO policies (policy_id, name) VALUES (7, 'P&\"Q'); "
      "UPDATE console_groups SET policy_id = 7 WHERE group_id = 3;");
  const std::string root =
      "<subgroup id=\"1\" name='All Clients' haschild=\"1\" parentid='0' policyid=\"1\" "
      "policyname=\"Default Policy\" syncstatus=\"0\" />";
  const std::string odd =
      "<subgroup id=\"2\" name='x&lt;&amp;&apos;&quot;y' haschild=\"1\" parentid='1' "
      "policyid=\"1\" policyname=\"Default Policy\" syncstatus=\"0\" />";
  const std::string kid =
      "<subgroup id=\"3\" name='Kid' haschild=\"0\" parentid='2' policyid=\"7\" "
      "policyname=\"P&amp;&quot;Q\" syncstatus=\"0\" />";
  struct Row {
    const char* name;
    std::string document;
    std::string answer;
  } rows[] = {
      {"direct_subgroups", "<s><GroupID>1</GroupID><ShowSubgroup>0</ShowSubgroup></s>",
       kXmlDecl + "<subgroups>" + odd + "</subgroups>"},
      {"group_0_is_the_root", "<s><GroupID>0</GroupID></s>",
       kXmlDecl + "<subgroups>" + root + "</subgroups>"},
      {"whole_tree", "<s><groupid>0</groupid><showsubgroup>257</showsubgroup></s>",
       kXmlDecl + "<subgroups>" + root + odd + kid + "</subgroups>"},
      {"group_without_subgroups", "<s><GroupID>3</GroupID></s>", kFalseAnswer},
      {"unknown_group", "<s><GroupID>40</GroupID></s>", kFalseAnswer},
      {"no_child", "<s/>", kFalseAnswer},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Send("ShowSubGroupsForGroup", row.document, Via::kXml), row.answer);
  }
  // Listing changes nothing and sends nothing.
  EXPECT_EQ(TakeOutbox(OutboxForm::kGroup), kBackup + kBackup);
}

// A stored name may hold what no XML document may (U+FFFE, U+FFFF, written
// by another tool): the listing shows U+FFFD there and stays well-formed.
TEST_F(GroupsTest, NamesWithNonXmlCharactersKeepTheListingWellFormed) {
  ASSERT_EQ(Send("creategroup", "<g><GroupName>n</GroupName></g>", Via::kPayload), Id(2));
  SqlText(
      "UPDATE console_groups SET name = 'a\xEF\xBF\xBE"
      "b\xEF\xBF\xBF"
      "c' WHERE group_id = 2;");
  const std::string answer =
      Send("ShowSubGroupsForGroup", "<s><GroupID>1</GroupID></s>", Via::kXml);
  EXPECT_NE(answer.find("name='a\xEF\xBF\xBD"
                        "b\xEF\xBF\xBD"
                        "c'"),
            std::string::npos)
      << answer;
  XmlReader reader;
  EXPECT_TRUE(reader.SetXML(answer)) << answer;
}

// Documents on which the parser's work grows faster than their size are
// refused at once, well within the request's CPU limit.
TEST_F(GroupsTest, PathologicalDocumentsAreRefusedQuickly) {
  std::ofstream(console_.root() + "config/console.conf", std::ios::app)
      << "cpu_limit_seconds = 2\n";
  std::string attributes = "<g";
  for (int i = 0; i < 100000; ++i) attributes += " a" + std::to_string(i) + "='1'";
  attributes += "><GroupName>n</GroupName></g>";
  struct Row {
    const char* name;
    std::string document;
  } rows[] = {
      {"100000_attributes", attributes},
      {"unterminated_comment", "<g><GroupName>n</GroupName><!--" + std::string(280000, '-')},
      {"hyphens_in_comment",
       "<g><GroupName>n</GroupName><!--" + std::string(280000, '-') + "></g>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Send("creategroup", row.document, Via::kPayload), kFalseAnswer);
  }
  EXPECT_EQ(GroupTreeText(), "1<0 All Clients\n");
}

// A name with a control character would break the report files and the
// listings that show it: creating or renaming to one is refused.
TEST_F(GroupsTest, NamesWithControlCharactersAreRefused) {
  ASSERT_EQ(Send("creategroup", "<g><GroupName>ok</GroupName></g>", Via::kPayload), Id(2));
  struct Row {
    const char* name;
    const char* command;
    std::string document;
  } rows[] = {
      {"create_tab", "creategroup", "<g><GroupName>a&#9;b</GroupName></g>"},
      {"create_line_feed", "creategroup", "<g><GroupName>a&#10;b</GroupName></g>"},
      {"create_delete", "creategroup", "<g><GroupName>a&#x7F;</GroupName></g>"},
      {"rename_carriage_return", "renamegroup",
       "<g><GroupID>2</GroupID><GroupName>&#13;x</GroupName></g>"},
      {"rename_delete", "renamegroup", "<g><GroupID>2</GroupID><GroupName>x&#127;</GroupName></g>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Send(row.command, row.document, Via::kPayload), kFalseAnswer);
  }
  EXPECT_EQ(GroupTreeText(), "1<0 All Clients\n2<1 ok\n");
}

TEST_F(GroupsTest, LongNamesAreCutTo259Characters) {
  const std::string name300(300, 'n');
  ASSERT_EQ(Send("creategroup", "<g><GroupName>" + name300 + "</GroupName></g>", Via::kPayload),
            Id(2));
  EXPECT_EQ(SqlText("SELECT length(name) FROM console_groups WHERE group_id = 2;"), "259\n");
  // A cut never leaves half of a surrogate pair: 258 letters and one
  // astral character make 260 code units, so the pair goes whole.
  const std::string astral = std::string(258, 'a') + "\xF0\x9F\x98\x80";
  ASSERT_EQ(Send("renamegroup", "<g><GroupID>2</GroupID><GroupName>" + astral + "</GroupName></g>",
                 Via::kPayload),
            kTrueAnswer);
  EXPECT_EQ(SqlText("SELECT name FROM console_groups WHERE group_id = 2;"),
            std::string(258, 'a') + "\n");
}

// Two processes change the tree at once, again and again: each pair of
// requests could make a loop (P below Q, Q below P) or two siblings of one
// name; the tree must stay whole and names unique.
TEST_F(GroupsTest, ConcurrentRenameAndMoveKeepTheTreeConsistent) {
  ASSERT_EQ(Send("creategroup", "<g><GroupName>P</GroupName></g>", Via::kPayload), Id(2));
  ASSERT_EQ(Send("creategroup", "<g><GroupName>Q</GroupName></g>", Via::kPayload), Id(3));
  const auto both = [&](const std::string& command, const std::string& first,
                        const std::string& second, Via via) {
    std::string a, b;
    std::thread other([&] { b = Send(command, second, via); });
    a = Send(command, first, via);
    other.join();
    return a + "|" + b;
  };
  const std::string flat = "1<0 All Clients\n2<1 P\n3<1 Q\n";
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const std::string moves =
        both("movegroup", "<m><SrcGrpID>2</SrcGrpID><DestGrpID>3</DestGrpID></m>",
             "<m><SrcGrpID>3</SrcGrpID><DestGrpID>2</DestGrpID></m>", Via::kXml);
    EXPECT_TRUE(moves == kTrueAnswer + "|" + kFalseAnswer ||
                moves == kFalseAnswer + "|" + kTrueAnswer)
        << moves;
    const std::string tree = GroupTreeText();
    EXPECT_TRUE(tree == "1<0 All Clients\n3<1 Q\n2<3 P\n" ||
                tree == "1<0 All Clients\n2<1 P\n3<2 Q\n")
        << tree;
    EXPECT_EQ(SqlText("SELECT count(*) FROM console_groups;"), "3\n");
    // Back to two siblings, then both renamed to one name at once.
    for (const char* id : {"2", "3"})
      Send("movegroup",
           std::string("<m><SrcGrpID>") + id + "</SrcGrpID><DestGrpID>1</DestGrpID></m>",
           Via::kXml);
    ASSERT_EQ(GroupTreeText(), flat);
    const std::string renames =
        both("renamegroup", "<g><GroupID>2</GroupID><GroupName>Same</GroupName></g>",
             "<g><GroupID>3</GroupID><GroupName>Same</GroupName></g>", Via::kPayload);
    EXPECT_TRUE(renames == kTrueAnswer + "|" + kFalseAnswer ||
                renames == kFalseAnswer + "|" + kTrueAnswer)
        << renames;
    EXPECT_EQ(SqlText("SELECT count(*) FROM console_groups WHERE name = 'Same';"), "1\n");
    Send("renamegroup", "<g><GroupID>2</GroupID><GroupName>P</GroupName></g>", Via::kPayload);
    Send("renamegroup", "<g><GroupID>3</GroupID><GroupName>Q</GroupName></g>", Via::kPayload);
    ASSERT_EQ(GroupTreeText(), flat);
  }
}

}  // namespace
}  // namespace testsupport
