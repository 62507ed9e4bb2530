// directory_sync_test.cpp: the directory pages of fieldkit.cgi against a
// real slapd on loopback: browsing containers and controllers, checking
// credentials (plain, StartTLS, LDAPS; right, wrong, empty; a closed port),
// names that need escaping in DNs, filters and answers, binding a group with
// its computers (and a failing bind leaving nothing behind), editing and
// removing a binding, the exclusion list, and listings large enough to need
// paging.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/request_document.h"
#include "platform/utf16.h"
#include "services/secret_box.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tests/support/cgi_console.h"
#include "tests/support/slapd_server.h"

namespace testsupport {
namespace {

// An organisational unit, container, computer or account entry.
std::string Unit(const std::string& rdnValue, const std::string& value, const std::string& parent) {
  // The first argument goes into the DN and must already be DN-escaped; the second is the stored
  // ou value, unescaped. The trailing blank line ends the LDIF entry, so the helpers' results can
  // simply be concatenated.
  return "dn: ou=" + rdnValue + "," + parent + "\nobjectClass: organizationalUnit\nou: " + value +
         "\n\n";
}
// The same name is both the cn attribute and the DN's RDN, so it is only used with names that need
// no DN escaping.
std::string Computer(const std::string& name, const std::string& parent) {
  return "dn: cn=" + name + "," + parent + "\nobjectClass: computer\ncn: " + name + "\n\n";
}
std::string Account(const std::string& uid, const std::string& account, const std::string& parent) {
  return "dn: uid=" + uid + "," + parent +
         "\nobjectClass: inetOrgPerson\nobjectClass: directoryAccount\ncn: " + uid +
         "\nsn: " + uid + "\nuid: " + uid + "\nsAMAccountName: " + account +
         "\nuserPrincipalName: " + account +
         "@corp.example\nuserPassword: " + SlapdServer::kPassword + "\n\n";
}

// Both trees are loaded into the one slapd, each under its own suffix; see Start in
// SetUpTestSuite.
const std::string kCorp = SlapdServer::kSuffix;
const std::string kBig = SlapdServer::kBigSuffix;
// A unit whose name holds every character that DNs, filters and answers
// escape, and two that are not ASCII.
const std::string kOddName = "R,D + (x) *\\ <\xC3\x9Cn\xC3\xAF>";
// kOddName with DN escaping: a backslash goes before the comma, plus sign, backslash and the angle
// brackets. The parentheses and star are left as they are.
const std::string kOddRdn = "R\\,D \\+ (x) *\\\\ \\<\xC3\x9Cn\xC3\xAF\\>";

// Each entry follows its parent in the text: the root, Staff with alice and bstar, Sales with
// East, PC1 and PC2, the Computers container, and the odd unit.
std::string CorpLdif() {
  const std::string staff = "ou=Staff," + kCorp, sales = "ou=Sales," + kCorp;
  return "dn: " + kCorp +
         "\nobjectClass: dcObject\nobjectClass: organization\ndc: corp\no: Corp\n\n" +
         Unit("Staff", "Staff", kCorp) + Account("alice", "alice", staff) +
         Account("bstar", "b*b", staff) + Unit("Sales", "Sales", kCorp) +
         Unit("East", "East", sales) + Computer("PC1", sales) + Computer("PC2", sales) +
         "dn: cn=Computers," + kCorp + "\nobjectClass: container\ncn: Computers\n\n" +
         Unit(kOddRdn, kOddName, kCorp);
}

// 100 units of 99 sub-units each (10,000 containers) and a farm of 50,000
// computers.
std::string BigLdif() {
  std::string ldif =
      "dn: " + kBig + "\nobjectClass: dcObject\nobjectClass: organization\ndc: big\no: Big\n\n";
  // alice sits directly under the big suffix, so LargeDirectoriesArePaged can bind with the DN
  // uid=alice plus that suffix.
  ldif += "dn: uid=alice," + kBig +
          "\nobjectClass: inetOrgPerson\ncn: alice\nsn: a\nuid: alice\nuserPassword: " +
          std::string(SlapdServer::kPassword) + "\n\n";
  const std::string tree = "ou=Tree," + kBig;
  ldif += Unit("Tree", "Tree", kBig);
  // Counting from 1000 keeps every name five characters long. The result is T1000..T1099, each
  // holding S1000..S1098, which gives 100 + 9,900 units.
  for (int i = 0; i < 100; ++i) {
    const std::string top = "T" + std::to_string(1000 + i);
    ldif += Unit(top, top, tree);
    for (int j = 0; j < 99; ++j) {
      const std::string sub = "S" + std::to_string(1000 + j);
      ldif += Unit(sub, sub, "ou=" + top + "," + tree);
    }
  }
  // Five levels of long names: the fifth one's path is too long for the
  // pages' 1024 characters, so it is left out of the listings rather than
  // cut into the path of another container.
  std::string parent = "ou=Long," + kBig;
  ldif += Unit("Long", "Long", kBig);
  for (const char c : {'a', 'b', 'c', 'd', 'e'}) {
    const std::string name(240, c);
    ldif += Unit(name, name, parent);
    parent = "ou=" + name + "," + parent;
  }
  const std::string farm = "ou=Farm," + kBig;
  ldif += Unit("Farm", "Farm", kBig);
  // The names run from F100000 to F149999, all the same length. F149999 is the one selected in the
  // farm sync.
  for (int i = 0; i < 50000; ++i) ldif += Computer("F" + std::to_string(100000 + i), farm);
  return ldif;
}

// The slapd is shared by every test in the suite. Each test gets the console's fresh state from
// CgiConsoleTest plus its own session.
class DirectorySyncTest : public CgiConsoleTest {
 protected:
  // Runs once before the suite; both LDIF trees are loaded at start.
  static void SetUpTestSuite() {
    slapd_ = new SlapdServer;
    ASSERT_TRUE(slapd_->Start(CorpLdif(), BigLdif()));
  }
  static void TearDownTestSuite() {
    delete slapd_;
    slapd_ = nullptr;
  }

  // The session belongs to carol, which is why carol appears in the outbox lines and event
  // messages. The secret key file lets secretbox::Open read the passwords the CGI stores.
  void SetUp() override {
    CgiConsoleTest::SetUp();
    ASSERT_NE(slapd_, nullptr);
    session_ = std::to_string(console_.NewSession({"--user", "carol"}));
    Configure(slapd_->Uri(), "starttls", slapd_->CaFile());
    secretbox::UseKeyFile(console_.root() + "config/secret.key");
  }
  void TearDown() override { secretbox::UseKeyFile(""); }

  // The console's directory settings.
  void Configure(const std::string& uri, const std::string& tls, const std::string& ca) const {
    // Each call opens the file in append mode and adds another block. Tests that reconfigure
    // mid-test, such as switching to LDAPS or a closed port, rely on the later lines taking
    // effect.
    std::ofstream conf(console_.root() + "config/console.conf", std::ios::app);
    conf << "\ndirectory_uri = " << uri << "\ndirectory_tls = " << tls
         << "\ndirectory_ca_file = " << ca << "\ndirectory_timeout = 5\n";
  }

  // A fieldkit.cgi command; the body after the standard header.
  std::string Field(const std::string& command, const std::string& document,
                    Via via = Via::kPayload) const {
    // Every command is posted to fieldkit.cgi, by default as the request payload. The exit code is
    // checked here, and only the body after the standard header is returned for comparison.
    CgiRequest request(command, document);
    request.program = "fieldkit.cgi";
    request.via = via;
    request.method = Method::kPost;
    const CgiAnswer answer = Run(request);
    EXPECT_EQ(answer.exitCode, 0) << answer.err;
    return answer.BodyAfter(kStandardHeader);
  }

  static std::string Credentials(const std::string& domain, const std::string& user,
                                 const std::string& password) {
    // The values are inserted into the XML unescaped, so callers escape anything markup-like
    // themselves, as ValidateUserAnswers does with '<'.
    return "<r><DomainName>" + domain + "</DomainName><Username>" + user + "</Username><Password>" +
           password + "</Password></r>";
  }

  // The server events' messages, a line each; the log is emptied.
  std::string EventMessages() const {
    // Deleting the rows after reading means each call returns only the events raised since the
    // previous call.
    std::string messages;
    for (const auto& e : Events()) messages += e["message"].get<std::string>() + "\n";
    SqlRows("DELETE FROM server_events;");
    return messages;
  }

  static SlapdServer* slapd_;
};

SlapdServer* DirectorySyncTest::slapd_ = nullptr;

const std::string kPassword = SlapdServer::kPassword;

// The element and field names, including childrens and Object_type, are spelled as the page's
// answer spells them.
std::string Container(const std::string& name, const std::string& path, const std::string& type,
                      int children, const std::string& parent) {
  return "<container><common_name>" + name + "</common_name><ads_path>" + path +
         "</ads_path><Object_type>" + type + "</Object_type><childrens>" +
         std::to_string(children) + "</childrens><parent>" + parent + "</parent></container>";
}

// Plain containers such as Computers come before the units. The units are in pre-order by name:
// the odd unit starting with R, then Sales, then its East, then Staff.
TEST_F(DirectorySyncTest, ContainerListsInPreOrder) {
  // In the answer's text only the angle brackets are escaped; the comma, plus sign, star and
  // backslash appear as they are.
  const std::string odd = "R,D + (x) *\\ &lt;\xC3\x9Cn\xC3\xAF&gt;";
  // The path as the directory spells the DN.
  const std::string oddPath = "LDAP://ou=R\\2CD \\2B (x) *\\5C \\3C\xC3\x9Cn\xC3\xAF\\3E," + kCorp;
  // A top-level entry's parent is the domain name given, while East's parent is just its parent's
  // name, Sales.
  const std::string units =
      Container(odd, oddPath, "organizationalUnit", 0, "corp.example") +
      Container("Sales", "LDAP://ou=Sales," + kCorp, "organizationalUnit", 1, "corp.example") +
      Container("East", "LDAP://ou=East,ou=Sales," + kCorp, "organizationalUnit", 0, "Sales") +
      Container("Staff", "LDAP://ou=Staff," + kCorp, "organizationalUnit", 0, "corp.example");
  const std::string computers =
      Container("Computers", "LDAP://cn=Computers," + kCorp, "container", 0, "corp.example");
  const std::string alice = Credentials("corp.example", "CORP\\alice", kPassword);
  EXPECT_EQ(Field("GetAllADC", alice),
            kXmlDecl + "<containers>" + computers + units + "</containers>");
  // The folders listing is the same as GetAllADC without the plain container class.
  EXPECT_EQ(Field("GetAllADCFolders", alice), kXmlDecl + "<containers>" + units + "</containers>");
  // Below a path, by a DN as user name, over LDAPS.
  Configure(slapd_->TlsUri(), "none", slapd_->CaFile());
  // When the domain is given as an LDAP path, the listing holds only what is below it, and
  // top-level entries name that path as their parent.
  EXPECT_EQ(Field("GetAllADC", Credentials("LDAP://ou=Sales," + kCorp,
                                           "uid=alice,ou=Staff," + kCorp, kPassword)),
            kXmlDecl + "<containers>" +
                Container("East", "LDAP://ou=East,ou=Sales," + kCorp, "organizationalUnit", 0,
                          "LDAP://ou=Sales," + kCorp) +
                "</containers>");
  // Refused credentials, a plain xml instead of the payload, a field too long.
  const std::string empty = kXmlDecl + "<containers></containers>";
  // Each refusal below answers with an empty list, not an error or a failed exit.
  EXPECT_EQ(Field("GetAllADC", Credentials("corp.example", "alice", "wrong")), empty);
  // Via::kXml sends the same document as plain xml instead of the request payload.
  EXPECT_EQ(Field("GetAllADC", alice, Via::kXml), empty);
  EXPECT_EQ(Field("GetAllADC", Credentials(std::string(260, 'd'), "alice", kPassword)), empty);
}

// A container listing as (parent/name, children) rows, the top level's
// parent named `topName`, and as the group import's pre-order listing below
// a top container standing for the receiving group.
struct Listing {
  // Sorted, so that comparing with GroupPairs does not depend on order.
  std::vector<std::string> pairs;  // "parent/name", sorted
  // The entries carry no parent, so the nesting the importer rebuilds can come only from their
  // order and the Childrens counts.
  std::string import;
};

// Only &, < and > are escaped, because the names go into element text, never into attributes.
std::string EscapeXml(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

Listing ReadListing(const std::string& answer, const std::string& domain,
                    const std::string& topName) {
  Listing listing;
  pagekit::RequestDocument document;
  // The XML declaration is skipped; RequestDocument is given the text from the root element on.
  EXPECT_TRUE(document.Open(answer.substr(answer.find("?>") + 2), pagekit::ChildNodes::kElements));
  std::string entries;
  // Counts the top-level containers, which become the synthetic top entry's Childrens. For
  // corp.example this is 4: Computers, the odd unit, Sales and Staff.
  int top = 0;
  document.ForEachChild(pagekit::ChildNodes::kElements, [&](const char*, xmlNodePtr container) {
    std::string name, parent, children;
    pagekit::RequestDocument::ForEachChildOf(container, pagekit::ChildNodes::kElements,
                                             [&](const char* field, xmlNodePtr node) {
                                               if (pagekit::NameIs(field, "common_name"))
                                                 name = pagekit::NodeText(node);
                                               if (pagekit::NameIs(field, "parent"))
                                                 parent = pagekit::NodeText(node);
                                               if (pagekit::NameIs(field, "childrens"))
                                                 children = pagekit::NodeText(node);
                                             });
    // Top-level containers name the domain as their parent. Renaming that parent to topName makes
    // their rows match groups that hang under the receiving group, e.g. "All Clients/Sales".
    if (parent == domain) {
      parent = topName;
      ++top;
    }
    listing.pairs.push_back(parent + "/" + name);
    entries += "<c><CommonName>" + EscapeXml(name) + "</CommonName><Childrens>" + children +
               "</Childrens></c>";
  });
  std::sort(listing.pairs.begin(), listing.pairs.end());
  // GroupID 1 is the receiving group, All Clients in GroupTreeText.
  listing.import = "<r><GroupID>1</GroupID><Containers><c><CommonName>top</CommonName><Childrens>" +
                   std::to_string(top) + "</Childrens></c>" + entries + "</Containers></r>";
  return listing;
}

// The group tree as sorted "parent/name" rows, the root group left out.
std::vector<std::string> GroupPairs() {
  // GroupTree(0) gives every group. The id-to-name map turns each parent id into a name, and rows
  // whose parent is 0 (the root) are skipped.
  const std::vector<GroupRow> rows = GroupTree(0);
  std::map<uint16_t, std::string> names;
  for (const GroupRow& row : rows) names[row.id] = row.name;
  std::vector<std::string> pairs;
  for (const GroupRow& row : rows)
    if (row.parent != 0) pairs.push_back(names[row.parent] + "/" + row.name);
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

TEST_F(DirectorySyncTest, ContainerListImportsAsTheSameTree) {
  const Listing listing =
      ReadListing(Field("GetAllADC", Credentials("corp.example", "alice@corp.example", kPassword)),
                  "corp.example", "All Clients");
  // The listing is posted back with Post, not Field, so the import goes through the other
  // program's request path.
  EXPECT_EQ(Post("ImportActDirectories", listing.import).body, kTrueAnswer);
  // Each line is id<parent id followed by the name. The ids follow the pre-order of the listing,
  // with 1 the existing All Clients.
  EXPECT_EQ(GroupTreeText(),
            "1<0 All Clients\n2<1 Computers\n3<1 R,D + (x) *\\ <\xC3\x9Cn\xC3\xAF>\n"
            "4<1 Sales\n5<4 East\n6<1 Staff\n");
  EXPECT_EQ(GroupPairs(), listing.pairs);
}

TEST_F(DirectorySyncTest, ValidateUserAnswers) {
  struct Case {
    const char* what;
    std::string uri, tls, user, password, answer;
  };
  // A loopback port with nothing listening, so the connection fails rather than being refused by
  // the directory.
  const std::string closed = "ldap://127.0.0.1:" + std::to_string(FreeLoopbackPort());
  // Any file that is not the server's CA certificate will do; the LDAPS certificate then cannot be
  // verified.
  const std::string wrongCa = SourcePath("CMakeLists.txt");
  // The ldaps case keeps tls set to starttls and still succeeds over the TLS URI. The
  // untrusted_certificate case sets tls to none and still fails on the certificate, so an ldaps
  // URI is verified whatever directory_tls says.
  const Case kCases[] = {
      {"right", slapd_->Uri(), "starttls", "CORP\\alice", kPassword, "VALID_USER"},
      {"upn", slapd_->Uri(), "starttls", "alice@corp.example", kPassword, "VALID_USER"},
      {"bare_name", slapd_->Uri(), "starttls", "alice", kPassword, "VALID_USER"},
      {"ldaps", slapd_->TlsUri(), "starttls", "CORP\\alice", kPassword, "VALID_USER"},
      {"plain", slapd_->Uri(), "none", "CORP\\alice", kPassword, "VALID_USER"},
      {"wrong", slapd_->Uri(), "starttls", "CORP\\alice", "Pa55", "INVALID_CREDENTIALS"},
      {"empty", slapd_->Uri(), "starttls", "CORP\\alice", "", "INVALID_CREDENTIALS"},
      {"unknown", slapd_->Uri(), "starttls", "CORP\\nobody", kPassword, "INVALID_CREDENTIALS"},
      // The account b*b is not found by a wildcard, nor by a filter pried open.
      {"wildcard", slapd_->Uri(), "starttls", "CORP\\b*", kPassword, "INVALID_CREDENTIALS"},
      {"filter", slapd_->Uri(), "starttls", "CORP\\*)(uid=bstar", kPassword, "INVALID_CREDENTIALS"},
      {"starred", slapd_->Uri(), "starttls", "CORP\\b*b", kPassword, "VALID_USER"},
      {"closed_port", closed, "starttls", "CORP\\alice", kPassword, "CONNECTION_FAILED"},
      {"untrusted_certificate", slapd_->TlsUri(), "none", "CORP\\alice", kPassword,
       "CONNECTION_FAILED"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Configure appends, so each case's settings take over from the previous case's.
    Configure(c.uri, c.tls,
              std::string(c.what) == "untrusted_certificate" ? wrongCa : slapd_->CaFile());
    std::string user = c.user;
    // Any '<' in a user name is escaped before it goes into the XML document; the loop advances
    // past each replacement.
    for (size_t at = 0; (at = user.find('<', at)) != std::string::npos;)
      user.replace(at, 1, "&lt;");
    EXPECT_EQ(Field("ValidateUser", Credentials("corp.example", user, c.password)),
              kXmlDecl + "<Response>" + c.answer + "</Response>");
  }
  // Too long a part of the user name is refused, not cut.
  EXPECT_EQ(Field("ValidateUser",
                  Credentials("corp.example", "CORP\\" + std::string(100, 'a'), kPassword)),
            kFalseAnswer);
}

TEST_F(DirectorySyncTest, PathsAndControllers) {
  const std::string alice = Credentials("corp.example", "CORP\\alice", kPassword);
  // The domain's path comes back as an LDAP URL of its DN, built from dc parts.
  EXPECT_EQ(Field("GetADSPath", alice),
            kXmlDecl + "<Response>LDAP://dc=corp,dc=example</Response>");
  // An unknown domain and a domain name of 264 characters both answer FALSE, not an empty
  // response.
  EXPECT_EQ(Field("GetADSPath", Credentials("nowhere.example", "CORP\\alice", kPassword)),
            kFalseAnswer);
  EXPECT_EQ(Field("GetADSPath",
                  Credentials(std::string(256, 'x') + ".example", "CORP\\alice", kPassword)),
            kFalseAnswer);
  const std::string controllers = "<domain_controllers>";
  // The controllers come from the console's settings, not from the directory. The answer escapes &
  // and the angle brackets in each name and reports 0 children for each.
  std::ofstream(console_.root() + "config/console.conf", std::ios::app)
      << "\ndirectory_controllers = dc1.corp.example, dc<2>&.corp.example\n";
  EXPECT_EQ(Field("GetAllDC", ""),
            kXmlDecl +
                "<domain_controllers><domain_controller><dc_name>dc1.corp.example</dc_name>"
                "<childrens>0</childrens></domain_controller><domain_controller><dc_name>"
                "dc&lt;2&gt;&amp;.corp.example</dc_name><childrens>0</childrens>"
                "</domain_controller></domain_controllers>");
}

// Builds the SyncGroup document: domain, the CORP directory, the group, a 30-minute interval, the
// bound path, alice's credentials, automatic install, then any chosen containers.
std::string SyncDocument(int group, const std::string& path, const std::string& password,
                         const std::string& containers) {
  return "<r><DomainName>corp.example</DomainName><ActiveDirectory>CORP</"
         "ActiveDirectory><GroupID>" +
         std::to_string(group) + "</GroupID><SyncInterval>30</SyncInterval><ADSPath>" + path +
         "</ADSPath><Username>CORP\\alice</Username><Password>" + password +
         "</Password><IsInstallAuto>1</IsInstallAuto>" + containers + "</r>";
}

TEST_F(DirectorySyncTest, SyncEditAndRemoveABinding) {
  uint16_t group = 0;
  uint32_t error = 0;
  // The group name holds XML-special characters, which checks escaping in the tree, the events and
  // the GetSyncGroups answer.
  ASSERT_TRUE(CreateGroup(u"Directory <&>", 1, &group, &error));
  const std::string sales = "LDAP://ou=Sales," + kCorp;
  // PC2 exists under Sales; GONE does not, yet it is still kept as a selected name.
  const std::string chosen =
      "<SelContainer><CN>Sales</CN><ADSPath>" + sales +
      "</ADSPath><CompName>PC2</CompName><CompName>GONE</CompName></SelContainer>";
  // Empties the outbox, so TakeOutbox below sees only what the sync sent.
  ClearOutbox();
  EXPECT_EQ(Field("SyncGroup", SyncDocument(group, sales, kPassword, chosen)), kTrueAnswer);
  // The bound path's sub-units become sub-groups of the bound group (East here), while its
  // computers do not.
  EXPECT_EQ(GroupTreeText(), "1<0 All Clients\n2<1 Directory <&>\n3<2 East\n");
  EXPECT_EQ(
      SqlText("SELECT common_name, ads_path, selected FROM sync_computers ORDER BY common_name"),
      "GONE||1\nPC1|LDAP://cn=PC1," + sales.substr(7) + "|0\nPC2|LDAP://cn=PC2," + sales.substr(7) +
          "|1\n");
  // A successful secretbox::Open with the test's key shows the stored value is sealed, not the
  // plain password.
  const std::string stored = SqlRows("SELECT password FROM group_sync")[0][0];
  std::string opened;
  EXPECT_TRUE(secretbox::Open(stored, opened)) << "the password is stored sealed";
  EXPECT_EQ(opened, kPassword);
  EXPECT_EQ(TakeOutbox(OutboxForm::kGroup), "autobackup 0 1 carol\ndirectory-sync 0 1 carol\n");
  EXPECT_EQ(EventMessages(),
            "Group Directory <&> was set to synchronise with directory CORP by carol.\n");

  // Sent as plain xml; TRUE because the path is now bound.
  EXPECT_EQ(Field("IsADSSync",
                  "<r><DomainName>corp.example</DomainName><ADSPath>" + sales + "</ADSPath></r>",
                  Via::kXml),
            kTrueAnswer);
  // A bound sub-group with its binding, an unbound one as the page asks
  // (SyncStatus 1 or 2 give 2, anything else 0), names escaped.
  uint16_t plain = 0;
  ASSERT_TRUE(CreateGroup(u"Plain", 1, &plain, &error));
  // Policy 1's name, expected in both subgroup elements.
  const std::string policy = SqlRows("SELECT name FROM policies WHERE policy_id = 1")[0][0];
  // Group 2 is the bound group, the first created after All Clients. Its name is escaped in the
  // single-quoted attribute, and its haschild is 1 because of East.
  const auto subgroups = [&](const std::string& unboundStatus) {
    return kXmlDecl + "<subgroups><subgroup id=\"2\" guid='" +
           SqlRows("SELECT guid FROM console_groups WHERE group_id = 2")[0][0] +
           "' name='Directory &lt;&amp;&gt;' haschild=\"1\" policyid=\"1\" policyname=\"" + policy +
           "\" syncstatus=\"1\" username=\"CORP\\alice\" interval=\"30\" adspath=\"" + sales +
           "\" dcname=\"corp.example\" /><subgroup id=\"" + std::to_string(plain) + "\" guid='" +
           SqlRows("SELECT guid FROM console_groups WHERE name = 'Plain'")[0][0] +
           "' name='Plain' haschild=\"0\" policyid=\"1\" policyname=\"" + policy +
           "\" syncstatus=\"" + unboundStatus +
           "\" username=\"\" interval=\"0\" adspath=\"\" dcname=\"\" /></subgroups>";
  };
  for (const auto& [requested, shown] : std::vector<std::pair<std::string, std::string>>{
           {"2", "2"}, {"1", "2"}, {"0", "0"}, {"3", "0"}}) {
    SCOPED_TRACE(requested);
    EXPECT_EQ(
        Field("GetSyncGroups",
              "<r><GroupID>1</GroupID><SyncStatus>" + requested + "</SyncStatus></r>", Via::kXml),
        subgroups(shown));
  }
  // 65537 does not fit the 16-bit group ids, and the answer is an empty list.
  EXPECT_EQ(Field("GetSyncGroups", "<r><GroupID>65537</GroupID></r>", Via::kXml),
            kXmlDecl + "<subgroups></subgroups>");

  // An edit stores the user name as user@domain ("@name" without a domain).
  for (const auto& [user, stored] : std::vector<std::pair<std::string, std::string>>{
           {"CORP\\alice", "alice@CORP"}, {"alice", "@alice"}}) {
    SCOPED_TRACE(user);
    const std::string edit =
        "<r><DomainName>corp.example</DomainName><GroupID>" + std::to_string(group) +
        "</GroupID><SyncInterval>60</SyncInterval><ADSPath>" + sales + "</ADSPath><Username>" +
        user + "</Username><Password>new</Password><IsInstallAuto>0</IsInstallAuto></r>";
    // Each edit replaces the interval, install flag and user name in the single group_sync row.
    EXPECT_EQ(Field("EditSyncGroup", edit), kTrueAnswer);
    EXPECT_EQ(SqlText("SELECT user_name, sync_interval, install_auto FROM group_sync"),
              stored + "|60|0\n");
    // Each edit sends one directory-sync message and no autobackup.
    EXPECT_EQ(TakeOutbox(OutboxForm::kGroup), "directory-sync 0 2 carol\n");
  }

  // Removal is by group id, sent in <g> as plain xml.
  EXPECT_EQ(Field("RemoveSync", "<r><g>" + std::to_string(group) + "</g></r>", Via::kXml),
            kTrueAnswer);
  EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM group_sync"), 0);
  EXPECT_EQ(TakeOutbox(OutboxForm::kGroup), "directory-sync 0 3 carol\n");
  EXPECT_EQ(EventMessages(),
            "Directory synchronisation of group Directory <&> was removed by carol.\n");
  // 70002 is beyond the 16-bit range of group ids, so RemoveSync answers FALSE.
  EXPECT_EQ(Field("RemoveSync", "<r><g>70002</g></r>", Via::kXml), kFalseAnswer);
  // With the binding removed the path is no longer bound, even with no DomainName given.
  EXPECT_EQ(Field("IsADSSync", "<r><ADSPath>" + sales + "</ADSPath></r>", Via::kXml), kFalseAnswer);
}

TEST_F(DirectorySyncTest, AFailedSyncLeavesNothingBehind) {
  uint16_t group = 0;
  uint32_t error = 0;
  ASSERT_TRUE(CreateGroup(u"G", 1, &group, &error));
  const std::string corp = "LDAP://" + kCorp;
  struct Case {
    const char* what;
    std::string document;
  };
  // Each case must answer FALSE and leave the tree, the sync tables and the outbox as they were.
  // The group id case adds 70000, past the 16-bit range.
  const Case kCases[] = {
      // The containers are read, then a chosen container does not exist.
      {"missing_container", SyncDocument(group, corp, kPassword,
                                         "<SelContainer><ADSPath>LDAP://ou=Gone," + kCorp +
                                             "</ADSPath></SelContainer>")},
      {"wrong_password", SyncDocument(group, corp, "nope", "")},
      {"empty_container", SyncDocument(group, corp, kPassword, "<SelContainer/>")},
      {"password_too_long", SyncDocument(group, corp, std::string(128, 'p'), "")},
      {"path_too_long", SyncDocument(group, corp + std::string(1024, 'p'), kPassword, "")},
      {"group_id_too_large", SyncDocument(70000 + group, corp, kPassword, "")},
  };
  // OutboxText below only reads the outbox, so the empty check holds for each case in turn.
  ClearOutbox();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Field("SyncGroup", c.document), kFalseAnswer);
    EXPECT_EQ(GroupTreeText(), "1<0 All Clients\n2<1 G\n");
    EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM group_sync"), 0);
    EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM sync_computers"), 0);
    EXPECT_EQ(OutboxText(OutboxForm::kGroup), "");
  }
  // The agents cannot be told (the agent server is stopped): the answer is
  // FALSE, so nothing of the sync may stay either.
  ASSERT_EQ(console_.Consolectl({"agent-server", "stop"}).exitCode, 0);
  EXPECT_EQ(Field("SyncGroup", SyncDocument(group, "LDAP://ou=Sales," + kCorp, kPassword, "")),
            kFalseAnswer);
  EXPECT_EQ(GroupTreeText(), "1<0 All Clients\n2<1 G\n");
  EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM group_sync"), 0);
  ASSERT_EQ(console_.Consolectl({"agent-server", "start"}).exitCode, 0);

  // The domain itself chosen: its path is looked up before binding.
  EXPECT_EQ(Field("SyncGroup", SyncDocument(group, "corp.example", kPassword, "")), kTrueAnswer);
  EXPECT_EQ(SqlText("SELECT ads_path FROM group_sync"), "LDAP://dc=corp,dc=example\n");
}

// The group's former computer selection cannot be cleared (a trigger gives
// the new binding a stale selection and refuses its removal): the sync fails
// whole rather than add the new selection to the old one.
TEST_F(DirectorySyncTest, SelectionThatCannotBeClearedFailsTheSync) {
  // The triggers below use SQLite syntax, and RAISE(ABORT) is what makes the delete fail.
  if (console_.OnPostgres()) GTEST_SKIP() << "the refusal is an SQLite trigger";
  uint16_t group = 0;
  uint32_t error = 0;
  ASSERT_TRUE(CreateGroup(u"G", 1, &group, &error));
  std::string why;
  // The first trigger gives each new binding a selected STALE row. The second makes any delete
  // from sync_computers fail, so that row cannot be cleared.
  ASSERT_TRUE(store::Exec(
      store::Db(),
      "CREATE TRIGGER stale_selection AFTER INSERT ON group_sync BEGIN"
      " INSERT INTO sync_computers (group_id, common_name, ads_path, selected, added_at)"
      " VALUES (NEW.group_id, 'STALE', '', 1, 0); END;"
      "CREATE TRIGGER keep_selection BEFORE DELETE ON sync_computers BEGIN"
      " SELECT RAISE(ABORT, 'selection kept'); END;",
      &why))
      << why;
  ClearOutbox();
  const std::string sales = "LDAP://ou=Sales," + kCorp;
  EXPECT_EQ(
      Field("SyncGroup", SyncDocument(group, sales, kPassword,
                                      "<SelContainer><CN>Sales</CN><ADSPath>" + sales +
                                          "</ADSPath><CompName>PC2</CompName></SelContainer>")),
      kFalseAnswer);
  EXPECT_EQ(GroupTreeText(), "1<0 All Clients\n2<1 G\n");
  EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM group_sync"), 0);
  EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM sync_computers"), 0);
  EXPECT_EQ(OutboxText(OutboxForm::kGroup), "");
}

TEST_F(DirectorySyncTest, ExclusionList) {
  EXPECT_EQ(Field("ShowActDirExclusionPage", ""), kXmlDecl + "<Exclusion totalChild='0' />");
  // Entries are type^value, each ending in ';'. Type 1 is an address, 2 a dash-separated range and
  // 0 a name. The &lt;/&gt; are the XML document's escaping of the name's brackets.
  const std::string list = "1^10.0.0.5;2^10.0.0.1-10.0.0.9;0^PC &lt;x&gt; '\xC3\xA9';";
  EXPECT_EQ(Field("SaveActDirExcludeList", "<r><l>" + list + "</l></r>", Via::kXml), kTrueAnswer);
  // The answer escapes the name's apostrophes as &apos;, and totalChild counts the three entries.
  const std::string page =
      kXmlDecl +
      "<Exclusion totalChild='3'><ExcludedItem exType='1'>10.0.0.5</ExcludedItem>"
      "<ExcludedItem exType='2'>10.0.0.1-10.0.0.9</ExcludedItem>"
      "<ExcludedItem exType='0'>PC &lt;x&gt; &apos;\xC3\xA9&apos;</ExcludedItem></Exclusion>";
  EXPECT_EQ(Field("ShowActDirExclusionPage", ""), page);
  // The refused entries are: a missing type, type 3, a range without a dash, a range without a
  // start, an empty address, a range end of 16 digits, and a name of 260 characters.
  for (const std::string& bad : std::vector<std::string>{"^x", "3^x", "2^10.0.0.1", "2^-10.0.0.9",
                                                         "1^", "2^10.0.0.1-" + std::string(16, '9'),
                                                         "0^" + std::string(260, 'n')}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Field("SaveActDirExcludeList", "<r><l>" + bad + "</l></r>", Via::kXml), kFalseAnswer);
  }
  // A refused list changes nothing.
  EXPECT_EQ(Field("ShowActDirExclusionPage", ""), page);
}

TEST_F(DirectorySyncTest, LargeDirectoriesArePaged) {
  // A plain connection with no CA file, since only paging is under test.
  Configure(slapd_->Uri(), "none", "");
  const std::string listing =
      Field("GetAllADC", Credentials("big.example", "uid=alice," + kBig, kPassword));
  size_t count = 0;
  // Counts each <container> element; ++at moves past the match before searching again.
  for (size_t at = 0; (at = listing.find("<container>", at)) != std::string::npos; ++at) ++count;
  // Tree, its 100 units and their 9,900, Farm, Long and four of its five.
  EXPECT_EQ(count, 10007u);
  // None of the 'e' level's name appears, so that container is dropped, not shortened.
  EXPECT_EQ(listing.find(std::string(60, 'e')), std::string::npos);
  std::string longest = "ou=Long," + kBig;
  for (const char c : {'a', 'b', 'c', 'd'}) longest = "ou=" + std::string(240, c) + "," + longest;
  EXPECT_NE(listing.find("<ads_path>LDAP://" + longest + "</ads_path>"), std::string::npos);
  // S1098 under T1099 is last in the pre-order by name (Farm, Long, Tree), so the listing reaches
  // the final page and ends with it.
  EXPECT_NE(listing.find(Container("S1098", "LDAP://ou=S1098,ou=T1099,ou=Tree," + kBig,
                                   "organizationalUnit", 0, "T1099") +
                         "</containers>"),
            std::string::npos);

  // The same tree once more through the group import, at this size.
  const Listing imported = ReadListing(listing, "big.example", "All Clients");
  EXPECT_EQ(Post("ImportActDirectories", imported.import).body, kTrueAnswer);
  EXPECT_EQ(GroupPairs(), imported.pairs);

  uint16_t group = 0;
  uint32_t error = 0;
  ASSERT_TRUE(CreateGroup(u"Farm2", 1, &group, &error));
  const std::string farm = "LDAP://ou=Farm," + kBig;
  // No SyncInterval or ActiveDirectory is given here, and the sync still succeeds.
  const std::string document = "<r><DomainName>big.example</DomainName><GroupID>" +
                               std::to_string(group) + "</GroupID><ADSPath>" + farm +
                               "</ADSPath><Username>uid=alice," + kBig + "</Username><Password>" +
                               kPassword + "</Password><SelContainer><ADSPath>" + farm +
                               "</ADSPath><CompName>F149999</CompName></SelContainer></r>";
  EXPECT_EQ(Field("SyncGroup", document), kTrueAnswer);
  // All 50,000 farm computers are recorded, one of them (F149999) selected.
  EXPECT_EQ(SqlText("SELECT COUNT(*), SUM(selected) FROM sync_computers"), "50000|1\n");
}

}  // namespace
}  // namespace testsupport
