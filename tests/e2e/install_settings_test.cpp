// install_settings_test.cpp: the client installation settings page of
// fieldkit.cgi: showing and saving the download bandwidth limit, the agent
// configuration file and upgrade manifest it rewrites (their whole bytes,
// and read back by Python's configparser, zlib and hashlib as independent
// checks), the agent server's notification, and the requests it refuses
// without storing, writing or notifying anything.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "services/consoleprefs.h"
#include "services/secret_box.h"
#include "services/store/store.h"
#include "services/teamrules.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kTrue = kDecl + "<Response>TRUE</Response>";
const std::string kFalse = kDecl + "<Response>FALSE</Response>";

std::string Settings(const std::string& flag, const std::string& value,
                     const std::string& autoFlag) {
  return kDecl + "<Settings><chkMngBandWidthVal>" + flag + "</chkMngBandWidthVal><BandWidthVal>" +
         value + "</BandWidthVal><IsInstClientAuto>" + autoFlag + "</IsInstClientAuto></Settings>";
}

std::string Save(const std::string& flag, const std::string& value) {
  return "<Bandwidth><chkMngBandWidthVal>" + flag + "</chkMngBandWidthVal><BandWidthVal>" + value +
         "</BandWidthVal></Bandwidth>";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class InstallSettingsTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession({"--user", "carol"}));
    dir_ = console_.root() + "clientbuild/";
    ClearOutbox();
  }

  CgiAnswer Fieldkit(const std::string& command, const std::string& document,
                     Via via = Via::kXml) const {
    CgiRequest request(command, document);
    request.program = "fieldkit.cgi";
    request.via = via;
    return Run(request);
  }
  std::string GetSettings(const std::string& payload = "<r/>") const {
    return Fieldkit("getactivedirsettings", payload, Via::kPayload).BodyAfter(kStandardHeader);
  }
  std::string SaveSettings(const std::string& flag, const std::string& value) const {
    return Fieldkit("setactivedirsettings", Save(flag, value)).BodyAfter(kStandardHeader);
  }
  // The bandwidth notifications sent, "manage/bandwidth" each.
  static std::string Notifications() {
    std::string text;
    for (const commander::OutboxEntry& entry : Outbox())
      if (entry.kind == "bandwidth")
        text += std::to_string(entry.manageBandwidth.value_or(9)) + "/" +
                std::to_string(entry.bandwidth.value_or(0)) + ";";
    ClearOutbox();
    return text;
  }
  std::string Agent() const { return ReadFile(dir_ + "clagnt.ini"); }
  std::string Manifest() const { return ReadFile(dir_ + "caupg.ini"); }
  void WriteAgent(const std::string& bytes) const {
    std::ofstream(dir_ + "clagnt.ini", std::ios::binary) << bytes;
  }
  // The manifest as the manifest's readers would check it: configparser
  // reads it, and zlib and hashlib recompute the stamps of clagnt.ini.
  std::string CheckedByPython() const {
    const std::string script =
        "import configparser,hashlib,sys,zlib\n"
        "d=sys.argv[1]\n"
        "def text(p):\n"
        "  b=open(p,'rb').read()\n"
        "  return b[2:].decode('utf-16-le') if b[:2]==b'\\xff\\xfe' else b.decode()\n"
        "c=configparser.ConfigParser(); c.read_string(text(d+'caupg.ini'))\n"
        "a=configparser.ConfigParser(); a.read_string(text(d+'clagnt.ini'))\n"
        "b=open(d+c['config']['file'],'rb').read()\n"
        "ok=(int(c['config']['filelength'],16)==len(b) and\n"
        "    c['config']['checksum1']=='%08x'%zlib.crc32(b) and\n"
        "    c['config']['checksum2']==hashlib.md5(b).hexdigest())\n"
        "s=[n for n in a.sections() if n.upper()=='SETTING'][0]\n"
        "print(a[s]['BANDWIDTH'], 'stamps-match' if ok else 'stamps-differ', end='')\n";
    return RunProgram("/usr/bin/env", {"python3", "-c", script, dir_}, {}).out;
  }
  std::string dir_;
};

TEST_F(InstallSettingsTest, ShowsTheStoredSettingsAndTheBindingFlag) {
  EXPECT_EQ(GetSettings(), Settings("0", "0", "")) << "init's defaults; no path names a binding";

  secretbox::UseKeyFile(console_.root() + "config/secret.key");
  uint16_t group = 0;
  uint32_t error = 0;
  ASSERT_TRUE(CreateGroup(u"Synced", 1, &group, &error)) << error;
  GroupSyncRecord binding;
  std::memset(&binding, 0, sizeof binding);
  binding.wGroupId = group;
  platform::U16Copy(binding.wszDomainName, 260, u"corp");
  platform::U16Copy(binding.wszAdsPath, kAdPathChars, u"LDAP://OU=Sales,DC=corp");
  binding.bInstallAuto = 1;
  ASSERT_TRUE(SynchronizeGroup(&binding, &error)) << "error " << error;
  EXPECT_EQ(GetSettings("<r><ADSPath>x</ADSPath><ADSPath>ldap://ou=sales,dc=corp</ADSPath></r>"),
            Settings("0", "0", "1"))
      << "the last path wins, compared without regard to case";
  EXPECT_EQ(GetSettings("<r><ADSPath>LDAP://OU=Other</ADSPath></r>"), Settings("0", "0", ""));
  EXPECT_EQ(GetSettings("<r><ADSPath>" + std::string(1024, 'a') + "</ADSPath></r>"),
            Settings("0", "0", ""))
      << "a path longer than its field names nothing";
  EXPECT_EQ(GetSettings("not xml"), Settings("0", "0", ""));
  EXPECT_EQ(Fieldkit("getactivedirsettings", "<r><ADSPath>LDAP://OU=Sales,DC=corp</ADSPath></r>",
                     Via::kXml)
                .BodyAfter(kStandardHeader),
            Settings("0", "0", ""))
      << "the path is read from the payload only";

  SqlRows("DELETE FROM admin_settings WHERE setting_type = 5");
  EXPECT_EQ(GetSettings(), Settings("", "", "")) << "no record: the bandwidth prints empty";
  secretbox::UseKeyFile("");
}

TEST_F(InstallSettingsTest, SavingALimitRewritesBothFilesAndNotifies) {
  WriteAgent(
      "; agent settings\r\n[Setting]\r\nserver=console1\r\nbandwidth=64\r\n\r\n[Other]\r\nx=1\r\n");
  ASSERT_EQ(SaveSettings("1", "512"), kTrue);
  EXPECT_EQ(Agent(),
            "; agent settings\r\n[Setting]\r\nserver=console1\r\nbandwidth=512\r\n\r\n[Other]\r\n"
            "x=1\r\n")
      << "the key is matched without regard to case and replaced in its line";
  const std::string agent = Agent();
  char stamps[200];
  std::snprintf(stamps, sizeof stamps, "[config]\r\nfile=clagnt.ini\r\nfilelength=%08zx\r\n",
                agent.size());
  EXPECT_EQ(Manifest().substr(0, std::strlen(stamps)), stamps);
  EXPECT_EQ(CheckedByPython(), "512 stamps-match");
  EXPECT_EQ(Notifications(), "1/512;");
  EXPECT_EQ(GetSettings(), Settings("1", "512", ""));

  // The same setting again touches neither file and notifies nobody.
  std::filesystem::remove(dir_ + "caupg.ini");
  WriteAgent("kept");
  EXPECT_EQ(SaveSettings("1", "512"), kTrue);
  EXPECT_EQ(Agent(), "kept");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "caupg.ini"));
  EXPECT_EQ(Notifications(), "");

  // Turning the limit off writes 0 and keeps the value; the manifest
  // describes the rewritten file, whatever it said before.
  WriteAgent("[SETTING]\r\nBANDWIDTH=512\r\n");
  std::ofstream(dir_ + "caupg.ini", std::ios::binary)
      << "[config]\r\nfile=old\r\nfilelength=00000001\r\n";
  EXPECT_EQ(SaveSettings("0", "100"), kTrue);
  EXPECT_EQ(Agent(), "[SETTING]\r\nBANDWIDTH=0\r\n");
  EXPECT_EQ(CheckedByPython(), "0 stamps-match");
  EXPECT_EQ(Manifest().substr(0, 48), "[config]\r\nfile=clagnt.ini\r\nfilelength=00000018\r\n");
  EXPECT_EQ(Notifications(), "0/512;");
  EXPECT_EQ(GetSettings(), Settings("0", "512", ""));

  // The largest limit the agents take.
  EXPECT_EQ(SaveSettings("1", "2147483647"), kTrue);
  EXPECT_EQ(CheckedByPython(), "2147483647 stamps-match");
  EXPECT_EQ(GetSettings(), Settings("1", "2147483647", ""));
}

TEST_F(InstallSettingsTest, FreshFilesAndAFreshConsole) {
  // No record stored and no files yet: saving starts both from nothing.
  SqlRows("DELETE FROM admin_settings WHERE setting_type = 5");
  ASSERT_EQ(SaveSettings("1", "300"), kTrue);
  EXPECT_EQ(Agent(), "[SETTING]\r\nBANDWIDTH=300\r\n");
  EXPECT_EQ(Manifest(),
            "[config]\r\nfile=clagnt.ini\r\nfilelength=0000001a\r\nchecksum1=a2feddb7\r\n"
            "checksum2=471bae50a25386d694ce4b57bcda2fca\r\n");
  EXPECT_EQ(CheckedByPython(), "300 stamps-match");
  EXPECT_EQ(Notifications(), "1/300;");
  EXPECT_EQ(GetSettings(), Settings("1", "300", ""));
}

TEST_F(InstallSettingsTest, KeepsAUtf16AgentFileUtf16) {
  const std::string bom = "\xFF\xFE";
  WriteAgent(bom + Utf16Le(std::string("[SETTING]\r\nNAME=\xC3\x9C\r\n")));
  ASSERT_EQ(SaveSettings("1", "77"), kTrue);
  EXPECT_EQ(Agent(), bom + Utf16Le(std::string("[SETTING]\r\nNAME=\xC3\x9C\r\nBANDWIDTH=77\r\n")));
  EXPECT_EQ(CheckedByPython(), "77 stamps-match");
}

TEST_F(InstallSettingsTest, RefusesWhatItCannotSaveAndChangesNothing) {
  const std::string before =
      SqlText("SELECT hex(record) FROM admin_settings WHERE setting_type = 5");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"bandwidth beyond 2^31-1", Save("1", "2147483648")},
      {"bandwidth beyond 32 bits", Save("1", "4294967808")},
      {"negative bandwidth", Save("1", "-1")},
      {"bandwidth with letters", Save("1", "12a")},
      {"empty bandwidth", Save("1", "")},
      {"flag neither 0 nor 1", Save("257", "5")},
      {"no flag", "<B><BandWidthVal>5</BandWidthVal></B>"},
      {"no bandwidth", "<B><chkMngBandWidthVal>1</chkMngBandWidthVal></B>"},
      {"no document", ""},
      {"not XML", "<B>"},
  };
  for (const auto& [why, document] : refused)
    EXPECT_EQ(Fieldkit("setactivedirsettings", document).BodyAfter(kStandardHeader), kFalse) << why;
  EXPECT_EQ(
      Fieldkit("setactivedirsettings", Save("1", "5"), Via::kPayload).BodyAfter(kStandardHeader),
      kFalse)
      << "the settings are read from the plain document only";
  EXPECT_FALSE(std::filesystem::exists(dir_ + "clagnt.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "caupg.ini"));
  EXPECT_EQ(SqlText("SELECT hex(record) FROM admin_settings WHERE setting_type = 5"), before);
  EXPECT_EQ(Notifications(), "");
}

// The settings record is stored after both files: when it cannot be, both
// files are put back as they were, so files and record still agree.
TEST_F(InstallSettingsTest, ARecordThatCannotBeStoredPutsBothFilesBack) {
  if (console_.OnPostgres()) GTEST_SKIP() << "the refusal is an SQLite trigger";
  ASSERT_EQ(SaveSettings("1", "512"), kTrue);
  Notifications();
  const std::string agent = Agent(), manifest = Manifest();
  const std::string before =
      SqlText("SELECT hex(record) FROM admin_settings WHERE setting_type = 5");
  std::string why;
  ASSERT_TRUE(store::Exec(store::Db(),
                          "CREATE TRIGGER keep_settings BEFORE UPDATE ON admin_settings BEGIN"
                          " SELECT RAISE(ABORT, 'settings kept'); END;"
                          "CREATE TRIGGER keep_new_settings BEFORE INSERT ON admin_settings BEGIN"
                          " SELECT RAISE(ABORT, 'settings kept'); END;",
                          &why))
      << why;
  for (const auto& [flag, value] :
       std::vector<std::pair<std::string, std::string>>{{"1", "64"}, {"0", "512"}}) {
    SCOPED_TRACE(flag + "/" + value);
    EXPECT_EQ(SaveSettings(flag, value), kFalse);
    EXPECT_EQ(Agent(), agent);
    EXPECT_EQ(Manifest(), manifest);
    EXPECT_EQ(CheckedByPython(), "512 stamps-match");
    EXPECT_EQ(SqlText("SELECT hex(record) FROM admin_settings WHERE setting_type = 5"), before);
    EXPECT_EQ(Notifications(), "");
  }
  // With no files before, none is left behind.
  std::filesystem::remove(dir_ + "clagnt.ini");
  std::filesystem::remove(dir_ + "caupg.ini");
  EXPECT_EQ(SaveSettings("1", "64"), kFalse);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "clagnt.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "caupg.ini"));
}

TEST_F(InstallSettingsTest, AnAgentFileThatCannotBeWrittenFailsTheSave) {
  // A directory where the file should be: neither write can replace it.
  const std::string before =
      SqlText("SELECT hex(record) FROM admin_settings WHERE setting_type = 5");
  std::filesystem::create_directory(dir_ + "clagnt.ini");
  EXPECT_EQ(SaveSettings("1", "512"), kFalse);
  EXPECT_EQ(SaveSettings("0", "512"), kFalse);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "caupg.ini"));
  EXPECT_EQ(SqlText("SELECT hex(record) FROM admin_settings WHERE setting_type = 5"), before);
  EXPECT_EQ(Notifications(), "");
  EXPECT_EQ(GetSettings(), Settings("0", "0", ""));
}

}  // namespace
}  // namespace testsupport
