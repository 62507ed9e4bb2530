// settings_pages_test.cpp: the settings pages through the real hubdesk.cgi:
// the on-demand scan, application control, tune-up, vulnerability scan,
// patch scan and RW pages, each as rows of request document, answer, and
// the record stored after it; the show pages' answers for stored, missing
// and unreadable records.
#include <gtest/gtest.h>

#include "services/consoleprefs.h"
#include "tests/support/cgi_console.h"

namespace testsupport {
namespace {

// The answer GetScanSettings gives when it has no record to show: nothing stored under the type
// the selector picks, or a request it cannot read.
const std::string kScanFalse = kXmlDecl + "<ScanSettings>FALSE</ScanSettings>";

// Builds the GetScanSettings answer in its fixed order: ScanType, ScanPriority, the given ScanMode
// element as is, AntimalwareScan with actionForMalware, then BootTimeScan with bootTimeScanMode.
std::string ScanDocument(int type, int priority, const std::string& mode, int mal, int malAction,
                         int boot, int bootMode) {
  return kXmlDecl + "<ScanSettings><ScanType>" + std::to_string(type) +
         "</ScanType><ScanPriority>" + std::to_string(priority) + "</ScanPriority>" + mode +
         "<AntimalwareScan actionForMalware='" + std::to_string(malAction) + "'>" +
         std::to_string(mal) + "</AntimalwareScan><BootTimeScan bootTimeScanMode='" +
         std::to_string(bootMode) + "'>" + std::to_string(boot) + "</BootTimeScan></ScanSettings>";
}

class SettingsPagesTest : public CgiConsoleTest {
 protected:
  // The base SetUp runs first. Then a session for the user alice is made in console_, so each test
  // starts with one signed-in session.
  void SetUp() override {
    CgiConsoleTest::SetUp();
    session_ = std::to_string(console_.NewSession({"--user", "alice"}));
  }

  // The stored record of a setting type as hexadecimal; empty when none.
  static std::string Stored(uint32_t type) {
    // hex() yields upper-case digits and SqlText ends each row with a newline, so one stored byte
    // 7 reads "07\n", and no row reads "".
    return SqlText("SELECT hex(record) FROM admin_settings WHERE setting_type = " +
                   std::to_string(type));
  }
};

TEST_F(SettingsPagesTest, ScanSettingsAreSavedAsBytesAndShown) {
  struct Case {
    const char* name;
    std::string request;
    // The byte order follows from the first case: type, mode, the seven mode attributes in request
    // order, antimalware, its action, boot-time flag, boot mode, and priority last. So 02 05 01 01
    // 00 01 04 02 03 01 06 00 01 03 gives type 2 and priority 3.
    std::string stored;  // the 14 bytes of type 8 after the save
    std::string shown;
  };
  // In every case the boot-time flag is stored as 0 and its mode as 1, whatever the request holds.
  // A priority of 258 keeps only its low byte, 02. Element names match in any case, but attribute
  // names must match exactly, so ScanFileType='9' stays 0; a value like 'x' also stays 0.
  const Case cases[] = {
      {"all_fields_boot_time_forced_off",
       "<s><ScanType>2</ScanType><ScanPriority>3</ScanPriority>"
       "<ScanMode scanFileType='1' scanPackedFile='1' scanMailBoxes='0' scanArchiveFiles='1' "
       "archiveScanLevel='4' actionForArchiveVirus='2' actionForVirus='3'>5</ScanMode>"
       "<AntimalwareScan actionForMalware='6'>1</AntimalwareScan>"
       "<BootTimeScan bootTimeScanMode='3'>1</BootTimeScan></s>",
       "0205010100010402030106000103\n",
       ScanDocument(2, 3,
                    "<ScanMode scanFileType='1' scanPackedFile='1' scanMailBoxes='0' "
                    "scanArchiveFiles='1' archiveScanLevel='4' actionForArchiveVirus='2' "
                    "actionForVirus='3'>5</ScanMode>",
                    1, 6, 0, 1)},
      {"mode_without_attributes_low_byte_priority",
       "<s><ScanMode>7</ScanMode><ScanPriority>258</ScanPriority></s>",
       "0007000000000000000000000102\n",
       ScanDocument(0, 2,
                    "<ScanMode scanFileType='0' scanPackedFile='0' scanMailBoxes='0' "
                    "scanArchiveFiles='0' archiveScanLevel='0' actionForArchiveVirus='0' "
                    "actionForVirus='0'>7</ScanMode>",
                    0, 0, 0, 1)},
      {"element_case_ignored_attribute_case_kept",
       "<s><scantype>4</scantype><SCANMODE ScanFileType='9' scanPackedFile='x'>1</SCANMODE></s>",
       "0401000000000000000000000100\n",
       ScanDocument(4, 0,
                    "<ScanMode scanFileType='0' scanPackedFile='0' scanMailBoxes='0' "
                    "scanArchiveFiles='0' archiveScanLevel='0' actionForArchiveVirus='0' "
                    "actionForVirus='0'>1</ScanMode>",
                    0, 0, 0, 1)},
      {"only_unknown_children", "<s><Other>5</Other></s>", "0000000000000000000000000100\n",
       ScanDocument(0, 0,
                    "<ScanMode scanFileType='0' scanPackedFile='0' scanMailBoxes='0' "
                    "scanArchiveFiles='0' archiveScanLevel='0' actionForArchiveVirus='0' "
                    "actionForVirus='0'>0</ScanMode>",
                    0, 0, 0, 1)},
  };
  // All cases write the same type-8 record. A save replaces the whole record rather than merging
  // it: only_unknown_children shows zeros even after earlier cases set fields.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Get("SaveScanSettings", c.request).BodyAfter(kStandardHeader), kTrueAnswer);
    EXPECT_EQ(Stored(kSettingOnDemandScan), c.stored);
    // Selector 0 reads the type-8 record that the save just wrote.
    EXPECT_EQ(Get("GetScanSettings", "<r><t>0</t></r>").BodyAfter(kShortXmlHeader), c.shown);
  }
}

TEST_F(SettingsPagesTest, ScanSettingsSelectorAndFailures) {
  // Type 8 stays unset; the show-only copy (type 12) holds a scan type 9.
  std::string alt(sizeof(OnDemandScanSettings), '\0');
  alt[0] = 9;
  uint32_t error = 0;
  // Writes straight to the store, bypassing SaveScanSettings. Type 8 stays unset, so any answer
  // showing scan type 9 came from the copy.
  ASSERT_TRUE(consoleprefs::PutRawSetting(kSettingOnDemandScanAlt, alt, &error));
  const std::string altShown = ScanDocument(
      9, 0,
      "<ScanMode scanFileType='0' scanPackedFile='0' scanMailBoxes='0' scanArchiveFiles='0' "
      "archiveScanLevel='0' actionForArchiveVirus='0' actionForVirus='0'>0</ScanMode>",
      0, 0, 0, 0);
  struct Case {
    const char* name;
    std::string request;
    std::string shown;
  };
  // The selector is read as a number from the root's first child node, even when that node is
  // text: "01" counts as 1, and "<r>1<t>0</t></r>" reads 1. Selectors 0 and 2 read type 8, which
  // is empty here.
  const Case cases[] = {
      {"selector_1_reads_the_copy", "<r><t>1</t></r>", altShown},
      {"selector_01_too", "<r><t>01</t></r>", altShown},
      {"first_child_node_is_text", "<r>1<t>0</t></r>", altShown},
      {"selector_2_reads_type_8_none_stored", "<r><t>2</t></r>", kScanFalse},
      {"selector_0", "<r><t>0</t></r>", kScanFalse},
      {"empty_selector", "<r><t/></r>", kScanFalse},
      {"letters", "<r><t>ab</t></r>", kScanFalse},
      {"no_document", "", kScanFalse},
      {"not_well_formed", "<r><t>1</r>", kScanFalse},
      {"root_without_children", "<r/>", kScanFalse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Get("GetScanSettings", c.request).BodyAfter(kShortXmlHeader), c.shown);
  }
  // The save refuses an empty, a malformed and a childless document. The check after the loop
  // shows none of them stored anything.
  for (const char* bad : {"", "<r><t>1</r>", "<r/>"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Get("SaveScanSettings", bad).BodyAfter(kStandardHeader), kFalseAnswer);
  }
  EXPECT_EQ(Stored(kSettingOnDemandScan), "");
}

TEST_F(SettingsPagesTest, FeaturePagesSaveAndShow) {
  struct Case {
    const char* name;
    const char* save;
    std::string request;
    std::string answer;
    // Cases run in order against the same records. A refused save must leave the record from the
    // case before it, which is why the vuln refusals expect "0300".
    uint32_t type;       // the record the save writes
    std::string stored;  // its bytes after the save ("" none)
    const char* show;
    std::string shown;
  };
  // Tune-up stores one flag byte: DiskCleanup 1, RegistryCleanup 2, DefragAtNextBoot 4, and each
  // is set only by the value 1. So 1,2 gives 01 and all three give 07. App control stores two low
  // bytes: 513 gives 01, and -1 gives FF, shown as 255.
  const Case cases[] = {
      {"tuneup_only_exactly_1_sets", "SaveTuneUpSettings",
       "<t><DiskCleanup>1</DiskCleanup><RegistryCleanup>2</RegistryCleanup></t>", kTrueAnswer,
       kSettingTuneup, "01\n", "ShowTuneupSettings",
       kXmlDecl + "<TuneupSettings><DiskCleanup>TRUE</DiskCleanup><RegistryCleanup>FALSE</"
                  "RegistryCleanup><DefragAtNextBoot>FALSE</DefragAtNextBoot></TuneupSettings>"},
      {"tuneup_all_flags", "SaveTuneUpSettings",
       "<t><diskcleanup>1</diskcleanup><RegistryCleanup>1</RegistryCleanup>"
       "<DefragAtNextBoot>1</DefragAtNextBoot></t>",
       kTrueAnswer, kSettingTuneup, "07\n", "ShowTuneupSettings",
       kXmlDecl + "<TuneupSettings><DiskCleanup>TRUE</DiskCleanup><RegistryCleanup>TRUE</"
                  "RegistryCleanup><DefragAtNextBoot>TRUE</DefragAtNextBoot></TuneupSettings>"},
      {"appctrl_priority_only", "SaveAppCtrlSettings", "<a><scanpriority>3</scanpriority></a>",
       kTrueAnswer, kSettingAppControl, "0003\n", "ShowAppCtrlSettings",
       kXmlDecl + "<AppControlSettings><AppScanType>0</AppScanType><ScanPriority>3</ScanPriority></"
                  "AppControlSettings>"},
      {"appctrl_low_bytes", "SaveAppCtrlSettings",
       "<a><AppScanType>513</AppScanType><ScanPriority>-1</ScanPriority></a>", kTrueAnswer,
       kSettingAppControl, "01FF\n", "ShowAppCtrlSettings",
       kXmlDecl +
           "<AppControlSettings><AppScanType>1</AppScanType><ScanPriority>255</ScanPriority></"
           "AppControlSettings>"},
      {"vuln_type_3_without_priority", "SaveVulnScanSettings", "<v><VendorType>3</VendorType></v>",
       kTrueAnswer, kSettingVulnScan, "0300\n", "GetVulnScanSettings",
       kXmlDecl + "<VulnScanSettings><VendorType>3</VendorType><ScanPriority>0</ScanPriority></"
                  "VulnScanSettings>"},
      {"vuln_type_4_refused_record_kept", "SaveVulnScanSettings",
       "<v><VendorType>4</VendorType><ScanPriority>1</ScanPriority></v>", kFalseAnswer,
       kSettingVulnScan, "0300\n", "GetVulnScanSettings",
       kXmlDecl + "<VulnScanSettings><VendorType>3</VendorType><ScanPriority>0</ScanPriority></"
                  "VulnScanSettings>"},
      {"vuln_without_type_refused", "SaveVulnScanSettings", "<v><ScanPriority>1</ScanPriority></v>",
       kFalseAnswer, kSettingVulnScan, "0300\n", "GetVulnScanSettings",
       kXmlDecl + "<VulnScanSettings><VendorType>3</VendorType><ScanPriority>0</ScanPriority></"
                  "VulnScanSettings>"},
      {"vuln_type_259_is_3", "SaveVulnScanSettings",
       "<v><VendorType>259</VendorType><ScanPriority>1</ScanPriority></v>", kTrueAnswer,
       kSettingVulnScan, "0301\n", "GetVulnScanSettings",
       kXmlDecl + "<VulnScanSettings><VendorType>3</VendorType><ScanPriority>1</ScanPriority></"
                  "VulnScanSettings>"},
      {"rw_first_child_whatever_name", "SaveRWSettings", "<w><Anything>300</Anything></w>",
       kTrueAnswer, kSettingRwRemoval, "2C\n", "ShowRWSettings",
       kXmlDecl + "<RWSettings><RemovalType>44</RemovalType></RWSettings>"},
      {"rw_first_child_node_is_text", "SaveRWSettings", "<w>7<RemovalType>3</RemovalType></w>",
       kTrueAnswer, kSettingRwRemoval, "07\n", "ShowRWSettings",
       kXmlDecl + "<RWSettings><RemovalType>7</RemovalType></RWSettings>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Get(c.save, c.request).BodyAfter(kStandardHeader), c.answer);
    EXPECT_EQ(Stored(c.type), c.stored);
    EXPECT_EQ(Get(c.show).BodyAfter(kStandardHeader), c.shown);
  }
}

TEST_F(SettingsPagesTest, PatchScanSettingsStartFromModeOnePriorityTwo) {
  const auto shown = [](int mode, int priority) {
    return kXmlDecl + "<PatchSettings><ScanMode>" + std::to_string(mode) +
           "</ScanMode><ScanPriority>" + std::to_string(priority) +
           "</ScanPriority></PatchSettings>";
  };
  // Before any save, the page shows mode 1 and priority 2. Unknown children keep these values,
  // while a childless document is refused and shows them too.
  EXPECT_EQ(Get("GetPatchScanSettings").BodyAfter(kStandardHeader), shown(1, 2));
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
    std::string shown;
  };
  const Case cases[] = {
      {"priority_only", "<p><ScanPriority>5</ScanPriority></p>", kTrueAnswer, shown(1, 5)},
      {"both_low_bytes", "<p><scanmode>258</scanmode><ScanPriority>0</ScanPriority></p>",
       kTrueAnswer, shown(2, 0)},
      {"unknown_children_keep_start_values", "<p><x>9</x></p>", kTrueAnswer, shown(1, 2)},
      {"no_children", "<p/>", kFalseAnswer, shown(1, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Get("SavePatchScanSettings", c.request).BodyAfter(kStandardHeader), c.answer);
    EXPECT_EQ(Get("GetPatchScanSettings").BodyAfter(kStandardHeader), c.shown);
  }
}

// Records that are not there, or that the store cannot give: the show pages
// answer as the pages have always been answered (an empty body, the
// defaults, or the declaration alone) and the saves store nothing.
TEST_F(SettingsPagesTest, MissingAndUnreadableRecords) {
  // With no record stored, the vuln page shows vendor 0 and priority 2, not an empty body.
  const std::string vulnDefaults =
      kXmlDecl +
      "<VulnScanSettings><VendorType>0</VendorType><ScanPriority>2</ScanPriority></"
      "VulnScanSettings>";
  struct Case {
    const char* command;
    std::string answer;
  };
  const Case missing[] = {
      {"ShowAppCtrlSettings", ""},
      {"ShowTuneupSettings", ""},
      {"ShowRWSettings", ""},
      {"GetVulnScanSettings", vulnDefaults},
  };
  for (const Case& c : missing) {
    SCOPED_TRACE(std::string("missing ") + c.command);
    EXPECT_EQ(Get(c.command).BodyAfter(kStandardHeader), c.answer);
  }

  // A stored record of a size this build does not know is not handed out.
  // A two-byte blob, written as each database writes one.
  SqlRows(std::string("INSERT INTO admin_settings (setting_type, record_format, record, origin, "
                      "updated_at) VALUES (9, 1, ") +
          (console_.OnPostgres() ? "'\\x0102'::bytea" : "X'0102'") + ", 0, 0)");
  // The two-byte row is not shown: ShowTuneupSettings answers empty, as it does for a missing
  // record.
  EXPECT_EQ(Get("ShowTuneupSettings").BodyAfter(kStandardHeader), "");

  // One statement each: PostgreSQL prepares one at a time.
  SqlRows("DROP TABLE admin_settings");
  // With both tables gone, every read and write of these records fails in the store rather than
  // finding nothing.
  SqlRows("DROP TABLE patch_scan_now");
  // The show pages answer as for a missing record, GetPatchScanSettings gives the declaration
  // alone, and every save refuses.
  const Case unreadable[] = {
      {"ShowAppCtrlSettings", ""},
      {"GetVulnScanSettings", vulnDefaults},
      {"GetPatchScanSettings", kXmlDecl},
      {"SaveAppCtrlSettings", kFalseAnswer},
      {"SaveTuneUpSettings", kFalseAnswer},
      {"SaveVulnScanSettings", kFalseAnswer},
      {"SavePatchScanSettings", kFalseAnswer},
      {"SaveRWSettings", kFalseAnswer},
  };
  for (const Case& c : unreadable) {
    SCOPED_TRACE(std::string("unreadable ") + c.command);
    // One document serves every command. Earlier cases show the patch and RW saves accept such a
    // document, so their refusals here come from the dropped tables.
    EXPECT_EQ(Get(c.command, "<r><VendorType>1</VendorType></r>").BodyAfter(kStandardHeader),
              c.answer);
  }
  // The scan save fails the same way, and its show page falls back to the FALSE answer.
  EXPECT_EQ(Get("SaveScanSettings", "<s><ScanType>1</ScanType></s>").BodyAfter(kStandardHeader),
            kFalseAnswer);
  EXPECT_EQ(Get("GetScanSettings", "<r><t>0</t></r>").BodyAfter(kShortXmlHeader), kScanFalse);
}

}  // namespace
}  // namespace testsupport
