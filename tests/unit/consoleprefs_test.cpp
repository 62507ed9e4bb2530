// consoleprefs_test.cpp: administrator settings by type, the numbered
// settings records, the patch settings and servers, raw import/export, and an
// unreachable database.
#include "services/consoleprefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "services/store/store.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

class ConsolePrefsTest : public testsupport::FreshDatabaseTest {
 protected:
  // The stored record of `type` as bytes, or "error N".
  static std::string Get(uint32_t type) {
    void* record = reinterpret_cast<void*>(1);  // must come back null on failure
    uint32_t error = 99;
    if (!GetACAdminSetting(type, 0, 0, &record, &error)) {
      EXPECT_EQ(record, nullptr);
      return "error " + std::to_string(error);
    }
    EXPECT_EQ(error, store::kOk);
    const AdminSettingRecord owned(type, record);
    return std::string(owned.As<char>(), consoleprefs::SettingSize(type));
  }

  // Bytes of `size` that differ per type and cover 0x00 and 0xFF.
  static std::string Pattern(uint32_t type, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((type * 37 + i * 101) & 0xFF);
    if (size > 1) bytes[size - 1] = '\xFF';
    bytes[0] = '\0';
    return bytes;
  }
};

TEST_F(ConsolePrefsTest, EveryTypeRoundTripsByteExact) {
  struct Case {
    uint32_t type;
    size_t size;
  };
  const Case kCases[] = {{5, 16}, {8, 14}, {12, 14}, {9, 1}, {10, 2}, {11, 2}, {24, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    EXPECT_EQ(consoleprefs::SettingSize(c.type), c.size);
    EXPECT_EQ(Get(c.type), "error 1");  // nothing stored yet
    const std::string first = Pattern(c.type, c.size);
    uint32_t error = 99;
    ASSERT_TRUE(SetACAdminSetting(c.type, 0, first.data(), /*origin=*/0, &error));
    EXPECT_EQ(error, store::kOk);
    EXPECT_EQ(Get(c.type), first);
    // A second write replaces the first, whichever program writes it.
    std::string second = first;
    second[0] = '\x7F';
    ASSERT_TRUE(SetACAdminSetting(c.type, 0, second.data(), /*origin=*/3, &error));
    EXPECT_EQ(Get(c.type), second);
  }
  // Each type kept its own record.
  EXPECT_EQ(Get(8).substr(1), Pattern(8, 14).substr(1));
  EXPECT_EQ(Get(12).substr(1), Pattern(12, 14).substr(1));
}

TEST_F(ConsolePrefsTest, TypedRecordsThroughTheGuard) {
  ClientInstallSettings install{};
  install.byManageBandwidth = 1;
  install.dwBandwidth = 512;
  install.reserved8[7] = 0xAB;  // fields the page does not know survive
  uint32_t error = 0;
  ASSERT_TRUE(SetACAdminSetting(kSettingClientInstall, 0, &install, 3, &error));
  void* record = nullptr;
  ASSERT_TRUE(GetACAdminSetting(kSettingClientInstall, 0, 0, &record, &error));
  AdminSettingRecord owned(kSettingClientInstall, record);
  EXPECT_EQ(owned.As<ClientInstallSettings>()->byManageBandwidth, 1);
  EXPECT_EQ(owned.As<ClientInstallSettings>()->dwBandwidth, 512u);
  EXPECT_EQ(owned.As<ClientInstallSettings>()->reserved8[7], 0xAB);
  // A type-12 record is released as type 8, as the scan page does.
  EXPECT_TRUE(FreeACAdminSetting(kSettingOnDemandScan, 0, nullptr, &error));
}

TEST_F(ConsolePrefsTest, BadArgumentsAreErrorTwoAndStoreNothing) {
  const char bytes[16] = {1, 2, 3};
  void* record = nullptr;
  struct Case {
    const char* name;
    bool ok;
  };
  uint32_t e[8] = {};
  const Case kCases[] = {
      {"get unknown type", GetACAdminSetting(7, 0, 0, &record, &e[0])},
      {"get instance 1", GetACAdminSetting(8, 1, 0, &record, &e[1])},
      {"get reserved 1", GetACAdminSetting(8, 0, 1, &record, &e[2])},
      {"get null out", GetACAdminSetting(8, 0, 0, nullptr, &e[3])},
      {"set unknown type", SetACAdminSetting(7, 0, bytes, 0, &e[4])},
      {"set instance 1", SetACAdminSetting(8, 1, bytes, 0, &e[5])},
      {"set null record", SetACAdminSetting(8, 0, nullptr, 0, &e[6])},
      {"raw wrong size", consoleprefs::PutRawSetting(8, std::string(13, 'x'), &e[7])},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_FALSE(kCases[i].ok);
    EXPECT_EQ(e[i], store::kErrFailed);
  }
  EXPECT_EQ(record, nullptr);
  std::vector<consoleprefs::RawSetting> all;
  uint32_t error = 0;
  ASSERT_TRUE(consoleprefs::GetAllRawSettings(all, &error));
  EXPECT_TRUE(all.empty());
}

TEST_F(ConsolePrefsTest, StoredRecordOfAnotherSizeOrFormatIsRefused) {
  // Written behind the library's back (an older build, a hand edit): handing
  // out 14 bytes from a 3-byte blob would read past it.
  struct Case {
    const char* sql;
  };
  const Case kCases[] = {
      {"INSERT INTO admin_settings VALUES (8, 1, x'010203', 0, 0)"},
      {"UPDATE admin_settings SET record = zeroblob(14), record_format = 2 "
       "WHERE setting_type = 8"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    ASSERT_TRUE(store::Exec(store::Db(), c.sql));
    EXPECT_EQ(Get(8), "error 2");
  }
}

TEST_F(ConsolePrefsTest, RawImportExport) {
  uint32_t error = 0;
  const std::string scan = Pattern(8, 14), rw = "\x2C";
  ASSERT_TRUE(consoleprefs::PutRawSetting(24, rw, &error));
  ASSERT_TRUE(consoleprefs::PutRawSetting(8, scan, &error));
  EXPECT_FALSE(consoleprefs::PutRawSetting(99, "x", &error));
  EXPECT_EQ(error, store::kErrFailed);
  std::vector<consoleprefs::RawSetting> all;
  ASSERT_TRUE(consoleprefs::GetAllRawSettings(all, &error));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].settingType, 8u);
  EXPECT_EQ(all[0].bytes, scan);
  EXPECT_EQ(all[0].recordFormat, consoleprefs::kRecordFormat);
  EXPECT_EQ(all[1].settingType, 24u);
  EXPECT_EQ(all[1].bytes, rw);
  EXPECT_EQ(Get(8), scan);
}

TEST_F(ConsolePrefsTest, NumberedRecords) {
  ACAdminSettings* raw = nullptr;
  uint32_t error = 99;
  ASSERT_TRUE(OpenACAdminSettings(&raw, &error));
  ACAdminSettingsHandle handle(raw);
  EXPECT_EQ(error, store::kOk);

  // The DLP page's upload mark: read (nothing yet), set bit 0 of byte 1, write.
  unsigned char info[145] = {};
  EXPECT_FALSE(ReadACAdminSettingRecord(handle.get(), 1, 13, 3, 145, info, &error));
  EXPECT_EQ(error, store::kErrNoRecord);
  info[1] |= 1;
  info[144] = 0xFF;
  ASSERT_TRUE(WriteACAdminSettingRecord(handle.get(), 1, 13, 3, 145, info, &error));
  unsigned char back[145];
  std::memset(back, 0x55, sizeof back);
  ASSERT_TRUE(ReadACAdminSettingRecord(handle.get(), 1, 13, 3, 145, back, &error));
  EXPECT_EQ(std::memcmp(back, info, 145), 0);

  // Replaced in place; other numbers are other records.
  info[2] = 7;
  ASSERT_TRUE(WriteACAdminSettingRecord(handle.get(), 1, 13, 3, 145, info, &error));
  ASSERT_TRUE(ReadACAdminSettingRecord(handle.get(), 1, 13, 3, 145, back, &error));
  EXPECT_EQ(back[2], 7);
  EXPECT_FALSE(ReadACAdminSettingRecord(handle.get(), 1, 13, 4, 145, back, &error));
  EXPECT_EQ(error, store::kErrNoRecord);

  // A reader of another size gets nothing, its buffer untouched.
  unsigned char small[10];
  std::memset(small, 0x55, sizeof small);
  EXPECT_FALSE(ReadACAdminSettingRecord(handle.get(), 1, 13, 3, 10, small, &error));
  EXPECT_EQ(error, store::kErrFailed);
  EXPECT_EQ(small[0], 0x55);

  struct Case {
    const char* name;
    ACAdminSettings* handle;
    uint32_t size;
    void* buffer;
  };
  const Case kBad[] = {{"null handle", nullptr, 145, back},
                       {"null buffer", handle.get(), 145, nullptr},
                       {"size 0", handle.get(), 0, back},
                       {"too large", handle.get(), kMaxSettingRecordSize + 1, back}};
  for (const Case& c : kBad) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ReadACAdminSettingRecord(c.handle, 1, 13, 3, c.size, c.buffer, &error));
    EXPECT_EQ(error, store::kErrFailed);
    EXPECT_FALSE(WriteACAdminSettingRecord(c.handle, 1, 13, 3, c.size, c.buffer, &error));
    EXPECT_EQ(error, store::kErrFailed);
  }
  EXPECT_TRUE(CloseACAdminSettings(nullptr));
}

TEST_F(ConsolePrefsTest, PatchScanNowSettings) {
  PatchScanNowSettings settings{9, 9};
  uint32_t error = 99;
  ASSERT_TRUE(GetPatchScanNowSettings(&settings, &error));  // nothing stored: defaults
  EXPECT_EQ(error, store::kOk);
  EXPECT_EQ(settings.byScanMode, 1);
  EXPECT_EQ(settings.byScanPriority, 2);
  for (const PatchScanNowSettings stored :
       {PatchScanNowSettings{1, 5}, PatchScanNowSettings{0, 255}}) {
    ASSERT_TRUE(SetPatchScanNowSettings(&stored, &error));
    PatchScanNowSettings back{};
    ASSERT_TRUE(GetPatchScanNowSettings(&back, &error));
    EXPECT_EQ(back.byScanMode, stored.byScanMode);
    EXPECT_EQ(back.byScanPriority, stored.byScanPriority);
  }
  EXPECT_FALSE(GetPatchScanNowSettings(nullptr, &error));
  EXPECT_EQ(error, store::kErrFailed);
  EXPECT_FALSE(SetPatchScanNowSettings(nullptr, &error));
  EXPECT_EQ(error, store::kErrFailed);
}

// What import and export move: servers by id (an id given again replaces
// its server, records of another size are refused) and whether patch
// scan-now settings are stored at all.
TEST_F(ConsolePrefsTest, ServersAndPatchSettingsForImportAndExport) {
  uint32_t error = 99;
  const auto server = [](int64_t id, char mark) {
    consoleprefs::PMServerData data;
    data.serverId = id;
    data.settings = std::string(sizeof(PMServerSettings), mark);
    data.summary = std::string(sizeof(PatchMgmtServerRecord), mark);
    return data;
  };
  ASSERT_TRUE(consoleprefs::PutPMServer(server(7, 'a'), &error));
  ASSERT_TRUE(consoleprefs::PutPMServer(server(3, 'b'), &error));
  ASSERT_TRUE(consoleprefs::PutPMServer(server(7, 'c'), &error));
  consoleprefs::PMServerData shortRecord = server(9, 'd');
  shortRecord.summary.pop_back();
  EXPECT_FALSE(consoleprefs::PutPMServer(shortRecord, &error));
  EXPECT_EQ(error, store::kErrFailed);
  std::vector<consoleprefs::PMServerData> servers;
  ASSERT_TRUE(consoleprefs::GetAllPMServers(servers, &error));
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].serverId, 3);
  EXPECT_EQ(servers[0].settings, server(3, 'b').settings);
  EXPECT_EQ(servers[1].serverId, 7);
  EXPECT_EQ(servers[1].summary, server(7, 'c').summary);

  PatchScanNowSettings settings{};
  bool stored = true;
  ASSERT_TRUE(consoleprefs::GetStoredPatchScanNow(settings, &stored, &error));
  EXPECT_FALSE(stored);
  EXPECT_EQ(settings.byScanMode, kDefaultPatchScanMode);
  const PatchScanNowSettings saved{4, 5};
  ASSERT_TRUE(SetPatchScanNowSettings(&saved, &error));
  ASSERT_TRUE(consoleprefs::GetStoredPatchScanNow(settings, &stored, &error));
  EXPECT_TRUE(stored);
  EXPECT_EQ(settings.byScanPriority, 5);
}

TEST_F(ConsolePrefsTest, PatchManagementServers) {
  uint32_t error = 99;
  PMServerSettingsList* rawSettings = nullptr;
  ASSERT_TRUE(GetAllPMServerSettings(&rawSettings, &error));
  PMServerSettingsListPtr none(rawSettings);
  EXPECT_EQ(none->dwCount, 0u);
  EXPECT_EQ(none->pServers, nullptr);

  // Two servers: the first in sync but down, the second up and in sync.
  int64_t ids[2] = {};
  for (int i = 0; i < 2; ++i) {
    PMServerSettings settings{};
    settings.byServerStatus = static_cast<uint8_t>(i);
    settings.dwSyncStatus = 1;
    settings.reserved0[0] = static_cast<uint8_t>('A' + i);
    PatchMgmtServerRecord summary{};
    summary.reserved0[120] = static_cast<uint8_t>(0xF0 + i);
    ASSERT_TRUE(consoleprefs::AddPMServer(settings, summary, &ids[i], &error));
  }
  ASSERT_TRUE(GetAllPMServerSettings(&rawSettings, &error));
  PMServerSettingsListPtr settings(rawSettings);
  ASSERT_EQ(settings->dwCount, 2u);
  EXPECT_EQ(settings->pServers[0].reserved0[0], 'A');
  EXPECT_EQ(settings->pServers[0].byServerStatus, 0);
  EXPECT_EQ(settings->pServers[1].byServerStatus, 1);
  EXPECT_EQ(settings->pServers[1].dwSyncStatus, 1u);

  PatchMgmtServerList* rawServers = nullptr;
  ASSERT_TRUE(GetAdmnPatchMgmtServers(&rawServers, &error));
  PatchMgmtServerListPtr servers(rawServers);
  ASSERT_EQ(servers->dwCount, 2u);
  EXPECT_EQ(servers->pServers[1].reserved0[120], 0xF1);

  ASSERT_TRUE(consoleprefs::RemovePMServer(ids[0], &error));
  EXPECT_FALSE(consoleprefs::RemovePMServer(ids[0], &error));
  EXPECT_EQ(error, store::kErrNothingToDo);
  ASSERT_TRUE(GetAdmnPatchMgmtServers(&rawServers, &error));
  servers.reset(rawServers);
  EXPECT_EQ(servers->dwCount, 1u);
  EXPECT_FALSE(GetAllPMServerSettings(nullptr, &error));
  EXPECT_EQ(error, store::kErrFailed);
}

TEST_F(ConsolePrefsTest, UnreachableDatabaseIsErrorThree) {
  ASSERT_TRUE(testsupport::WriteFile(dir_.path() + "junk.db", std::string(4096, 'j')));
  for (const char* file : {"missing.db", "junk.db"}) {
    SCOPED_TRACE(file);
    store::UseDatabase(dir_.path() + file);
    EXPECT_EQ(Get(8), "error 3");
    const char bytes[14] = {};
    uint32_t error = 0;
    EXPECT_FALSE(SetACAdminSetting(8, 0, bytes, 0, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    PatchScanNowSettings patch{};
    error = 0;
    EXPECT_FALSE(GetPatchScanNowSettings(&patch, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    error = 0;
    EXPECT_FALSE(SetPatchScanNowSettings(&patch, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    PMServerSettingsList* list = nullptr;
    error = 0;
    EXPECT_FALSE(GetAllPMServerSettings(&list, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    EXPECT_EQ(list, nullptr);
    PatchMgmtServerList* servers = nullptr;
    error = 0;
    EXPECT_FALSE(GetAdmnPatchMgmtServers(&servers, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    ACAdminSettings* handle = nullptr;
    error = 0;
    EXPECT_FALSE(OpenACAdminSettings(&handle, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
    EXPECT_EQ(handle, nullptr);
    std::vector<consoleprefs::RawSetting> all;
    error = 0;
    EXPECT_FALSE(consoleprefs::GetAllRawSettings(all, &error));
    EXPECT_EQ(error, store::kErrUnreachable);
  }
}

TEST_F(ConsolePrefsTest, HandleOutlivesAReplacedConnection) {
  // A handle holds nothing: a database that goes away between Open and Read
  // is error 3, not a crash on a closed connection.
  ACAdminSettings* raw = nullptr;
  ASSERT_TRUE(OpenACAdminSettings(&raw));
  ACAdminSettingsHandle handle(raw);
  store::UseDatabase(dir_.path() + "missing.db");
  unsigned char buffer[145] = {};
  uint32_t error = 0;
  EXPECT_FALSE(ReadACAdminSettingRecord(handle.get(), 1, 13, 3, 145, buffer, &error));
  EXPECT_EQ(error, store::kErrUnreachable);
}

}  // namespace
