// dlp_settings_test.cpp: the DLP scan settings page through the real
// hubdesk.cgi: the nested save document as the page sends it, the settings
// shown back, and the upload-information record the save marks.
#include <gtest/gtest.h>

#include "services/consoleprefs.h"
#include "services/featuregate.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

const std::string kScanFalse = kXmlDecl + "<ScanSettings>FALSE</ScanSettings>";

std::string UploadRecord() {
  return SqlText(
      "SELECT hex(record) FROM admin_setting_records WHERE section = 1 AND record_id = 13 AND "
      "variant = 3");
}

void PutUploadRecord(const std::string& bytes) {
  ACAdminSettings* raw = nullptr;
  uint32_t error = 0;
  ASSERT_TRUE(OpenACAdminSettings(&raw, &error));
  const ACAdminSettingsHandle handle(raw);
  ASSERT_TRUE(WriteACAdminSettingRecord(handle.get(), kUploadInfoSection, kUploadInfoRecordId,
                                        kUploadInfoVariant, static_cast<uint32_t>(bytes.size()),
                                        bytes.data(), &error));
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : bytes) (text += digits[c >> 4]) += digits[c & 15];
  return text + "\n";
}

class DlpSettingsTest : public CgiConsoleTest {
 protected:
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession());
  }
  std::string Show(const std::string& selector = "0") const {
    return Get("GetDlpScanSettings", "<r><t>" + selector + "</t></r>").BodyAfter(kStandardHeader);
  }
  std::string Save(const std::string& document) const {
    return Get("SaveDlpScanSettings", document).BodyAfter(kStandardHeader);
  }
};

TEST_F(DlpSettingsTest, SavedDocumentIsShownBack) {
  struct Case {
    const char* name;
    std::string request;
    std::string shown;  // between <DlpSettings> and </DlpSettings>
  };
  const std::string emptyLists =
      "<ScanPath></ScanPath><FileTypes></FileTypes><Confdata></Confdata>"
      "<UsrDict MtchWrd=\"0\" MtchCase=\"0\"></UsrDict><Exclusions></Exclusions>";
  const Case cases[] = {
      {"priority_only_keeps_the_initial_record", "<d><ScanPriority>258</ScanPriority></d>",
       "<ScanPriority>2</ScanPriority><ScanMode ScanType=\"1\"/>" + emptyLists},
      {"every_list_missing_attributes_carried",
       "<d><ScanMode ScanType=\"2\"/>"
       "<ScanPath><p ExcludeInclude=\"1\">C:\\a&amp;b</p><p>D:\\</p></ScanPath>"
       "<FileTypes><f ID=\"10\" Status=\"1\"/><f ID=\"11\"/></FileTypes>"
       "<FileTypes><f ID=\"12\" Status=\"0\"/></FileTypes>"
       "<Confdata><c ID=\"1\"><s ID=\"5\" Status=\"1\"><n ID=\"44\" Status=\"1\"/></s>"
       "<s ID=\"6\" Status=\"0\"/></c></Confdata>"
       "<UsrDict MtchWrd=\"1\" MtchCase=\"0\"><x ID=\"3\" Status=\"1\"/></UsrDict>"
       "<Exclusions><e>C:\\tmp</e></Exclusions></d>",
       "<ScanPriority>0</ScanPriority><ScanMode ScanType=\"2\"/>"
       "<ScanPath><Path ExcludeInclude=\"1\">C:\\a&amp;b</Path>"
       "<Path ExcludeInclude=\"1\">D:\\</Path></ScanPath>"
       "<FileTypes><DlpFileCat ID=\"10\" Name =\"\" Status=\"1\"/>"
       "<DlpFileCat ID=\"11\" Name =\"\" Status=\"1\"/>"
       "<DlpFileCat ID=\"12\" Name =\"\" Status=\"0\"/></FileTypes>"
       "<Confdata><ConfCat ID=\"1\" Name=\"\"><ConfSubCat ID=\"5\" Name=\"\" Status=\"1\">"
       "<Country ID=\"44\" Name=\"\" Status=\"1\"/></ConfSubCat>"
       "<ConfSubCat ID=\"6\" Name=\"\" Status=\"0\"></ConfSubCat></ConfCat></Confdata>"
       "<UsrDict MtchWrd=\"1\" MtchCase=\"0\"><Dict ID=\"3\" Name=\"\" Status=\"1\" "
       "NoOfWords=\"0\"><Content></Content></Dict></UsrDict>"
       "<Exclusions><Exclusion>C:\\tmp</Exclusion></Exclusions>"},
      {"second_scan_path_list_replaces_the_first",
       "<d><ScanPath><p ExcludeInclude=\"0\">A</p></ScanPath>"
       "<scanpath><p ExcludeInclude=\"1\">B</p></scanpath></d>",
       "<ScanPriority>0</ScanPriority><ScanMode ScanType=\"1\"/>"
       "<ScanPath><Path ExcludeInclude=\"1\">B</Path></ScanPath><FileTypes></FileTypes>"
       "<Confdata></Confdata><UsrDict MtchWrd=\"0\" MtchCase=\"0\"></UsrDict>"
       "<Exclusions></Exclusions>"},
      // Paths and exclusions in the entity table of the pages: the percent
      // sign too; a backslash, a line break and other letters as they are.
      {"texts_in_the_entity_form",
       "<d><ScanPath><p ExcludeInclude=\"1\">C:\\a&amp;b%</p><p>D:\\\xC3\x9C"
       "ber\\</p>"
       "</ScanPath><Exclusions><e>50% &lt;x&gt; 'q'\nline 2</e></Exclusions></d>",
       "<ScanPriority>0</ScanPriority><ScanMode ScanType=\"1\"/>"
       "<ScanPath><Path ExcludeInclude=\"1\">C:\\a&amp;b&#37;</Path>"
       "<Path ExcludeInclude=\"1\">D:\\\xC3\x9C"
       "ber\\</Path></ScanPath><FileTypes></FileTypes>"
       "<Confdata></Confdata><UsrDict MtchWrd=\"0\" MtchCase=\"0\"></UsrDict><Exclusions>"
       "<Exclusion>50&#37; &lt;x&gt; &apos;q&apos;\nline 2</Exclusion></Exclusions>"},
      // Every child node of a list is an entry: a blank between two
      // exclusions is one more (the page sends none).
      {"blank_between_entries_is_an_entry", "<d><Exclusions><e>X</e> <e>Y</e></Exclusions></d>",
       "<ScanPriority>0</ScanPriority><ScanMode ScanType=\"1\"/><ScanPath></ScanPath>"
       "<FileTypes></FileTypes><Confdata></Confdata><UsrDict MtchWrd=\"0\" MtchCase=\"0\">"
       "</UsrDict><Exclusions><Exclusion>X</Exclusion><Exclusion> </Exclusion>"
       "<Exclusion>Y</Exclusion></Exclusions>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Save(c.request), kTrueAnswer);
    EXPECT_EQ(Show(), kXmlDecl + "<DlpSettings>" + c.shown + "</DlpSettings>");
  }
}

TEST_F(DlpSettingsTest, ShowsNamesEscapedAndTheAlternativeSettings) {
  DlpOnDemandSettings alternative;
  alternative.byScanPriority = 4;
  DlpFileCategory file;
  file.id = 7;
  file.name = "Docs <&> 'x' \"y\" 50% \\";
  file.status = 1;
  alternative.fileTypes.push_back(file);
  DlpDictionary dictionary;
  dictionary.id = 2;
  dictionary.name = "W\xC3\xB6rter %d";
  dictionary.words = "a</Content>b";
  dictionary.wordCount = 2;
  dictionary.status = 1;
  alternative.userDictionaries.push_back(dictionary);
  uint32_t error = 0;
  ASSERT_TRUE(featuregate::PutDlpSettings(kDlpAlternativeSettings, alternative, &error));
  const std::string shown =
      kXmlDecl +
      "<DlpSettings><ScanPriority>4</ScanPriority><ScanMode ScanType=\"1\"/><ScanPath></ScanPath>"
      "<FileTypes><DlpFileCat ID=\"7\" Name =\"Docs &lt;&amp;&gt; &apos;x&apos; &quot;y&quot; "
      "50&#37; \\\" Status=\"1\"/></FileTypes><Confdata></Confdata><UsrDict MtchWrd=\"0\" "
      "MtchCase=\"0\">"
      "<Dict ID=\"2\" Name=\"W\xC3\xB6rter &#37;d\" Status=\"1\" "
      "NoOfWords=\"2\"><Content>a&lt;/Content&gt;b"
      "</Content></Dict></UsrDict><Exclusions></Exclusions></DlpSettings>";
  EXPECT_EQ(Show("1"), shown);
  EXPECT_EQ(Show("257"), shown);  // the selector is reduced to a byte
  EXPECT_NE(Show("2"), shown);
}

TEST_F(DlpSettingsTest, RequestFailures) {
  for (const char* bad : {"", "<r><t>1</r>", "<r/>"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Get("GetDlpScanSettings", bad).BodyAfter(kStandardHeader), kScanFalse);
    EXPECT_EQ(Save(bad), kFalseAnswer);
  }
  EXPECT_EQ(UploadRecord(), "");
}

// The save marks its change for upload: bit 0 of byte 1 of the 145-byte
// record, the other bytes as they were. A record that cannot be read is
// never replaced by a zeroed one.
TEST_F(DlpSettingsTest, SaveMarksTheUploadRecord) {
  const std::string request = "<d><ScanPriority>1</ScanPriority></d>";
  std::string fresh(kUploadInfoSize, '\0');
  fresh[1] = 0x01;
  EXPECT_EQ(Save(request), kTrueAnswer);
  EXPECT_EQ(UploadRecord(), Hex(fresh));

  std::string kept(kUploadInfoSize, '\0');
  kept[0] = '\xAA';
  kept[1] = 0x06;
  kept[144] = 0x55;
  PutUploadRecord(kept);
  EXPECT_EQ(Save(request), kTrueAnswer);
  kept[1] = 0x07;
  EXPECT_EQ(UploadRecord(), Hex(kept));

  const std::string unreadable = "0123456789";  // not the record's size
  PutUploadRecord(unreadable);
  EXPECT_EQ(Save(request), kTrueAnswer);
  EXPECT_EQ(UploadRecord(), Hex(unreadable));
}

TEST_F(DlpSettingsTest, SettingsTheStoreCannotGive) {
  // PostgreSQL drops a table others refer to only with the references.
  SqlRows(console_.OnPostgres() ? "DROP TABLE dlp_settings CASCADE;" : "DROP TABLE dlp_settings;");
  EXPECT_EQ(Show(), kXmlDecl);
  EXPECT_EQ(Save("<d><ScanPriority>1</ScanPriority></d>"), kFalseAnswer);
  EXPECT_EQ(UploadRecord(), "");
}

}  // namespace
}  // namespace testsupport
