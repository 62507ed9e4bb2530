// dlp_configured_test.cpp: the client manager's check whether the stored DLP
// scan settings select anything to look for, over a fresh database.
#include "clientmanager/hubdesk_cgi.h"

#include <gtest/gtest.h>

#include <string>

#include "services/featuregate.h"
#include "services/store/store.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

class DlpConfiguredTest : public testsupport::FreshDatabaseTest {
 protected:
};

// Shorthands for selected (1) and unselected (0) entries; 2 is "not 1" too.
DlpFileCategory FileType(uint8_t status) {
  return {1, "Documents", status, {}};
}
DlpDictionary Dictionary(uint8_t status) {
  return {1, "Words", "a b", 2, status};
}
DlpConfCategory Category(uint8_t status, uint8_t subStatus, uint8_t countryStatus) {
  return {
      10, "Personal ID", status, {{100, "Passport", subStatus, {{49, "DE", "", countryStatus}}}}};
}

TEST_F(DlpConfiguredTest, AnswersFromTheStoredSettings) {
  struct Case {
    const char* name;
    DlpOnDemandSettings settings;
    bool configured;
  };
  const auto make = [](std::vector<DlpFileCategory> files, std::vector<DlpConfCategory> conf,
                       std::vector<DlpDictionary> dicts) {
    DlpOnDemandSettings s;
    s.fileTypes = std::move(files);
    s.confData = std::move(conf);
    s.userDictionaries = std::move(dicts);
    return s;
  };
  const Case kCases[] = {
      {"initial record", {}, false},
      {"only a country, under an unselected sub-category",
       make({FileType(1)}, {Category(1, 0, 1)}, {Dictionary(0)}), false},
      {"dictionaries but no file type", make({FileType(0)}, {}, {Dictionary(1), Dictionary(1)}),
       false},
      {"sub-category but no file type", make({}, {Category(1, 1, 1)}, {}), false},
      {"file type and sub-category, no dictionary", make({FileType(1)}, {Category(0, 1, 0)}, {}),
       true},
      {"file type and sub-category, dictionary unselected",
       make({FileType(1)}, {Category(0, 1, 0)}, {Dictionary(0)}), true},
      {"file type and sub-category in a later category",
       make({FileType(0), FileType(1)}, {Category(1, 0, 1), Category(0, 1, 0)}, {}), true},
      {"file type and dictionary", make({FileType(1)}, {}, {Dictionary(0), Dictionary(1)}), true},
      {"file type, nothing to look for", make({FileType(1)}, {Category(1, 0, 0)}, {}), false},
      {"status other than 1 is not selected",
       make({FileType(2)}, {Category(1, 2, 1)}, {Dictionary(2)}), false},
      {"status other than 1 on the dictionary", make({FileType(1)}, {}, {Dictionary(255)}), false},
  };
  CHubDeskCgi request;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t error = 0;
    ASSERT_TRUE(SetDLPOnDemandSetting(&c.settings, kDlpStoredSettings, &error));
    EXPECT_EQ(request.IsDLPSettingsConfigured(), c.configured);
  }
}

TEST_F(DlpConfiguredTest, ReadsOnlyTheStoredSettings) {
  DlpOnDemandSettings configured;
  configured.fileTypes = {FileType(1)};
  configured.userDictionaries = {Dictionary(1)};
  uint32_t error = 0;
  ASSERT_TRUE(SetDLPOnDemandSetting(&configured, kDlpAlternativeSettings, &error));
  CHubDeskCgi request;
  EXPECT_FALSE(request.IsDLPSettingsConfigured());  // nothing stored under flag 1
}

TEST_F(DlpConfiguredTest, UnreachableDatabaseIsNotConfigured) {
  store::UseDatabase(dir_.path() + "missing.db");
  CHubDeskCgi request;
  EXPECT_FALSE(request.IsDLPSettingsConfigured());
}

}  // namespace
