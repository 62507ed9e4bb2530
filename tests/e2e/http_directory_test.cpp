// http_directory_test.cpp: the twelve directory commands of fieldkit.cgi as
// deployed (lighttpd through deploy/serve) against a private slapd, each
// answer compared whole: the program's header and exact body.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/url_encode.h"
#include "services/teamrules.h"
#include "tests/support/cgi_console.h"
#include "tests/support/http_server.h"
#include "tests/support/slapd_server.h"

namespace testsupport {
namespace {

const std::string kCorp = SlapdServer::kSuffix;

std::string Ldif() {
  const std::string pw = SlapdServer::kPassword;
  return "dn: " + kCorp +
         "\nobjectClass: dcObject\nobjectClass: organization\ndc: corp\no: Corp\n\n"
         "dn: uid=alice," +
         kCorp +
         "\nobjectClass: inetOrgPerson\nobjectClass: directoryAccount\ncn: alice\nsn: a\n"
         "uid: alice\nsAMAccountName: alice\nuserPassword: " +
         pw +
         "\n\n"
         "dn: ou=A&B," +
         kCorp +
         "\nobjectClass: organizationalUnit\nou: A&B\n\n"
         "dn: ou=Sub,ou=A&B," +
         kCorp +
         "\nobjectClass: organizationalUnit\nou: Sub\n\n"
         "dn: cn=PC1,ou=A&B," +
         kCorp + "\nobjectClass: computer\ncn: PC1\n\n";
}

class HttpDirectoryTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession({"--user", "dora"}));
    ASSERT_TRUE(slapd_.Start(Ldif()));
    // Plain LDAP: lighttpd runs the programs as its own user, who cannot
    // read the test's CA file.
    std::ofstream(console_.root() + "config/console.conf", std::ios::app)
        << "\ndirectory_uri = " << slapd_.Uri()
        << "\ndirectory_tls = none\ndirectory_controllers = dc1.corp.example\n";
    ASSERT_TRUE(server_.Start());
  }

  // The program's answer (header and body) to a POST of the command.
  std::string Payload(const std::string& command, const std::string& document) const {
    return server_
        .PostForm(
            "fieldkit.cgi", "",
            "req=" + command + "&session=" + session_ + "&exml=" + EncryptedParam(document, Key()))
        .ProgramAnswer();
  }
  std::string Plain(const std::string& command, const std::string& document) const {
    return server_
        .PostForm("fieldkit.cgi", "",
                  "req=" + command + "&session=" + session_ + "&xml=" + UrlEncode(document))
        .ProgramAnswer();
  }

  SlapdServer slapd_;
  HttpServer server_{console_};
};

TEST_F(HttpDirectoryTest, TheTwelveCommands) {
  uint16_t group = 0;
  uint32_t error = 0;
  ASSERT_TRUE(CreateGroup(u"Synced", 1, &group, &error));
  const std::string g = std::to_string(group);
  const std::string h = kStandardHeader + kXmlDecl;
  const std::string pw = SlapdServer::kPassword;
  const std::string creds =
      "<r><DomainName>corp.example</DomainName><Username>CORP\\alice"
      "</Username><Password>" +
      pw + "</Password></r>";
  const std::string unit = "LDAP://ou=A&amp;B," + kCorp;
  const std::string listing =
      h + "<containers><container><common_name>A&amp;B</common_name><ads_path>" + unit +
      "</ads_path><Object_type>organizationalUnit</Object_type><childrens>1</childrens>"
      "<parent>corp.example</parent></container><container><common_name>Sub</common_name>"
      "<ads_path>LDAP://ou=Sub,ou=A&amp;B," +
      kCorp +
      "</ads_path><Object_type>"
      "organizationalUnit</Object_type><childrens>0</childrens><parent>A&amp;B</parent>"
      "</container></containers>";
  const std::string sync =
      "<r><DomainName>corp.example</DomainName><ActiveDirectory>CORP"
      "</ActiveDirectory><GroupID>" +
      g +
      "</GroupID><SyncInterval>15"
      "</SyncInterval><ADSPath>LDAP://ou=A&amp;B," +
      kCorp + "</ADSPath><Username>CORP\\alice</Username><Password>" + pw +
      "</Password><IsInstallAuto>1</IsInstallAuto><SelContainer><ADSPath>"
      "LDAP://ou=A&amp;B," +
      kCorp +
      "</ADSPath><CompName>PC1</CompName>"
      "</SelContainer></r>";
  const std::string edit = "<r><DomainName>corp.example</DomainName><GroupID>" + g +
                           "</GroupID><SyncInterval>20</SyncInterval><ADSPath>LDAP://ou=A&amp;B," +
                           kCorp + "</ADSPath><Username>CORP\\alice</Username><Password>" + pw +
                           "</Password><IsInstallAuto>0</IsInstallAuto></r>";
  const std::string guid = SqlRows("SELECT guid FROM console_groups WHERE group_id = " + g)[0][0];
  const std::string policy = SqlRows("SELECT name FROM policies WHERE policy_id = 1")[0][0];
  const std::string t = h + "<Response>TRUE</Response>";

  EXPECT_EQ(Plain("ShowActDirExclusionPage", ""), h + "<Exclusion totalChild='0' />");
  EXPECT_EQ(Plain("SaveActDirExcludeList", "<r><l>1^10.0.0.5;0^A&amp;B</l></r>"), t);
  EXPECT_EQ(Plain("ShowActDirExclusionPage", ""),
            h + "<Exclusion totalChild='2'><ExcludedItem exType='1'>10.0.0.5</ExcludedItem>"
                "<ExcludedItem exType='0'>A&amp;B</ExcludedItem></Exclusion>");
  EXPECT_EQ(Payload("GetAllADC", creds), listing);
  EXPECT_EQ(Payload("GetAllADCFolders", creds), listing);
  EXPECT_EQ(Plain("GetAllDC", ""),
            h + "<domain_controllers><domain_controller><dc_name>dc1.corp.example</dc_name>"
                "<childrens>0</childrens></domain_controller></domain_controllers>");
  EXPECT_EQ(Payload("ValidateUser", creds), h + "<Response>VALID_USER</Response>");
  EXPECT_EQ(Payload("GetADSPath", creds), h + "<Response>LDAP://" + kCorp + "</Response>");
  EXPECT_EQ(Payload("SyncGroup", sync), t);
  EXPECT_EQ(Plain("IsADSSync", "<r><ADSPath>LDAP://ou=A&amp;B," + kCorp + "</ADSPath></r>"), t);
  EXPECT_EQ(Plain("GetSyncGroups", "<r><GroupID>1</GroupID><SyncStatus>0</SyncStatus></r>"),
            h + "<subgroups><subgroup id=\"" + g + "\" guid='" + guid +
                "' name='Synced' haschild=\"1\" policyid=\"1\" policyname=\"" + policy +
                "\" syncstatus=\"1\" username=\"CORP\\alice\" interval=\"15\" adspath=\"" + unit +
                "\" dcname=\"corp.example\" /></subgroups>");
  EXPECT_EQ(Payload("EditSyncGroup", edit), t);
  EXPECT_EQ(Plain("RemoveSync", "<r><GroupID>" + g + "</GroupID></r>"), t);
  EXPECT_EQ(SqlInteger("SELECT COUNT(*) FROM group_sync"), 0);
}

}  // namespace
}  // namespace testsupport
