// featuregate_test.cpp: the DLP scan settings record in the store: exact
// round trips of every nested field, the two settings flags, replacement,
// damaged stored lists, bad arguments and an unreachable database.
#include "services/featuregate.h"

#include <gtest/gtest.h>

#include <string>

#include "services/store/store.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

class FeatureGateTest : public testsupport::FreshDatabaseTest {
 protected:
  // The record of `flag` through the programs' calls (the initial one on failure).
  static DlpOnDemandSettings Get(uint8_t flag) {
    DlpOnDemandSettings* raw = nullptr;
    uint32_t error = 99;
    EXPECT_TRUE(GetDLPOnDemandSetting(&raw, flag, &error));
    EXPECT_EQ(error, store::kOk);
    if (!raw) return {};
    const DlpSettingsPtr owned(raw);
    return *owned;
  }

  static void Set(const DlpOnDemandSettings& settings, uint32_t flag) {
    uint32_t error = 99;
    EXPECT_TRUE(SetDLPOnDemandSetting(&settings, flag, &error));
    EXPECT_EQ(error, store::kOk);
  }
};

// Every list non-empty, nesting at every depth, texts with non-ASCII, quotes,
// SQL metacharacters, markup and empty strings, extreme numbers, and IDs out
// of order so that only the stored position can give the order back.
DlpOnDemandSettings FullRecord() {
  DlpOnDemandSettings s;
  s.byScanType = 3;
  s.scanPaths = {{1, "C:\\Users\\Zoë\\Documents"},
                 {0, "D:\\a'b\"c; DROP TABLE dlp_settings;--"},
                 {1, ""},
                 {255, "/données/日本語/&<>"}};
  s.exclusions = {{0, "C:\\Windows"}, {7, "E:\\Ünïcode\\😀"}};
  s.fileTypes = {{900, "Documents", 1, {"doc", "docx", "ödt"}},
                 {4294967295u, "Tabellen – Ä", 0, {}},
                 {2, "", 255, {"", "x'y"}}};
  s.confData = {
      {30,
       "Personal ID",
       1,
       {{301, "Passport", 0, {{7, "Deutschland", "DE", 1}, {3, "Côte d'Ivoire", "", 0}}},
        {300, "National ID", 1, {}},
        {302, "身份证", 2, {{86, "中国", "二", 1}}}}},
      {10, "Empty category", 0, {}},
      {20, "Finance", 0, {{200, "IBAN", 1, {{0, "", "", 0}}}}},
  };
  s.matchWholeWords = 1;
  s.matchCase = 1;
  s.userDictionaries = {{5, "Projekte", "Åland\nKüste\tZ'ürich", 3, 1},
                        {4294967295u, "", "", 4294967295u, 0}};
  s.byScanPriority = 2;
  return s;
}

TEST_F(FeatureGateTest, NothingStoredGivesTheInitialRecord) {
  for (uint8_t flag : {kDlpStoredSettings, kDlpAlternativeSettings}) {
    SCOPED_TRACE(int{flag});
    const DlpOnDemandSettings settings = Get(flag);
    EXPECT_EQ(settings, DlpOnDemandSettings{});
    EXPECT_EQ(settings.byScanType, 1);
    EXPECT_EQ(settings.byScanPriority, 0);
    bool stored = true;
    DlpOnDemandSettings exported = FullRecord();
    uint32_t error = 99;
    EXPECT_TRUE(featuregate::GetDlpSettings(flag, exported, &error, &stored));
    EXPECT_FALSE(stored);
    EXPECT_EQ(exported, DlpOnDemandSettings{});
  }
}

TEST_F(FeatureGateTest, FullRecordRoundTripsExactlyUnderEachFlagIndependently) {
  const DlpOnDemandSettings full = FullRecord();
  DlpOnDemandSettings other;
  other.byScanType = 2;
  other.scanPaths = {{1, "/srv"}};
  other.userDictionaries = {{1, "Alt", "a b", 2, 1}};

  Set(full, kDlpStoredSettings);
  EXPECT_EQ(Get(kDlpStoredSettings), full);
  EXPECT_EQ(Get(kDlpAlternativeSettings), DlpOnDemandSettings{});

  Set(other, kDlpAlternativeSettings);
  EXPECT_EQ(Get(kDlpAlternativeSettings), other);
  EXPECT_EQ(Get(kDlpStoredSettings), full);

  // consolectl's path reads and writes the same record.
  DlpOnDemandSettings exported;
  bool stored = false;
  uint32_t error = 99;
  ASSERT_TRUE(featuregate::GetDlpSettings(kDlpStoredSettings, exported, &error, &stored));
  EXPECT_TRUE(stored);
  EXPECT_EQ(exported, full);
  ASSERT_TRUE(featuregate::PutDlpSettings(kDlpAlternativeSettings, exported, &error));
  EXPECT_EQ(Get(kDlpAlternativeSettings), full);
}

TEST_F(FeatureGateTest, SaveReplacesTheWholeRecord) {
  Set(FullRecord(), kDlpStoredSettings);
  Set(FullRecord(), kDlpAlternativeSettings);

  // Fewer elements at every level: no row of the earlier record may survive.
  DlpOnDemandSettings smaller;
  smaller.fileTypes = {{1, "only", 1, {}}};
  smaller.confData = {{30, "Personal ID", 1, {{301, "Passport", 0, {}}}}};
  Set(smaller, kDlpStoredSettings);
  EXPECT_EQ(Get(kDlpStoredSettings), smaller);

  Set(DlpOnDemandSettings{}, kDlpStoredSettings);
  EXPECT_EQ(Get(kDlpStoredSettings), DlpOnDemandSettings{});
  EXPECT_EQ(Get(kDlpAlternativeSettings), FullRecord());
}

TEST_F(FeatureGateTest, FailedSaveKeepsTheEarlierRecord) {
  Set(FullRecord(), kDlpStoredSettings);
  // The last rows a save writes are refused: everything before them, the
  // deletions included, must be undone.
  ASSERT_TRUE(store::Exec(store::Db(),
                          "CREATE TRIGGER refuse BEFORE INSERT ON dlp_dictionaries "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  DlpOnDemandSettings changed;
  changed.scanPaths = {{1, "/new"}};
  changed.userDictionaries = {{1, "d", "w", 1, 1}};
  uint32_t error = 0;
  EXPECT_FALSE(SetDLPOnDemandSetting(&changed, kDlpStoredSettings, &error));
  EXPECT_EQ(error, store::kErrFailed);
  EXPECT_EQ(Get(kDlpStoredSettings), FullRecord());
}

TEST_F(FeatureGateTest, ImportInsideARolledBackTransactionStoresNothing) {
  {
    store::Transaction outer(store::Db());
    ASSERT_TRUE(outer.ok());
    uint32_t error = 99;
    ASSERT_TRUE(featuregate::PutDlpSettings(kDlpStoredSettings, FullRecord(), &error));
  }  // not committed
  EXPECT_EQ(Get(kDlpStoredSettings), DlpOnDemandSettings{});
}

TEST_F(FeatureGateTest, DamagedStoredListsAreErrorTwo) {
  // Rows that do not number their list from 0 without gaps, or that hang
  // under a parent that is not there, cannot give the saved order back.
  const char* kDamage[] = {
      "DELETE FROM dlp_scan_paths WHERE item_no = 1",
      "DELETE FROM dlp_file_category_texts WHERE category_no = 0 AND item_no = 0",
      "UPDATE dlp_dictionaries SET item_no = 5 WHERE item_no = 1",
      // The last sub-category goes, its country stays behind.
      "PRAGMA foreign_keys = OFF; DELETE FROM dlp_conf_subcategories WHERE category_no = 0 AND "
      "item_no = 2; PRAGMA foreign_keys = ON",
  };
  for (const char* damage : kDamage) {
    SCOPED_TRACE(damage);
    Set(FullRecord(), kDlpStoredSettings);
    ASSERT_TRUE(store::Exec(store::Db(), damage));
    DlpOnDemandSettings* raw = reinterpret_cast<DlpOnDemandSettings*>(1);
    uint32_t error = 0;
    EXPECT_FALSE(GetDLPOnDemandSetting(&raw, kDlpStoredSettings, &error));
    EXPECT_EQ(error, store::kErrFailed);
    EXPECT_EQ(raw, nullptr);
  }
}

TEST_F(FeatureGateTest, BadArgumentsAreErrorTwoAndChangeNothing) {
  Set(FullRecord(), kDlpStoredSettings);
  const DlpOnDemandSettings empty;
  DlpOnDemandSettings* raw = nullptr;
  uint32_t error = 0;
  EXPECT_FALSE(GetDLPOnDemandSetting(nullptr, kDlpStoredSettings, &error));
  EXPECT_EQ(error, store::kErrFailed);
  error = 0;
  EXPECT_FALSE(GetDLPOnDemandSetting(&raw, 2, &error));
  EXPECT_EQ(error, store::kErrFailed);
  EXPECT_EQ(raw, nullptr);
  error = 0;
  EXPECT_FALSE(SetDLPOnDemandSetting(nullptr, kDlpStoredSettings, &error));
  EXPECT_EQ(error, store::kErrFailed);
  error = 0;
  EXPECT_FALSE(SetDLPOnDemandSetting(&empty, 257, &error));  // not 1 once reduced to a byte
  EXPECT_EQ(error, store::kErrFailed);
  error = 0;
  EXPECT_FALSE(featuregate::PutDlpSettings(2, empty, &error));
  EXPECT_EQ(error, store::kErrFailed);
  EXPECT_FALSE(FreeDLPOnDemandSetting(nullptr));
  EXPECT_EQ(Get(kDlpStoredSettings), FullRecord());
}

TEST_F(FeatureGateTest, UnreachableDatabaseIsErrorThree) {
  ASSERT_TRUE(testsupport::WriteFile(dir_.path() + "junk.db", std::string(4096, 'j')));
  const DlpOnDemandSettings settings = FullRecord();
  for (const char* file : {"missing.db", "junk.db"}) {
    SCOPED_TRACE(file);
    store::UseDatabase(dir_.path() + file);
    DlpOnDemandSettings* raw = nullptr;
    uint32_t error = 0;
    EXPECT_FALSE(GetDLPOnDemandSetting(&raw, kDlpStoredSettings, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    EXPECT_EQ(raw, nullptr);
    error = 0;
    EXPECT_FALSE(SetDLPOnDemandSetting(&settings, kDlpStoredSettings, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    DlpOnDemandSettings exported;
    error = 0;
    EXPECT_FALSE(featuregate::GetDlpSettings(kDlpAlternativeSettings, exported, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    error = 0;
    EXPECT_FALSE(featuregate::PutDlpSettings(kDlpAlternativeSettings, settings, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
  }
}

}  // namespace
