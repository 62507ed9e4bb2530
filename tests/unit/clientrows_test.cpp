// clientrows_test.cpp: one client's row (whole, agent head, antivirus tail),
// the action records, and whole clients in and out for consolectl, over a
// fresh database per test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "services/clientrows.h"
#include "services/store/store.h"
#include "tests/support/fresh_database.h"
#include "tests/support/temp_dir.h"

namespace {

using clientrows::ClientData;

SYSTEMTIME Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0,
                uint16_t s = 0, uint16_t ms = 0) {
  SYSTEMTIME t{};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  t.wMilliseconds = ms;
  return t;
}

bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

// A client with every field set, names carrying quotes, SQL metacharacters
// and text outside ASCII (including a character outside the BMP).
ClientData FullClient(const std::string& guid) {
  ClientData c;
  c.guid = guid;
  c.groupId = 1;
  c.computerName = "PC-'1'; DROP TABLE clients;--\xC3\xA9";
  c.domainName = "dom\"ain\xF0\x9F\x98\x80";
  c.defaultIp = 0x0100000A;
  c.clientIp = 0x0201A8C0;
  c.roamingIp = 0x04030201;
  c.macAddress[0] = "";
  c.macAddress[1] = "00-11-22-33-44-55";
  c.macAddress[2] = "AA-BB";
  c.installFlags = 0x09;
  c.statusFlags = 0x221;
  c.roaming = 1;
  c.clientAttribute = 7;
  c.osPlatform = 2;
  c.platformName = "Platform \xE2\x84\xA2";
  c.avInstalled = 1;
  c.installerLogSent = true;
  c.installerLogName = "InstAct.lst";
  c.productName = "Shield <Pro> & Co";
  c.versionMajor = 3;
  c.versionMinor = 5;
  c.servicePack = 2;
  c.featureFlags = 0x0441;
  c.lastConnected = Time(2024, 2, 29, 23, 59, 58, 999);
  c.installDate = Time(1601, 1, 1);
  c.virusDbDate = Time(2023, 12, 31, 8, 5);
  c.lastScanTime = Time(30827, 12, 31, 23, 59, 59, 999);
  return c;
}

class ClientRowsTest : public testsupport::FreshDatabaseTest {
 protected:
  static void Put(const std::vector<ClientData>& clients) {
    uint32_t error = 99;
    std::string what;
    ASSERT_TRUE(clientrows::PutClients(clients, &error, &what)) << what;
    EXPECT_EQ(error, store::kOk);
  }

  static std::vector<clientrows::ClientActionData> Actions() {
    std::vector<clientrows::ClientActionData> actions;
    uint32_t error = 0;
    EXPECT_TRUE(clientrows::GetAllClientActions(actions, &error));
    return actions;
  }

  static ClientActionInfo Action(const char* guid, uint32_t type, uint32_t status, int64_t time,
                                 uint32_t detail = 0) {
    ClientActionInfo info{};
    std::strncpy(info.szClientGuid, guid, sizeof info.szClientGuid - 1);
    info.dwActionType = type;
    info.dwActionStatus = status;
    info.llActionTime = time;
    info.dwActionDetail = detail;
    return info;
  }
};

TEST_F(ClientRowsTest, TableRowHoldsEveryStoredField) {
  Put({FullClient("{GUID-1}")});
  ClientTableRecord row{};
  uint32_t error = 99;
  ASSERT_TRUE(GetClientTableRecByGUID("{GUID-1}", &row, &error));
  EXPECT_EQ(error, store::kOk);
  EXPECT_STREQ(row.szClientGuid, "{GUID-1}");
  EXPECT_EQ(platform::U16View(row.wszComputerName, 260),
            platform::Utf8ToUtf16("PC-'1'; DROP TABLE clients;--\xC3\xA9"));
  EXPECT_EQ(platform::U16View(row.wszDomain, 260), u"dom\"ain\U0001F600");
  EXPECT_EQ(uint32_t{row.dwDefaultIp}, 0x0100000Au);
  EXPECT_EQ(uint32_t{row.dwClientIp}, 0x0201A8C0u);
  EXPECT_EQ(uint32_t{row.dwRoamingIp}, 0x04030201u);
  EXPECT_STREQ(row.szMacAddress[0], "");
  EXPECT_STREQ(row.szMacAddress[1], "00-11-22-33-44-55");
  EXPECT_STREQ(row.szMacAddress[2], "AA-BB");
  EXPECT_EQ(uint32_t{row.dwInstallFlags}, 0x09u);
  EXPECT_EQ(uint32_t{row.dwStatusFlags}, 0x221u);
  EXPECT_EQ(uint16_t{row.wGroupId}, 1);
  EXPECT_EQ(int16_t{row.nOsPlatform}, 2);
  EXPECT_EQ(platform::U16View(row.wszPlatformName, 260), u"Platform \u2122");
  EXPECT_EQ(uint16_t{row.wAvInstalled}, 1);
  EXPECT_STREQ(row.szInstallerLog, "InstAct.lst");
  EXPECT_EQ(platform::U16View(row.wszProductName, 260), u"Shield <Pro> & Co");
  EXPECT_EQ(uint16_t{row.wVersionMajor}, 3);
  EXPECT_EQ(uint16_t{row.wVersionMinor}, 5);
  EXPECT_EQ(uint16_t{row.wServicePack}, 2);
  EXPECT_EQ(uint32_t{row.dwFeatureFlags}, 0x0441u);
  EXPECT_TRUE(SameTime(row.stLastConnected, Time(2024, 2, 29, 23, 59, 58, 999)));
  EXPECT_EQ(uint16_t{row.stLastConnected.wDayOfWeek}, 4);  // a Thursday
  EXPECT_TRUE(SameTime(row.stInstallDate, Time(1601, 1, 1)));
  EXPECT_EQ(uint16_t{row.stInstallDate.wDayOfWeek}, 1);  // a Monday
  EXPECT_TRUE(SameTime(row.stVirusDbDate, Time(2023, 12, 31, 8, 5)));
  EXPECT_EQ(uint16_t{row.stVirusDbDate.wDayOfWeek}, 0);  // a Sunday
  EXPECT_TRUE(SameTime(row.stLastScanTime, Time(30827, 12, 31, 23, 59, 59, 999)));

  // Every byte that no field names stays zero.
  const auto allZero = [](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (p[i]) return false;
    return true;
  };
  EXPECT_TRUE(allZero(row.reserved1080, sizeof row.reserved1080));
  EXPECT_TRUE(allZero(row.reserved1752, sizeof row.reserved1752));
  EXPECT_TRUE(allZero(row.reserved4104, sizeof row.reserved4104));
  EXPECT_TRUE(allZero(row.reserved6150, sizeof row.reserved6150));
}

TEST_F(ClientRowsTest, AgentAndAntivirusRecordsAreTheRowsHeadAndTail) {
  ClientData withLog = FullClient("{WITH-LOG}");
  ClientData withoutLog = FullClient("{NO-LOG}");
  withoutLog.installerLogSent = false;
  withoutLog.installerLogName = "";
  Put({withLog, withoutLog});

  ClientTableRecord row{};
  ASSERT_TRUE(GetClientTableRecByGUID("{WITH-LOG}", &row));
  AgentInfoRecord agent{};
  ASSERT_TRUE(GetClientAgentInfoByGUID("{WITH-LOG}", &agent));
  EXPECT_EQ(std::memcmp(&agent, &row, sizeof agent), 0);
  EXPECT_EQ(platform::U16View(agent.wszComputerName, 260),
            platform::Utf8ToUtf16(withLog.computerName));

  ClientAvInfoRecord av{};
  ASSERT_TRUE(GetClientAVInfoByGUID("{WITH-LOG}", &av));
  EXPECT_EQ(std::memcmp(&av, reinterpret_cast<const uint8_t*>(&row) + kAvInfoOffsetInRow,
                        offsetof(ClientAvInfoRecord, byInstallerLog)),
            0);
  EXPECT_EQ(av.byInstallerLog, 1);
  EXPECT_STREQ(av.szInstallerLog, "InstAct.lst");

  ClientAvInfoRecord none{};
  ASSERT_TRUE(GetClientAVInfoByGUID("{NO-LOG}", &none));
  EXPECT_EQ(none.byInstallerLog, 0);
  EXPECT_STREQ(none.szInstallerLog, "");
}

TEST_F(ClientRowsTest, LongNamesAreCutToTheirFields) {
  ClientData c = FullClient("{LONG}");
  c.computerName = std::string(300, 'n');
  // 258 ASCII characters and then a character outside the BMP: its pair
  // would straddle the end of the 259 characters, so it is left out whole.
  c.productName = std::string(258, 'p') + "\xF0\x9F\x98\x80";
  Put({c});
  ClientTableRecord row{};
  ASSERT_TRUE(GetClientTableRecByGUID("{LONG}", &row));
  EXPECT_EQ(platform::U16View(row.wszComputerName, 260), std::u16string(259, u'n'));
  EXPECT_EQ(platform::U16View(row.wszProductName, 260), std::u16string(258, u'p'));
}

TEST_F(ClientRowsTest, LookupFailures) {
  Put({FullClient("{KNOWN}")});
  struct Case {
    const char* name;
    const char* guid;
    bool nullRecord;
    uint32_t error;
  };
  const Case kCases[] = {
      {"unknown", "{UNKNOWN}", false, store::kErrNothingToDo},
      {"other_case", "{known}", false, store::kErrNothingToDo},  // GUIDs compare exactly
      {"empty", "", false, store::kErrNothingToDo},
      {"null_guid", nullptr, false, store::kErrFailed},
      {"null_record", "{KNOWN}", true, store::kErrFailed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClientTableRecord row{};
    AgentInfoRecord agent{};
    ClientAvInfoRecord av{};
    uint32_t e1 = 99, e2 = 99, e3 = 99;
    EXPECT_FALSE(GetClientTableRecByGUID(c.guid, c.nullRecord ? nullptr : &row, &e1));
    EXPECT_FALSE(GetClientAgentInfoByGUID(c.guid, c.nullRecord ? nullptr : &agent, &e2));
    EXPECT_FALSE(GetClientAVInfoByGUID(c.guid, c.nullRecord ? nullptr : &av, &e3));
    EXPECT_EQ(e1, c.error);
    EXPECT_EQ(e2, c.error);
    EXPECT_EQ(e3, c.error);
    EXPECT_EQ(row.szClientGuid[0], 0);  // left zeroed
  }
  // The error argument may be left out.
  ClientTableRecord row{};
  EXPECT_FALSE(GetClientTableRecByGUID("{UNKNOWN}", &row));
}

TEST_F(ClientRowsTest, PutClientsReplacesAndExportsWhatItStored) {
  ClientData a = FullClient("{A}");
  ClientData b;  // all defaults: empty names, zero times, follows its group's policy
  b.guid = "{B}";
  Put({a, b});
  a.computerName = "renamed";
  a.policyId = 1;
  a.lastScanTime = SYSTEMTIME{};
  Put({a});

  std::vector<ClientData> all;
  uint32_t error = 99;
  ASSERT_TRUE(clientrows::GetAllClients(all, &error));
  EXPECT_EQ(error, store::kOk);
  ASSERT_EQ(all.size(), 2u);
  const ClientData& gotA = all[0];
  EXPECT_EQ(gotA.guid, "{A}");
  EXPECT_EQ(gotA.computerName, "renamed");
  EXPECT_EQ(gotA.domainName, a.domainName);
  EXPECT_EQ(gotA.policyId, std::optional<uint16_t>(1));
  EXPECT_EQ(gotA.macAddress[1], a.macAddress[1]);
  EXPECT_EQ(gotA.statusFlags, a.statusFlags);
  EXPECT_EQ(gotA.osPlatform, a.osPlatform);
  EXPECT_EQ(gotA.installerLogName, a.installerLogName);
  EXPECT_EQ(gotA.installerLogSent, true);
  EXPECT_EQ(gotA.featureFlags, a.featureFlags);
  EXPECT_TRUE(SameTime(gotA.lastConnected, a.lastConnected));
  EXPECT_TRUE(SameTime(gotA.lastScanTime, SYSTEMTIME{}));
  EXPECT_EQ(all[1].guid, "{B}");
  EXPECT_FALSE(all[1].policyId.has_value());
  EXPECT_TRUE(SameTime(all[1].virusDbDate, SYSTEMTIME{}));
}

TEST_F(ClientRowsTest, PutClientsRefusesBadClientsAndStoresNothing) {
  struct Case {
    const char* name;
    std::function<void(ClientData&)> spoil;
  };
  const Case kCases[] = {
      {"guid_empty", [](ClientData& c) { c.guid = ""; }},
      {"guid_40", [](ClientData& c) { c.guid = std::string(40, 'g'); }},
      {"guid_nul", [](ClientData& c) { c.guid = std::string("a\0b", 3); }},
      {"name_nul", [](ClientData& c) { c.computerName = std::string("a\0b", 3); }},
      {"mac_18", [](ClientData& c) { c.macAddress[2] = std::string(18, '0'); }},
      // A cut log name would open another file; a path would leave the log
      // directory.
      {"log_14", [](ClientData& c) { c.installerLogName = "InstallerLog.x"; }},
      {"log_path", [](ClientData& c) { c.installerLogName = "../etc/pw"; }},
      {"log_backslash", [](ClientData& c) { c.installerLogName = "..\\x.lst"; }},
      {"log_dotdot", [](ClientData& c) { c.installerLogName = ".."; }},
      {"date_month_13", [](ClientData& c) { c.virusDbDate = Time(2024, 13, 1); }},
      {"date_year_1600", [](ClientData& c) { c.installDate = Time(1600, 12, 31); }},
      {"date_day_0", [](ClientData& c) { c.lastScanTime = Time(2024, 1, 0); }},
      {"time_hour_24", [](ClientData& c) { c.lastConnected = Time(2024, 1, 1, 24); }},
      {"unknown_group", [](ClientData& c) { c.groupId = 999; }},
      {"unknown_policy", [](ClientData& c) { c.policyId = 999; }},
      {"guid_twice", [](ClientData& c) { c.guid = "{GOOD}"; }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClientData bad = FullClient("{BAD}");
    c.spoil(bad);
    uint32_t error = 99;
    std::string what;
    EXPECT_FALSE(clientrows::PutClients({FullClient("{GOOD}"), bad}, &error, &what));
    EXPECT_EQ(error, store::kErrFailed);
    EXPECT_FALSE(what.empty());
    std::vector<ClientData> all;
    ASSERT_TRUE(clientrows::GetAllClients(all, &error));
    EXPECT_TRUE(all.empty());
  }
  // The limits themselves are accepted.
  ClientData edge = FullClient(std::string(39, 'g'));
  edge.installerLogName = "Installer.log";  // 13 characters
  edge.macAddress[0] = std::string(17, '0');
  Put({edge});
}

TEST_F(ClientRowsTest, SetClientActionInfoWritesAndRewrites) {
  std::vector<ClientActionInfo> list = {Action("{A}", kActionScan, kActionStarted, 1000),
                                        Action("{B}", kActionScan, kActionStarted, 1000),
                                        Action("{A}", kActionUpdate, kActionStarted, 1000, 1)};
  uint32_t error = 99;
  // The GUIDs need not be clients (an uninstall of an unknown client).
  ASSERT_TRUE(SetClientActionInfo(&list, 1, &error));
  EXPECT_EQ(error, store::kOk);
  for (ClientActionInfo& info : list) info.dwActionStatus = kActionStartNotifyFailed;
  list[2].llActionTime = 2000;
  ASSERT_TRUE(SetClientActionInfo(&list, 0, &error));
  // A later first write of the same type replaces the record.
  const std::vector<ClientActionInfo> again = {
      Action("{B}", kActionScan, kActionStopRequested, 3000)};
  ASSERT_TRUE(SetClientActionInfo(&again, 1, &error));

  const auto actions = Actions();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].guid, "{A}");
  EXPECT_EQ(actions[0].actionType, kActionScan);
  EXPECT_EQ(actions[0].actionStatus, kActionStartNotifyFailed);
  EXPECT_EQ(actions[1].actionType, kActionUpdate);
  EXPECT_EQ(actions[1].actionTime, 2000);
  EXPECT_EQ(actions[1].actionDetail, 1u);
  EXPECT_EQ(actions[2].guid, "{B}");
  EXPECT_EQ(actions[2].actionStatus, kActionStopRequested);
  EXPECT_EQ(actions[2].actionTime, 3000);
}

TEST_F(ClientRowsTest, SetClientActionInfoKeepsTheRollbackId) {
  uint32_t error = 0;
  ASSERT_TRUE(clientrows::PutClientActions(
      {{"{A}", kActionUpdate, kActionStarted, 10, kActionDetailUpdate, 77}}, &error));
  const std::vector<ClientActionInfo> list = {
      Action("{A}", kActionUpdate, kActionStartNotifyFailed, 20, kActionDetailUpdate)};
  ASSERT_TRUE(SetClientActionInfo(&list, 0, &error));
  const auto actions = Actions();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].rollbackId, 77u);
  EXPECT_EQ(actions[0].actionStatus, kActionStartNotifyFailed);
  EXPECT_EQ(actions[0].actionTime, 20);
}

TEST_F(ClientRowsTest, SetClientActionInfoRefusesBadInputAndStoresNothing) {
  ClientActionInfo unterminated = Action("x", kActionScan, 1, 1);
  std::memset(unterminated.szClientGuid, 'g', sizeof unterminated.szClientGuid);
  struct Case {
    const char* name;
    std::vector<ClientActionInfo> list;
    uint32_t mode;
  };
  const Case kCases[] = {
      {"mode_2", {Action("{A}", kActionScan, 1, 1)}, 2},
      {"empty_guid", {Action("{A}", kActionScan, 1, 1), Action("", kActionScan, 1, 1)}, 1},
      {"unterminated_guid", {Action("{A}", kActionScan, 1, 1), unterminated}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uint32_t error = 99;
    EXPECT_FALSE(SetClientActionInfo(&c.list, c.mode, &error));
    EXPECT_EQ(error, store::kErrFailed);
    EXPECT_TRUE(Actions().empty());
  }
  uint32_t error = 99;
  EXPECT_FALSE(SetClientActionInfo(nullptr, 1, &error));
  EXPECT_EQ(error, store::kErrFailed);
  const std::vector<ClientActionInfo> none;
  EXPECT_TRUE(SetClientActionInfo(&none, 1, &error));
}

TEST_F(ClientRowsTest, UnreachableDatabaseIsError3) {
  const std::string notADatabase = dir_.path() + "notadb.db";
  ASSERT_TRUE(testsupport::WriteFile(notADatabase, std::string(4096, 'x')));
  for (const std::string& path : {dir_.path() + "missing.db", notADatabase}) {
    SCOPED_TRACE(path);
    store::UseDatabase(path);
    uint32_t e[7] = {};
    ClientTableRecord row{};
    AgentInfoRecord agent{};
    ClientAvInfoRecord av{};
    const std::vector<ClientActionInfo> list = {Action("{A}", kActionScan, 1, 1)};
    std::vector<ClientData> all;
    std::vector<clientrows::ClientActionData> actions;
    EXPECT_FALSE(GetClientTableRecByGUID("{A}", &row, &e[0]));
    EXPECT_FALSE(GetClientAgentInfoByGUID("{A}", &agent, &e[1]));
    EXPECT_FALSE(GetClientAVInfoByGUID("{A}", &av, &e[2]));
    EXPECT_FALSE(SetClientActionInfo(&list, 1, &e[3]));
    EXPECT_FALSE(clientrows::PutClients({FullClient("{A}")}, &e[4]));
    EXPECT_FALSE(clientrows::GetAllClients(all, &e[5]));
    EXPECT_FALSE(clientrows::GetAllClientActions(actions, &e[6]));
    for (uint32_t error : e) EXPECT_EQ(error, store::kErrUnreachable);
  }
}

}  // namespace
